#include "core/effects/slicers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace trvl {

namespace {

constexpr uint32_t kRetriggerRing = 131072;
constexpr uint32_t kReverserRing = 262144;
constexpr uint32_t kReorderRing = 262144;
constexpr uint32_t kForward = 1u;
constexpr uint32_t kBackward = ~0u; // -1 in wrapping arithmetic

// A NaN or infinity recorded into a ring would be replayed for whole slices; take it as silence.
inline float finiteOrZero(float x) { return std::fabs(x) <= std::numeric_limits<float>::max() ? x : 0.0f; }

inline float clampUnit(float x) { return x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f); }

inline float phaseOf(float position, float length) {
    const float q = position / length;
    return q - std::trunc(q);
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

    float w = ring.wetSmoothed;
    const float target = ring.wetTarget;
    float* rl = ring.ringLeft.data();
    float* rr = ring.ringRight.data();
    const uint32_t mask = ring.mask;
    auto loop = [&](auto viewL, auto viewR) {
        for (int64_t i = 0; i < frames; ++i) {
            w = w * 0.99f + target * 0.01f;
            const float xl = finiteOrZero(outL[i]);
            const float xr = outR ? finiteOrZero(outR[i]) : xl;
            const uint32_t wi = ring.writeIndex;
            rl[wi & mask] = xl;
            rr[wi & mask] = xr;

            const float p = phaseOf(position, length);
            uint32_t n;
            if (p >= retrigDelay && p + 0.5f >= previousPhase) {
                n = ring.readIndex;
                // The loop holds exactly `period` samples, so it repeats at the Retrig Rate.
                if (static_cast<int32_t>(n - loopStart) >= period) n = ring.readIndex = loopStart;
            } else {
                n = ring.readIndex = loopStart = wi;
            }
            previousPhase = p;

            float wl, wr;
            ring.read(viewL, viewR, n, kForward, wl, wr);
            outL[i] = wl * w + xl * (1.0f - w);
            if (outR) outR[i] = wr * w + xr * (1.0f - w);

            ring.writeIndex = wi + 1;
            position += beatsPerSample;
        }
    };
    if (ring.allResident())
        loop(ring.ringLeft.plain(), ring.ringRight.plain());
    else
        loop(ring.ringLeft.guarded(), ring.ringRight.guarded());
    ring.wetSmoothed = w;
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
    const float target = ring.wetTarget;
    float* rl = ring.ringLeft.data();
    float* rr = ring.ringRight.data();
    const uint32_t mask = ring.mask;
    auto loop = [&](auto viewL, auto viewR) {
        for (int64_t i = 0; i < frames; ++i) {
            w = w * 0.99f + target * 0.01f;
            const float xl = finiteOrZero(outL[i]);
            const float xr = outR ? finiteOrZero(outR[i]) : xl;
            const uint32_t wi = ring.writeIndex;
            rl[wi & mask] = xl;
            rr[wi & mask] = xr;

            const float p = phaseOf(position, length);
            const uint32_t n = (p + 0.5f >= previousPhase) ? ring.readIndex : (ring.readIndex = wi);
            previousPhase = p;

            float wl, wr;
            ring.read(viewL, viewR, n, kBackward, wl, wr);
            outL[i] = wl * w + xl * (1.0f - w);
            if (outR) outR[i] = wr * w + xr * (1.0f - w);

            ring.writeIndex = wi + 1;
            position += beatsPerSample;
        }
    };
    if (ring.allResident())
        loop(ring.ringLeft.plain(), ring.ringRight.plain());
    else
        loop(ring.ringLeft.guarded(), ring.ringRight.guarded());
    ring.wetSmoothed = w;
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
    float* rl = ring.ringLeft.data();
    float* rr = ring.ringRight.data();
    const uint32_t mask = ring.mask;
    auto loop = [&](auto viewL, auto viewR) {
        for (int64_t i = 0; i < frames; ++i) {
            w = w * 0.99f + target * 0.01f;
            const float xl = finiteOrZero(outL[i]);
            const float xr = outR ? finiteOrZero(outR[i]) : xl;
            const uint32_t wi = ring.writeIndex;
            rl[wi & mask] = xl;
            rr[wi & mask] = xr;

            float wl, wr;
            ring.read(viewL, viewR, wi - back, kForward, wl, wr);
            outL[i] = wl * w + xl * (1.0f - w);
            if (outR) outR[i] = wr * w + xr * (1.0f - w);

            ring.writeIndex = wi + 1;
        }
    };
    if (ring.allResident())
        loop(ring.ringLeft.plain(), ring.ringRight.plain());
    else
        loop(ring.ringLeft.guarded(), ring.ringRight.guarded());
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

    float w = wetSmoothed;
    float* rl = ringLeft.data();
    float* rr = ringRight.data();
    ringLeft.markRing(writeIndex, static_cast<size_t>(frames));
    ringRight.markRing(writeIndex, static_cast<size_t>(frames));
    auto loop = [&](auto viewL, auto viewR) {
        for (int64_t i = 0; i < frames; ++i) {
            w = w * 0.99f + wetTarget * 0.01f;
            const float xl = finiteOrZero(outL[i]);
            const float xr = outR ? finiteOrZero(outR[i]) : xl;
            rl[writeIndex & kMask] = xl;
            rr[writeIndex & kMask] = xr;

            const double e = position / static_cast<double>(barLength) - static_cast<double>(gridOffset);
            const double p = e - std::trunc(e);
            if (p + 0.5 < previousPhase) {
                writeIndex &= kMask;
                barStart = writeIndex;
                travel = 0.0f;
                positionFilter.clearState();
            }
            previousPhase = p;
            travel += drift;

            const float target = positionFilter.processSample(travel / twoH + vinylPosition);
            float play = twoH * target + static_cast<float>(barStart);
            const float newest = static_cast<float>(writeIndex);
            if (play > newest) play = newest;
            if (!(play >= -kPlayLimit)) play = -kPlayLimit;

            const float whole = std::trunc(play);
            const float frac = play - whole;
            const int64_t i0 = static_cast<int64_t>(whole);
            const uint32_t a = static_cast<uint32_t>(i0) & kMask;
            const uint32_t c = static_cast<uint32_t>(i0 + 1) & kMask;
            const float wl = viewL[a] * (1.0f - frac) + viewL[c] * frac;
            outL[i] = wl * w + xl * (1.0f - w);
            if (outR) {
                const float wr = viewR[a] * (1.0f - frac) + viewR[c] * frac;
                outR[i] = wr * w + xr * (1.0f - w);
            }

            ++writeIndex;
            position += beatsPerSample;
        }
    };
    if (ringLeft.allResident() && ringRight.allResident())
        loop(ringLeft.plain(), ringRight.plain());
    else
        loop(ringLeft.guarded(), ringRight.guarded());
    wetSmoothed = w;
}

} // namespace trvl
