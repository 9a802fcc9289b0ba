#include "core/effects/slicers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

namespace trvl {

namespace {

constexpr uint32_t kRetriggerRing = 131072;
constexpr uint32_t kReverserRing = 262144;
constexpr uint32_t kReorderRing = 262144;
constexpr uint32_t kForward = 1u;
constexpr uint32_t kBackward = ~0u; // -1 in wrapping arithmetic

// A NaN or infinity recorded into a ring would be replayed for whole slices; take it as silence.
inline float finiteOrZero(float x) { return std::fabs(x) <= std::numeric_limits<float>::max() ? x : 0.0f; }

// The same for a whole block in place, where it runs several samples at a time.
inline void finiteOrZero(float* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) x[i] = finiteOrZero(x[i]);
}

inline float clampUnit(float x) { return x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f); }

inline float phaseOf(float position, float length) {
    const float q = position / length;
    return q - std::trunc(q);
}

// The stretch a slicer looks ahead over: its phase and positions are checked at both ends.
constexpr int64_t kStretch = 16;

inline bool contiguous(uint32_t index, uint32_t mask, int64_t count) {
    return static_cast<int64_t>(index & mask) + count <= static_cast<int64_t>(mask) + 1;
}

// Records a stretch into both rings (a mono block records its one channel twice).
inline void recordInto(float* __restrict ringL, float* __restrict ringR, const float* inL, const float* inR,
                       int64_t count) {
    for (int64_t k = 0; k < count; ++k) ringL[k] = inL[k];
    for (int64_t k = 0; k < count; ++k) ringR[k] = inR[k];
}

// out = wet * w + out * dry, the slicers' mix with a settled wet share.
inline void mixInto(float* __restrict out, const float* __restrict wet, float w, float dry, int64_t count) {
    for (int64_t k = 0; k < count; ++k) out[k] = wet[k] * w + out[k] * dry;
}

// Calls body(view left, view right, has right) with the cheapest views of the ring and a
// compile-time answer whether the block has a right channel.
template <typename Body> void withViews(SliceRing& ring, bool stereo, Body body) {
    if (ring.allResident()) {
        if (stereo)
            body(ring.ringLeft.plain(), ring.ringRight.plain(), std::true_type{});
        else
            body(ring.ringLeft.plain(), ring.ringRight.plain(), std::false_type{});
    } else {
        if (stereo)
            body(ring.ringLeft.guarded(), ring.ringRight.guarded(), std::true_type{});
        else
            body(ring.ringLeft.guarded(), ring.ringRight.guarded(), std::false_type{});
    }
}

void allocatePair(SampleMemory& left, SampleMemory& right, size_t size) {
    try {
        left.allocate(size);
        right.allocate(size);
    } catch (const std::bad_alloc&) {
        left = SampleMemory();
        right = SampleMemory();
    }
}

} // namespace

void SliceRing::allocate(uint32_t size) {
    allocatePair(ringLeft, ringRight, size);
    mask = size - 1;
}

void SliceRing::clear() {
    ringLeft.clear();
    ringRight.clear();
}

// Retrigger ------------------------------------------------------------------------------------

void Retrigger::init(int maxFrames) {
    (void)maxFrames;
    ring.allocate(kRetriggerRing);
}

void Retrigger::reset(int sampleRate) { (void)sampleRate; }

void Retrigger::process(const StereoBuffer& b, const RetriggerKnobs& k, const SlotTiming& t) {
    float* outL = b.left.samples;
    float* outR = b.right.samples;
    const int64_t frames = b.left.frames;
    if (!outL || frames <= 0 || !ring.ready()) return;

    length = k.length;
    retrigRate = k.retrigRate;
    retrigDelay = k.retrigDelay;
    ring.wetTarget = clampUnit(k.wet);
    if (t.startAtTargets) ring.wetSmoothed = ring.wetTarget;
    position = static_cast<float>(t.position);
    beatsPerSample = static_cast<float>(t.beatsPerSample);
    ring.markRecording(frames);

    // A loop can never be longer than the ring; also keeps a zero rate from overflowing.
    float periodF = std::nearbyint(static_cast<float>(b.left.sampleRate) / retrigRate);
    if (!(periodF >= 0.0f && periodF <= static_cast<float>(kRetriggerRing))) periodF = kRetriggerRing;
    const int32_t period = static_cast<int32_t>(periodF);

    // Every value the loop changes lives in a local: the ring stores could alias the members.
    float w = ring.wetSmoothed;
    const float target = ring.wetTarget, len = length, bps = beatsPerSample, delayPart = retrigDelay;
    float pos = position, previous = previousPhase;
    uint32_t start = loopStart;
    SliceRing::Cursor c = ring.cursor();
    float* rl = ring.ringLeft.data();
    float* rr = ring.ringRight.data();
    const uint32_t mask = ring.mask;
    finiteOrZero(outL, frames);
    if (outR) finiteOrZero(outR, frames);
    withViews(ring, outR != nullptr, [&](auto viewL, auto viewR, auto stereo) {
        constexpr bool kStereo = decltype(stereo)::value;
        auto sample = [&](int64_t i) {
            w = w * 0.99f + target * 0.01f;
            const float xl = outL[i];
            float xr = xl;
            if constexpr (kStereo) xr = outR[i];
            const uint32_t wi = c.write;
            rl[wi & mask] = xl;
            rr[wi & mask] = xr;

            const float p = phaseOf(pos, len);
            uint32_t n;
            if (p >= delayPart && p + 0.5f >= previous) {
                n = c.read;
                // The loop holds exactly `period` samples, so it repeats at the Retrig Rate.
                if (static_cast<int32_t>(n - start) >= period) n = c.read = start;
            } else {
                n = c.read = start = wi;
            }
            previous = p;

            float wl, wr;
            SliceRing::read(viewL, viewR, mask, c, n, kForward, wl, wr);
            outL[i] = wl * w + xl * (1.0f - w);
            if constexpr (kStereo) outR[i] = wr * w + xr * (1.0f - w);

            c.write = wi + 1;
            pos += bps;
        };

        // Once the wet share has settled, a stretch in which the phase stays inside one slice
        // and nothing jumps, wraps or fades is a plain copy into the rings and a mix: the
        // phase only grows there, so its two ends decide every sample's branch.
        const bool settled =
            std::is_same_v<decltype(viewL), SampleMemory::Plain> && w * 0.99f + target * 0.01f == w;
        const float dry = 1.0f - w;
        for (int64_t i = 0; i < frames;) {
            const int64_t s = frames - i < kStretch ? frames - i : kStretch;
            if (settled && c.fadeCount <= 0 && contiguous(c.write, mask, s)) {
                float last = pos;
                for (int64_t j = 1; j < s; ++j) last += bps;
                const float first = phaseOf(pos, len), end = phaseOf(last, len);
                const bool oneSlice = last >= pos && std::trunc(pos / len) == std::trunc(last / len);
                const uint32_t wi = c.write, r = c.read;
                // Live: every sample restarts the loop at itself and plays what it just recorded.
                const bool live = end < delayPart && c.fade == wi;
                // Looping: reads run on from the read position, and no read meets a sample this
                // stretch records after the read has passed it.
                const bool looping = first >= delayPart && first + 0.5f >= previous && c.fade == r &&
                                     static_cast<int64_t>(static_cast<int32_t>(r - start)) + s <= period &&
                                     contiguous(r, mask, s) && ((wi - r) & mask) <= mask + 1 - s;
                if (oneSlice && (live || looping)) {
                    recordInto(rl + (wi & mask), rr + (wi & mask), outL + i, kStereo ? outR + i : outL + i,
                               s);
                    const uint32_t from = live ? wi : r;
                    mixInto(outL + i, rl + (from & mask), w, dry, s);
                    if constexpr (kStereo) mixInto(outR + i, rr + (from & mask), w, dry, s);
                    if (live) start = wi + static_cast<uint32_t>(s - 1);
                    c.read = c.fade = from + static_cast<uint32_t>(s);
                    c.write = wi + static_cast<uint32_t>(s);
                    previous = end;
                    pos = last + bps;
                    i += s;
                    continue;
                }
            }
            for (const int64_t e = i + s; i < e; ++i) sample(i);
        }
    });
    ring.keep(c);
    ring.wetSmoothed = w;
    position = pos;
    previousPhase = previous;
    loopStart = start;
}

// Reverser -------------------------------------------------------------------------------------

void Reverser::init(int maxFrames) {
    (void)maxFrames;
    ring.allocate(kReverserRing);
}

void Reverser::reset(int sampleRate) { (void)sampleRate; }

void Reverser::process(const StereoBuffer& b, const ReverserKnobs& k, const SlotTiming& t) {
    float* outL = b.left.samples;
    float* outR = b.right.samples;
    const int64_t frames = b.left.frames;
    if (!outL || frames <= 0 || !ring.ready()) return;

    length = k.length;
    ring.wetTarget = clampUnit(k.wet);
    if (t.startAtTargets) ring.wetSmoothed = ring.wetTarget;
    position = static_cast<float>(t.position);
    beatsPerSample = static_cast<float>(t.beatsPerSample);
    ring.markRecording(frames);

    float w = ring.wetSmoothed;
    const float target = ring.wetTarget, len = length, bps = beatsPerSample;
    float pos = position, previous = previousPhase;
    SliceRing::Cursor c = ring.cursor();
    float* rl = ring.ringLeft.data();
    float* rr = ring.ringRight.data();
    const uint32_t mask = ring.mask;
    withViews(ring, outR != nullptr, [&](auto viewL, auto viewR, auto stereo) {
        for (int64_t i = 0; i < frames; ++i) {
            w = w * 0.99f + target * 0.01f;
            const float xl = finiteOrZero(outL[i]);
            float xr = xl;
            if constexpr (decltype(stereo)::value) xr = finiteOrZero(outR[i]);
            const uint32_t wi = c.write;
            rl[wi & mask] = xl;
            rr[wi & mask] = xr;

            const float p = phaseOf(pos, len);
            const uint32_t n = (p + 0.5f >= previous) ? c.read : (c.read = wi);
            previous = p;

            float wl, wr;
            SliceRing::read(viewL, viewR, mask, c, n, kBackward, wl, wr);
            outL[i] = wl * w + xl * (1.0f - w);
            if constexpr (decltype(stereo)::value) outR[i] = wr * w + xr * (1.0f - w);

            c.write = wi + 1;
            pos += bps;
        }
    });
    ring.keep(c);
    ring.wetSmoothed = w;
    position = pos;
    previousPhase = previous;
}

// Reorder --------------------------------------------------------------------------------------

void Reorder::init(int maxFrames) {
    (void)maxFrames;
    ring.allocate(kReorderRing);
}

void Reorder::reset(int sampleRate) { (void)sampleRate; }

void Reorder::process(const StereoBuffer& b, const ReorderKnobs& k, const SlotTiming& t) {
    float* outL = b.left.samples;
    float* outR = b.right.samples;
    const int64_t frames = b.left.frames;
    if (!outL || frames <= 0 || !ring.ready()) return;

    length = k.length;
    shift = k.shift;
    ring.wetTarget = clampUnit(k.wet);
    if (t.startAtTargets) ring.wetSmoothed = ring.wetTarget;
    ring.markRecording(frames);

    // Whole slices to look back, up to one bar; an offset that is no finite 32-bit number
    // (no tempo yet) becomes the most negative one, which masked reads the newest sample.
    const double slices = std::trunc(static_cast<double>(shift) * 4.0 / length);
    const double offsetD = std::nearbyint(length * slices / t.beatsPerSample);
    int32_t offset = std::numeric_limits<int32_t>::min();
    if (offsetD >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
        offsetD <= static_cast<double>(std::numeric_limits<int32_t>::max()))
        offset = static_cast<int32_t>(offsetD);
    const uint32_t back = static_cast<uint32_t>(offset);

    float w = ring.wetSmoothed;
    const float target = ring.wetTarget;
    SliceRing::Cursor c = ring.cursor();
    float* rl = ring.ringLeft.data();
    float* rr = ring.ringRight.data();
    const uint32_t mask = ring.mask;
    withViews(ring, outR != nullptr, [&](auto viewL, auto viewR, auto stereo) {
        for (int64_t i = 0; i < frames; ++i) {
            w = w * 0.99f + target * 0.01f;
            const float xl = finiteOrZero(outL[i]);
            float xr = xl;
            if constexpr (decltype(stereo)::value) xr = finiteOrZero(outR[i]);
            const uint32_t wi = c.write;
            rl[wi & mask] = xl;
            rr[wi & mask] = xr;

            float wl, wr;
            SliceRing::read(viewL, viewR, mask, c, wi - back, kForward, wl, wr);
            outL[i] = wl * w + xl * (1.0f - w);
            if constexpr (decltype(stereo)::value) outR[i] = wr * w + xr * (1.0f - w);
            c.write = wi + 1;
        }
    });
    ring.keep(c);
    ring.wetSmoothed = w;
}

// Scratcher ------------------------------------------------------------------------------------

void Scratcher::init(int maxFrames) {
    (void)maxFrames;
    allocatePair(ringLeft, ringRight, kRingSize);
    // Designed once for 44100 Hz and kept at every rate.
    positionFilter.setSampleRate(44100);
    positionFilter.setStages(2);
    positionFilter.setResonance(5.0f);
    positionFilter.setFrequency(9.0f);
    positionFilter.rbjLowPass();
}

void Scratcher::reset(int sampleRate) { (void)sampleRate; }

void Scratcher::process(const StereoBuffer& b, const ScratcherKnobs& k, const SlotTiming& t) {
    float* outL = b.left.samples;
    float* outR = b.right.samples;
    const int64_t frames = b.left.frames;
    if (!outL || frames <= 0 || !ringLeft.data() || !ringRight.data()) return;

    barLength = 4.0f;
    gridOffset = k.gridOffset;
    vinylPosition = k.vinylPosition;
    drift = k.drift;
    wetTarget = clampUnit(k.wet);
    if (t.startAtTargets) wetSmoothed = wetTarget;
    position = t.position;
    beatsPerSample = t.beatsPerSample;
    samplesPerWholeNote = t.samplesPerWholeNote;

    // A whole note of at least one sample keeps the play position finite.
    const float twoH = 2.0f * static_cast<float>(samplesPerWholeNote > 0 ? samplesPerWholeNote : 1);
    // Far beyond any reachable play position; only keeps the integer conversion defined.
    constexpr float kPlayLimit = 1.0e9f;

    if (!ringLeft.allMarked()) ringLeft.markRing(writeIndex, static_cast<size_t>(frames));
    if (!ringRight.allMarked()) ringRight.markRing(writeIndex, static_cast<size_t>(frames));
    finiteOrZero(outL, frames);
    if (outR) finiteOrZero(outR, frames);
    // Every value the loop changes lives in a local, the position filter's two stages too: the
    // ring stores could alias the members. The filter runs processSample's arithmetic.
    float w = wetSmoothed, trav = travel;
    double pos = position, previous = previousPhase;
    uint32_t wi = writeIndex, bar = barStart;
    const float target = wetTarget, move = drift, vinyl = vinylPosition;
    const double grid = static_cast<double>(gridOffset);
    const double bps = beatsPerSample;
    BiquadSection& f = positionFilter;
    const float b0 = f.b0, b1 = f.b1, b2 = f.b2, a1 = f.a1, a2 = f.a2;
    const int stages = f.activeStages();
    float* rl = ringLeft.data();
    float* rr = ringRight.data();
    auto loop = [&](auto viewL, auto viewR, auto stereo, auto twoStages) {
        float s[2][4] = {{f.xState[0], f.xState[1], f.yState[0], f.yState[1]},
                         {f.xState[2], f.xState[3], f.yState[2], f.yState[3]}};
        // The play positions of a stretch are worked out first, then the rings are written and
        // read: the filter's chain of dependencies and the per-sample reads no longer compete for
        // registers. Nothing the first pass computes depends on the rings.
        constexpr int64_t kStretch = 64;
        float play[kStretch];
        auto restart = [&] {
            wi &= kMask;
            bar = wi;
            trav = 0.0f;
            for (auto& stage : s)
                for (float& v : stage) v = 0.0f;
            f.clearState();
        };
        // One sample of the play position; without phaseChecked the caller has shown that the
        // bar does not restart on it.
        auto advance = [&](auto phaseChecked) -> float {
            if constexpr (decltype(phaseChecked)::value) {
                // A bar is four beats (barLength): a quarter is exact, so this equals the division.
                const double e = pos * 0.25 - grid;
                const double p = e - std::trunc(e);
                if (p + 0.5 < previous) restart();
                previous = p;
            }
            trav += move;

            float target2;
            if constexpr (decltype(twoStages)::value) {
                float x = trav / twoH + vinyl;
                for (auto& st : s) {
                    const float y = b0 * x + b1 * st[0] + b2 * st[1] - a1 * st[2] - a2 * st[3];
                    st[1] = st[0];
                    st[0] = x;
                    st[3] = st[2];
                    st[2] = y;
                    x = y;
                }
                target2 = x;
            } else {
                target2 = f.processSample(trav / twoH + vinyl);
            }
            float at = twoH * target2 + static_cast<float>(bar);
            const float newest = static_cast<float>(wi);
            if (at > newest) at = newest;
            if (!(at >= -kPlayLimit)) at = -kPlayLimit;
            ++wi;
            pos += bps;
            return at;
        };
        // advance() for a stretch with no bar restart and the filter's two stages: the parts
        // that do not feed back run several samples at a time, each value computed as there.
        // x[2..] holds the travel of each sample of the stretch on entry.
        float x[kStretch + 2];
        auto steadyTwo = [&](int64_t count) {
            float ff[kStretch];
            x[0] = s[0][1];
            x[1] = s[0][0];
            trav = x[count + 1];
            for (int64_t j = 0; j < count; ++j) x[j + 2] = x[j + 2] / twoH + vinyl;
            for (int64_t j = 0; j < count; ++j) ff[j] = b0 * x[j + 2] + b1 * x[j + 1] + b2 * x[j];
            float y1 = s[0][2], y2 = s[0][3], u = s[1][0], u2 = s[1][1], z1 = s[1][2], z2 = s[1][3];
            for (int64_t j = 0; j < count; ++j) {
                const float y = ff[j] - a1 * y1 - a2 * y2;
                const float z = b0 * y + b1 * u + b2 * u2 - a1 * z1 - a2 * z2;
                y2 = y1;
                y1 = y;
                u2 = u;
                u = y;
                z2 = z1;
                z1 = z;
                play[j] = z;
            }
            s[0][0] = x[count + 1];
            s[0][1] = x[count];
            s[0][2] = y1;
            s[0][3] = y2;
            s[1][0] = u;
            s[1][1] = u2;
            s[1][2] = z1;
            s[1][3] = z2;
            const float barF = static_cast<float>(bar);
            if (wi <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - kStretch)) {
                // Below 2^31 the signed conversion rounds the write index as the unsigned one.
                const int32_t first = static_cast<int32_t>(wi);
                for (int64_t j = 0; j < count; ++j) {
                    float at = twoH * play[j] + barF;
                    const float newest = static_cast<float>(first + static_cast<int32_t>(j));
                    at = at > newest ? newest : at;
                    play[j] = at >= -kPlayLimit ? at : -kPlayLimit;
                }
            } else {
                for (int64_t j = 0; j < count; ++j) {
                    float at = twoH * play[j] + barF;
                    const float newest = static_cast<float>(wi + static_cast<uint32_t>(j));
                    if (at > newest) at = newest;
                    if (!(at >= -kPlayLimit)) at = -kPlayLimit;
                    play[j] = at;
                }
            }
            wi += static_cast<uint32_t>(count);
        };
        // One output sample; with `settled` the wet share sits at the fixed point of its glide.
        auto mixOne = [&](auto settled, float* blockL, int64_t from, int64_t j, uint32_t firstWrite,
                          float dry) {
            if constexpr (!decltype(settled)::value) {
                w = w * 0.99f + target * 0.01f;
                dry = 1.0f - w;
            }
            const float xl = blockL[j];
            float xr = xl;
            if constexpr (decltype(stereo)::value) xr = outR[from + j];
            const uint32_t wj = (firstWrite + static_cast<uint32_t>(j)) & kMask;
            rl[wj] = xl;
            rr[wj] = xr;

            const float whole = std::trunc(play[j]);
            const float frac = play[j] - whole;
            const int64_t i0 = static_cast<int64_t>(whole);
            const uint32_t a = static_cast<uint32_t>(i0) & kMask;
            const uint32_t c = static_cast<uint32_t>(i0 + 1) & kMask;
            const float wl = viewL[a] * (1.0f - frac) + viewL[c] * frac;
            blockL[j] = wl * w + xl * dry;
            if constexpr (decltype(stereo)::value) {
                const float wr = viewR[a] * (1.0f - frac) + viewR[c] * frac;
                outR[from + j] = wr * w + xr * dry;
            }
        };
        for (int64_t from = 0; from < frames; from += kStretch) {
            const int64_t count = frames - from < kStretch ? frames - from : kStretch;
            const uint32_t firstWrite = wi;
            // The phase only moves one way, so when both ends of the stretch share one bar the
            // bar can restart on its first sample only, and its last sample leaves the phase.
            // The travel runs in the same loop (two independent chains of additions), as it
            // goes on from such a restart.
            const double e0 = pos * 0.25 - grid, t0 = std::trunc(e0);
            const bool restartFirst = e0 - t0 + 0.5 < previous;
            double last = pos;
            float tr = restartFirst ? 0.0f : trav;
            tr += move;
            x[2] = tr;
            for (int64_t j = 1; j < count; ++j) {
                last += bps;
                tr += move;
                x[j + 2] = tr;
            }
            const double e1 = last * 0.25 - grid, t1 = std::trunc(e1);
            if (count > 1 && e1 >= e0 && t0 == t1) {
                if (restartFirst) restart();
                if constexpr (decltype(twoStages)::value) {
                    steadyTwo(count);
                    pos = last + bps;
                } else
                    for (int64_t j = 0; j < count; ++j) play[j] = advance(std::false_type{});
                previous = e1 - t1;
            } else {
                for (int64_t j = 0; j < count; ++j) play[j] = advance(std::true_type{});
            }

            float* blockL = outL + from;
            if (w * 0.99f + target * 0.01f == w) {
                const float dry = 1.0f - w;
                for (int64_t j = 0; j < count; ++j)
                    mixOne(std::true_type{}, blockL, from, j, firstWrite, dry);
            } else {
                for (int64_t j = 0; j < count; ++j)
                    mixOne(std::false_type{}, blockL, from, j, firstWrite, 0.0f);
            }
        }
        if constexpr (decltype(twoStages)::value) {
            for (int st = 0; st < 2; ++st) {
                f.xState[2 * st] = s[st][0];
                f.xState[2 * st + 1] = s[st][1];
                f.yState[2 * st] = s[st][2];
                f.yState[2 * st + 1] = s[st][3];
            }
        }
    };
    // The filter has the two stages it was built with; anything else takes the general path.
    auto run = [&](auto viewL, auto viewR) {
        const bool two = stages == 2;
        if (outR) {
            if (two)
                loop(viewL, viewR, std::true_type{}, std::true_type{});
            else
                loop(viewL, viewR, std::true_type{}, std::false_type{});
        } else {
            if (two)
                loop(viewL, viewR, std::false_type{}, std::true_type{});
            else
                loop(viewL, viewR, std::false_type{}, std::false_type{});
        }
    };
    if (ringLeft.allResident() && ringRight.allResident())
        run(ringLeft.plain(), ringRight.plain());
    else
        run(ringLeft.guarded(), ringRight.guarded());
    wetSmoothed = w;
    travel = trav;
    position = pos;
    previousPhase = previous;
    writeIndex = wi;
    barStart = bar;
}

} // namespace trvl
