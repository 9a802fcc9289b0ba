/*
 * Per-block processing of a flanger, a chorus, a vibrato with tremolo, and a ring modulator. Each
 * process call copies the mapped knobs into members and returns early on missing buffers or a zero
 * frame count or sample rate. When SlotTiming asks for it, process snaps the smoothed values to
 * their targets. The loops then work on local copies of the phase, write index and glides and
 * store them back at the end, wrapping phases and zeroing values too small to matter. The first
 * three effects write each input sample into power-of-two rings allocated by init and read it back
 * at swept fractional delays; the ring modulator keeps no ring.
 */
#include "core/effects/modulation_effects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

namespace trvl {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kEightPi = 25.132742f;
constexpr float kSixteenPi = 50.265484f;
constexpr float kThirtyTwoPi = 100.53097f;

// What goes back into a ring: NaN, infinity and values too small to hear become 0, so a
// fed-back ring can neither circulate garbage nor settle on denormals.
inline float ringSafe(float v) {
    const float a = std::fabs(v);
    // NaN fails both comparisons, so it is cleared like infinity: 1e-35 becomes 0, and 0.5 is kept
    // bit for bit.
    const uint32_t keep = (a > 1e-30f) & (a < 1e30f) ? 0xffffffffu : 0u; // no branch to mispredict
    return std::bit_cast<float>(std::bit_cast<uint32_t>(v) & keep);
}

// Smoothed values that glide towards 0 would otherwise stop on a denormal.
inline void flushTiny(float& v) {
    if (std::fabs(v) < 1e-20f) v = 0.0f;
}

// min(v, limit) by bit masks, so the delay loops vectorize.
inline float belowMax(float v, float limit) {
    // When v is at least the limit, or is NaN, keep is 0 and the limit's bits are returned:
    // belowMax(9000, 8190) gives 8190.
    const uint32_t keep = v < limit ? 0xffffffffu : 0u;
    return std::bit_cast<float>((std::bit_cast<uint32_t>(v) & keep) |
                                (std::bit_cast<uint32_t>(limit) & ~keep));
}

// position must not be negative, so that truncation acts as floor; callers add kRingSize for this.
// At position 10.25 the result is 0.75·ring[10] + 0.25·ring[11], with both indices masked into the
// ring.
inline float readLinear(const float* ring, int32_t mask, float position) {
    const int32_t i = static_cast<int32_t>(position);
    const float f = position - static_cast<float>(i);
    return (1.0f - f) * ring[i & mask] + f * ring[(i + 1) & mask];
}

} // namespace

// ---- Flanger ----

void Flanger::init(int maxFrames) {
    (void)maxFrames;
    ringLeft.allocate(kRingSize);
    ringRight.allocate(kRingSize);
}

void Flanger::process(const StereoBuffer& b, const FlangerKnobs& k, const SlotTiming& t) {
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    float* rl = ringLeft.data();
    float* rr = ringRight.data();
    // A null right channel is allowed: the block runs as mono, and the right ring is still fed
    // below.
    if (!rl || !rr || !inL || b.left.frames <= 0 || b.left.sampleRate <= 0) return;

    wetTarget = k.wet;
    stereoOffset = k.stereoPhase;
    feedback = k.feedback;
    longDepth = k.depthA;
    shortDepth = k.depthB;
    rate = k.rate;

    // The mapped depths already follow the sample rate; taking them as they are keeps the
    // sweep the same length in milliseconds at every rate.
    const float lo = static_cast<float>(std::min(longDepth, shortDepth));
    // Sorted, so the sweep runs between the two mapped depths whichever of them is larger.
    const float hi = static_cast<float>(std::max(longDepth, shortDepth));
    if (t.startAtTargets) {
        wet = wetTarget;
        lowDelay = lo;
        highDelay = hi;
    }
    if (feedback > 0.96f) feedback = 0.96f;
    const float fb = std::clamp(feedback, -0.99f, 0.99f);
    const float sr = static_cast<float>(b.left.sampleRate);
    // Radians per sample: 0.5 Hz at 48 kHz gives about 6.5e-5.
    const float increment = rate / sr * kTwoPi;
    // Never reached below 450 kHz; keeps both taps inside the ring beyond that.
    constexpr float kMaxDelay = static_cast<float>(kRingSize - 2);

    // In chunks, three passes: the smoothed values and the phase (serial but light), the
    // delays with their cosines (vectorized), then the rings. Locals throughout: the compiler
    // cannot tell the rings from the members.
    const float wetGoal = wetTarget, offset = stereoOffset;
    float wetNow = wet, ph = phase, low = lowDelay, high = highDelay;
    int32_t w = writeIndex;
    float wetAt[kChunk], phaseAt[kChunk], spanAt[kChunk], baseAt[kChunk], delayL[kChunk], delayR[kChunk];
    for (int64_t done = 0; done < b.left.frames;) {
        const int64_t n = std::min<int64_t>(kChunk, b.left.frames - done);
        float* xl = inL + done;
        float* xr = inR ? inR + done : nullptr;
        done += n;
        for (int64_t i = 0; i < n; ++i) {
            // Per-sample one-pole glide: each sample closes 1% of the gap to the target.
            wetNow = 0.99f * wetNow + 0.01f * wetGoal;
            ph += increment;
            wetAt[i] = wetNow;
            phaseAt[i] = ph;
            // Delay = (cos + 1)·(high − low) + low + 1, which spans from low + 1 to 2·high − low +
            // 1. With lo = 100 and hi = 300 the tap sweeps from 101 to 501 samples.
            spanAt[i] = high - low;
            baseAt[i] = low + 1.0f;
            low = 0.999f * low + 0.001f * lo;
            high = 0.999f * high + 0.001f * hi;
        }
        for (int64_t i = 0; i < n; ++i)
            delayL[i] = belowMax((oscillatorCos(phaseAt[i]) + 1.0f) * spanAt[i] + baseAt[i], kMaxDelay);
        if (xr) {
            for (int64_t i = 0; i < n; ++i)
                delayR[i] =
                    belowMax((oscillatorCos(phaseAt[i] + offset) + 1.0f) * spanAt[i] + baseAt[i], kMaxDelay);
        }
        for (int64_t i = 0; i < n; ++i) {
            // Adding kRingSize keeps readBase − delay positive for readLinear's truncation. The
            // mask in readLinear removes the offset again.
            const float readBase = static_cast<float>(w + kRingSize);
            const float xL = xl[i];
            // The slot holds the dry sample during the read, so a delay near one sample
            // interpolates towards the current input rather than towards a sample a ring length
            // old. The slot is then overwritten with the input plus feedback.
            rl[w] = xL;
            const float yL = readLinear(rl, kRingMask, readBase - delayL[i]);
            xl[i] = yL * wetAt[i] + (1.0f - wetAt[i]) * xL;
            rl[w] = ringSafe(xL + fb * yL);
            if (xr) {
                const float xR = xr[i];
                rr[w] = xR;
                const float yR = readLinear(rr, kRingMask, readBase - delayR[i]);
                xr[i] = yR * wetAt[i] + (1.0f - wetAt[i]) * xR;
                rr[w] = ringSafe(xR + fb * yR);
            } else {
                // With mono input the right ring keeps the plain left input.
                rr[w] = ringSafe(xL);
            }
            // kRingSize is a power of two, so the mask wraps the write index.
            w = (w + 1) & kRingMask;
        }
    }
    writeIndex = w;
    while (ph > kEightPi) ph -= kSixteenPi;
    phase = ph;
    wet = wetNow;
    lowDelay = low;
    highDelay = high;
    flushTiny(wet);
    flushTiny(lowDelay);
    flushTiny(highDelay);
}

// ---- Chorus ----

void Chorus::init(int maxFrames) {
    (void)maxFrames;
    // One row of kLanes floats per ring position: 8 · 16384 floats in all.
    rings.allocate(static_cast<size_t>(2 * kVoices) * kRingSize);
}

void Chorus::process(const StereoBuffer& b, const ChorusKnobs& k, const SlotTiming& t) {
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    float* ring = rings.data();
    if (!ring || !inL || b.left.frames <= 0 || b.left.sampleRate <= 0) return;

    wetTarget = k.wet;
    // The 0.2 Hz floor bounds the division in sweepTarget: a depth of 0.5 at 0.2 Hz gives 500
    // samples, where 1 Hz gives 100. The cap is 2000.
    rate = std::max(k.rate, 0.2f);
    const float depthKnob = k.depth; // both the sweep and the spread input
    const float widthKnob = k.width;
    const float sr = static_cast<float>(b.left.sampleRate);
    constexpr float kRatio[kVoices] = {1.0f, 1.27f, 1.71f, 1.41f};
    constexpr float kSpreadStep[kVoices] = {500.0f, 1000.0f, 1500.0f, 2000.0f};
    float inc[kVoices];
    // Each voice sweeps at its own multiple of the rate, so the four delays drift out of step.
    for (int v = 0; v < kVoices; ++v) inc[v] = rate * kTwoPi / sr * kRatio[v];
    const float sweepTarget = std::min(std::rint(200.0f * depthKnob / rate), 2000.0f);
    if (t.startAtTargets) {
        width = widthKnob;
        spread = depthKnob;
        sweep = sweepTarget;
        wet = wetTarget;
    }

    // In chunks, three passes: phases and smoothed values (serial but light), delays, pan
    // gains and normalisation (vectorized), then the rings. Locals throughout: the compiler
    // cannot tell the rings from the members.
    float vp[kVoices];
    for (int v = 0; v < kVoices; ++v) vp[v] = voicePhase[v];
    float pan = panPhase, wd = width, spr = spread, sw = sweep, wetNow = wet;
    const float wetGoal = wetTarget;
    int32_t w = writeIndex;
    float phaseAt[kVoices][kChunk], panAt[kChunk], widthAt[kChunk], spreadAt[kChunk], sweepAt[kChunk],
        wetAt[kChunk], normAt[kChunk], delayAt[kVoices][kChunk], gainAt[kVoices][kChunk];
    // Marks the rows this block writes, from the write row on, kLanes floats per frame. When
    // allResident reports every page present, the reads take the plain view; otherwise they take
    // the guarded one.
    rings.markRing(static_cast<size_t>(w) * kLanes, static_cast<size_t>(b.left.frames) * kLanes);
    const bool plain = rings.allResident();
    const SampleMemory::Plain plainView = rings.plain();
    const SampleMemory::Guarded guardedView = rings.guarded();
    // Linear interpolation between two rows, as readLinear does on a ring of its own.
    auto readPair = [&](auto view, int lane, float position, float& left, float& right) {
        const int32_t i = static_cast<int32_t>(position);
        const float f = position - static_cast<float>(i);
        // Row index times kLanes plus the lane: a voice's left sample is at r0, and its right
        // sample is in the next lane.
        const size_t r0 = static_cast<size_t>(i & kRingMask) * kLanes + static_cast<size_t>(lane);
        const size_t r1 = static_cast<size_t>((i + 1) & kRingMask) * kLanes + static_cast<size_t>(lane);
        left = (1.0f - f) * view[r0] + f * view[r1];
        right = (1.0f - f) * view[r0 + 1] + f * view[r1 + 1];
    };
    for (int64_t done = 0; done < b.left.frames;) {
        const int64_t n = std::min<int64_t>(kChunk, b.left.frames - done);
        float* xl = inL + done;
        float* xr = inR ? inR + done : nullptr;
        done += n;
        for (int64_t i = 0; i < n; ++i) {
            for (int v = 0; v < kVoices; ++v) {
                phaseAt[v][i] = vp[v];
                vp[v] += inc[v];
            }
            panAt[i] = pan;
            widthAt[i] = wd;
            spreadAt[i] = spr;
            sweepAt[i] = sw;
            wd = 0.999f * wd + 0.001f * widthKnob;
            spr = 0.999f * spr + 0.001f * depthKnob;
            sw = 0.999f * sw + 0.001f * sweepTarget;
            wetNow = 0.999f * wetNow + 0.001f * wetGoal;
            wetAt[i] = wetNow;
            // The pan rotation advances with voice 0's phase increment.
            pan += inc[0];
        }
        for (int v = 0; v < kVoices; ++v) {
            for (int64_t i = 0; i < n; ++i)
                delayAt[v][i] = kSpreadStep[v] * spreadAt[i] +
                                0.5f * (oscillatorCos(phaseAt[v][i]) + 1.0f) * sweepAt[i] + 2.0f;
        }
        for (int64_t i = 0; i < n; ++i) {
            // Voice k is panned by sin((k - 1)·π/2 + panPhase): sin, cos, -sin, -cos.
            float sp, cp;
            oscillatorSinCos(panAt[i], sp, cp);
            gainAt[0][i] = 1.0f + 2.0f * widthAt[i] * sp;
            gainAt[1][i] = 1.0f + 2.0f * widthAt[i] * cp;
            gainAt[2][i] = 1.0f + 2.0f * widthAt[i] * -sp;
            gainAt[3][i] = 1.0f + 2.0f * widthAt[i] * -cp;
            // Scales the dry input plus the wet voice sum. Full wet gives 1/3, and dry gives 1.
            normAt[i] = 1.0f / (2.0f * wetAt[i] + 1.0f);
        }
        for (int64_t i = 0; i < n; ++i) {
            const float xL = xl[i];
            const float xR = xr ? xr[i] : xL;
            // w runs unmasked through the block, and only the row and the reads mask it. The final
            // modulo brings it back into the ring.
            const int32_t wi = w & kRingMask;
            const float readBase = static_cast<float>(w + kRingSize);
            float sumL = 0.0f;
            float sumR = 0.0f;
            float* row = ring + static_cast<size_t>(wi) * kLanes;
            for (int v = 0; v < kVoices; ++v) {
                // The dry samples go in before the reads, as in the flanger. They are then
                // overwritten with the input plus the other channel's tap scaled by
                // kCrossFeedback.
                row[2 * v] = xL;
                row[2 * v + 1] = xR;
                const float pos = readBase - delayAt[v][i];
                float yL, yR;
                if (plain)
                    readPair(plainView, 2 * v, pos, yL, yR);
                else
                    readPair(guardedView, 2 * v, pos, yL, yR);
                row[2 * v] = ringSafe(xL + kCrossFeedback * yR);
                row[2 * v + 1] = ringSafe(xR + kCrossFeedback * yL);
                sumL += yL * gainAt[v][i];
                // The right channel's gain mirrors the left's around 1: left gets 1 + 2·width·sin,
                // and right gets 1 − 2·width·sin.
                sumR += yR * (2.0f - gainAt[v][i]);
            }
            xl[i] = (wetAt[i] * sumL + xL) * normAt[i];
            if (xr) xr[i] = (wetAt[i] * sumR + xR) * normAt[i];
            ++w;
        }
    }
    for (int v = 0; v < kVoices; ++v) {
        while (vp[v] > kEightPi) vp[v] -= kEightPi;
        voicePhase[v] = vp[v];
    }
    while (pan > kEightPi) pan -= kEightPi;
    panPhase = pan;
    width = wd;
    spread = spr;
    sweep = sw;
    wet = wetNow;
    // w has run past the ring size by the block's frame count, so it is reduced here.
    writeIndex = w % kRingSize;
    flushTiny(width);
    flushTiny(spread);
    flushTiny(sweep);
    flushTiny(wet);
}

// ---- Vibrator ----

void Vibrator::init(int maxFrames) {
    (void)maxFrames;
    ringLeft.allocate(kRingSize);
    ringRight.allocate(kRingSize);
}

void Vibrator::process(const StereoBuffer& b, const VibratorKnobs& k, const SlotTiming& t) {
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    float* rl = ringLeft.data();
    float* rr = ringRight.data();
    if (!rl || !rr || !inL || b.left.frames <= 0 || b.left.sampleRate <= 0) return;

    wetTarget = k.wet;
    depth = k.depth;
    tremoloTarget = k.tremolo;
    stereoTarget = k.stereo;
    // The oscillator runs at rate/256 Hz, so the floor of 64 keeps it at least 0.25 Hz and bounds
    // the division in sweepTarget.
    rate = std::max(k.rate, 64.0f);
    // Depth 128 at rate 256 gives 500 samples. The 2000 cap plus the 2-sample base stays below the
    // 2048-sample ring.
    const float sweepTarget = std::min(std::rint(depth * 1000.0f / rate), 2000.0f);
    if (t.startAtTargets) {
        wet = wetTarget;
        stereo = stereoTarget;
        tremolo = tremoloTarget;
        sweep = sweepTarget;
    }
    const float sr = static_cast<float>(b.left.sampleRate);
    const float increment = rate / 256.0f / sr * kTwoPi;

    const int64_t n = b.left.frames;
    const float wetGoal = wetTarget, stereoGoal = stereoTarget, tremoloGoal = tremoloTarget;
    float wetNow = wet, st = stereo, trem = tremolo, sw = sweep, ph = phase;
    int32_t w = writeIndex;
    // Called with true_type or false_type, so the right-channel work is compiled out of the mono
    // loop rather than tested per sample.
    auto run = [&](auto hasRight) {
        for (int64_t i = 0; i < n; ++i) {
            wetNow = 0.995f * wetNow + 0.005f * wetGoal;
            st = 0.995f * st + 0.005f * stereoGoal;
            trem = 0.995f * trem + 0.005f * tremoloGoal;
            sw = 0.995f * sw + 0.005f * sweepTarget;
            const int32_t wi = w & kRingMask;
            const float xL = inL[i];
            // A non-finite input must not outlive its block through the ring.
            rl[wi] = ringSafe(xL);
            const float s = std::sin(ph);
            const float co = std::cos(ph);
            // The tap sweeps between 2 and 2 + sweep samples behind the write.
            const float d = 2.0f + (0.5f * co + 0.5f) * sw;
            const float pos = static_cast<float>(w + kRingSize) - d;
            // Tremolo dips the gain by up to twice its amount: with trem = 0.5 the gain is 0 at s
            // = 1 and 1 at s = −1.
            const float g = 1.0f - (s + 1.0f) * trem;
            // Stereo swing: left is scaled by e and right by 2 − e, so their sum keeps unit gain.
            const float e = 1.0f + st * s;
            const float yL = readLinear(rl, kRingMask, pos);
            inL[i] = yL * g * e * wetNow + (1.0f - wetNow) * xL;
            if constexpr (decltype(hasRight)::value) {
                const float xR = inR[i];
                rr[wi] = ringSafe(xR);
                const float yR = readLinear(rr, kRingMask, pos);
                inR[i] = yR * g * (2.0f - e) * wetNow + (1.0f - wetNow) * xR;
            }
            ++w;
            ph += increment;
        }
    };
    if (inR)
        run(std::true_type{});
    else
        run(std::false_type{});
    while (ph > kEightPi) ph -= kEightPi;
    while (ph < 0.0f) ph += kEightPi;
    phase = ph;
    wet = wetNow;
    stereo = st;
    tremolo = trem;
    sweep = sw;
    writeIndex = w % kRingSize;
    flushTiny(wet);
    flushTiny(stereo);
    flushTiny(tremolo);
    flushTiny(sweep);
}

// ---- Ring modulator ----

void RingModulator::process(const StereoBuffer& b, const RingModKnobs& k, const SlotTiming& t) {
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    if (!inL || b.left.frames <= 0 || b.left.sampleRate <= 0) return;

    frequency = k.frequency;
    depth = k.depth;
    const float target = frequency / static_cast<float>(b.left.sampleRate) * kTwoPi;
    // Otherwise inc glides towards target by 0.5% per sample, so a frequency change bends the
    // pitch smoothly.
    if (t.startAtTargets) increment = target;
    const int64_t n = b.left.frames;
    if (depth != 0.0f) {
        const float d = depth, dry = 1.0f - depth;
        float seen = depthSeen, inc = increment, ph = phase;
        auto run = [&](auto hasRight) {
            for (int64_t i = 0; i < n; ++i) {
                // depthSeen only glides here. Once it has left 0, later blocks with depth 0 take
                // the branch that keeps the oscillator running.
                seen = 0.005f * d + 0.995f * seen;
                inc = 0.995f * inc + 0.005f * target;
                ph += inc;
                // Depth 1 multiplies the signal by a pure sine. Depth 0.5 gives 0.5 + 0.5·sin,
                // which ranges from 0 to 1.
                const float m = dry + d * std::sin(ph);
                inL[i] = m * inL[i];
                if constexpr (decltype(hasRight)::value) inR[i] = m * inR[i];
            }
        };
        if (inR)
            run(std::true_type{});
        else
            run(std::false_type{});
        depthSeen = seen;
        increment = inc;
        phase = ph;
    } else {
        // A ring modulator that has never run with a nonzero depth leaves its phase and increment
        // untouched.
        if (depthSeen == 0.0f) return;
        // Silent, but the oscillator keeps its pace so a later depth resumes in phase.
        increment = target;
        // Advances the phase over the whole block in one step, as the per-sample sum would.
        phase += static_cast<float>(n) * increment;
    }
    while (phase > kSixteenPi) phase -= kThirtyTwoPi;
    // Tiny values of depthSeen count as never having run.
    if (depthSeen < 1e-10f) depthSeen = 0.0f;
}

} // namespace trvl
