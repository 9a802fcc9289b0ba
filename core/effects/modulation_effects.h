// Modulation effects: Flanger, Chorus, Vibrator, Ring Modulator.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/knob_mapping.h"
#include "core/effects/sample_memory.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace trvl {

// Sine and cosine of an oscillator phase, within 1.5e-7 of the exact values for |phase| up to
// a few thousand radians (the oscillators keep theirs below about 500). Free of branches and
// library calls, so the per-sample oscillator work stays cheap and can be vectorized.
inline void oscillatorSinCos(float phase, float& s, float& c) {
    const float q = std::nearbyint(phase * 0.636619772f); // quadrant: phase / (π/2)
    const int32_t quadrant = static_cast<int32_t>(q);
    const float r = ((phase - q * 1.5703125f) - q * 4.837512969970703125e-4f) - q * 7.54978995489188216e-8f;
    const float z = r * r;
    const float sr = r + r * z * (-1.6666654611e-1f + z * (8.3321608736e-3f + z * -1.9515295891e-4f));
    const float cr =
        1.0f - 0.5f * z +
        z * z * (4.166664568298827e-2f + z * (-1.388731625493765e-3f + z * 2.443315711809948e-5f));
    // Quadrant by bit masks rather than conditionals, which would keep the loops scalar.
    const uint32_t qb = static_cast<uint32_t>(quadrant);
    const uint32_t swap = 0u - (qb & 1u);
    const uint32_t sb = std::bit_cast<uint32_t>(sr), cb = std::bit_cast<uint32_t>(cr);
    s = std::bit_cast<float>(((cb & swap) | (sb & ~swap)) ^ ((qb & 2u) << 30));
    c = std::bit_cast<float>(((sb & swap) | (cb & ~swap)) ^ (((qb + 1u) & 2u) << 30));
}

inline float oscillatorCos(float phase) {
    float s, c;
    oscillatorSinCos(phase, s, c);
    return c;
}

// A swept delay tap with feedback, one cosine per channel.
struct Flanger {
    // 8192 samples hold the widest sweep (about 18.2 ms) up to 450 kHz.
    static constexpr int32_t kRingSize = 8192;
    static constexpr int32_t kRingMask = kRingSize - 1;
    static constexpr int64_t kChunk = 64; // frames per pass of the processing

    void init(int maxFrames);
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const FlangerKnobs& k, const SlotTiming& t);

    SampleMemory ringLeft;
    SampleMemory ringRight;
    float phase = 0.0f; // radians
    int32_t writeIndex = 0;
    float wetTarget = 0.0f;
    float stereoOffset = 0.0f; // added to the right channel's phase
    float feedback = 0.0f;
    int32_t shortDepth = 0; // samples
    int32_t longDepth = 0;  // samples
    float rate = 0.0f;      // Hz
    float wet = 0.0f;
    float lowDelay = 0.0f;  // samples, smoothed
    float highDelay = 0.0f; // samples, smoothed
};

// Four delayed voices with their own sweep rates, cross-fed between channels and panned
// by a slow rotation.
struct Chorus {
    static constexpr int kVoices = 4;
    static constexpr int32_t kRingSize = 16384;
    static constexpr int32_t kRingMask = kRingSize - 1;
    static constexpr float kCrossFeedback = 0.1f;
    static constexpr int64_t kChunk = 64; // frames per pass of the processing

    void init(int maxFrames);
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const ChorusKnobs& k, const SlotTiming& t);
    template <typename F> void forEachBuffer(F f) { f(rings); }
    template <typename F> void forEachHead(F f) {
        f(rings, static_cast<size_t>(writeIndex) * kLanes, kHeadLength * kLanes);
    }

    // The eight rings interleaved, one row of kLanes per ring position: voice k's left sample
    // in lane 2k, its right one in lane 2k + 1. A block writes one run of rows, so it touches
    // a page or two rather than one in each of eight rings.
    static constexpr int kLanes = 2 * kVoices;
    SampleMemory rings;
    float voicePhase[kVoices] = {};
    int32_t writeIndex = 0;
    float panPhase = 0.0f;
    float wetTarget = 0.0f;
    float rate = 0.0f; // Hz
    float sweep = 0.0f;
    float wet = 0.0f;
    float spread = 0.0f;
    float width = 0.0f;
};

// Vibrato (a swept tap) with tremolo and a stereo amplitude swing on one oscillator.
struct Vibrator {
    static constexpr int32_t kRingSize = 2048;
    static constexpr int32_t kRingMask = kRingSize - 1;

    void init(int maxFrames);
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const VibratorKnobs& k, const SlotTiming& t);

    SampleMemory ringLeft;
    SampleMemory ringRight;
    float phase = 0.0f;
    float wetTarget = 0.0f;
    float wet = 0.0f;
    float rate = 0.0f;  // the oscillator runs at rate / 256 Hz
    float depth = 0.0f; // 0..256
    float tremoloTarget = 0.0f;
    float tremolo = 0.0f;
    float stereoTarget = 0.0f;
    float stereo = 0.0f;
    float sweep = 0.0f;
    int32_t writeIndex = 0;
};

// Multiplies the signal by a sine, mixed towards the dry signal by the depth.
struct RingModulator {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const RingModKnobs& k, const SlotTiming& t);

    float frequency = 0.0f; // Hz
    float increment = 0.0f; // smoothed, radians per sample
    float phase = 0.0f;
    float depth = 0.0f;
    float depthSeen = 0.0f; // nonzero once the effect has run with a nonzero depth
};

} // namespace trvl
