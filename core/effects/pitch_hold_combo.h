// Pitch shift, Sample & Hold, Combo Sim, Volume & Pan.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/biquad.h"
#include "core/effects/knob_mapping.h"
#include "core/effects/sample_memory.h"

#include <cstdint>
#include <limits>

namespace trvl {

// Two windowed grains read from a ring at a drifting speed, half a slice apart.
struct PitchShifter {
    static constexpr int32_t kRingSize = 16384;
    static constexpr int32_t kRingMask = kRingSize - 1;
    // Grains read this far behind the write head at the start of their drift.
    static constexpr float kReadBehind = 10.0f;

    void init(int maxFrames);
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const PitchKnobs& k, const SlotTiming& t);
    template <typename F> void forEachBuffer(F f) { f(ring); }
    template <typename F> void forEachHead(F f) {
        f(ring, 2 * static_cast<size_t>(writeIndex), 2 * kHeadLength);
    }

    // The two rings interleaved: position i's left sample at 2i, its right one at 2i + 1, so
    // that one load fetches both channels of an interpolation point.
    SampleMemory ring;
    float ratio = 1.0f;
    float wetTarget = 1.0f;
    float wet = 0.0f;
    float phase = 0.0f;
    float sliceRate = 10.0f; // grains per second
    float speedA = 0.0f, speedB = 0.0f;
    float offsetA = 0.0f, offsetB = 0.0f;
    int32_t writeIndex = 0;

private:
    template <typename View>
    void run(float* l, float* r, int64_t n, View view, float inc, float start, float drift);
};

// Window of one grain at phase h in [0, 1): 0.5 sin(pi h) + 0.25 (1 - cos(2 pi h)), which is
// 0.5 s (1 + s) with s = sin(pi h) = cos(pi (h - 0.5)). The cosine is a Taylor polynomial to
// u^12 (truncation below 1e-8 on the half period), cheap enough for two grains per sample.
// (Also four at a time: T a vector of floats.)
template <typename T> inline T pitchGrainWindow(T h) {
    const T u = h - 0.5f;
    const T x = u * u;
    const T s =
        1.0f + x * (-4.9348022f +
                    x * (4.0587121f +
                         x * (-1.3352628f + x * (0.23533063f + x * (-0.025806891f + x * 0.0019295743f)))));
    return 0.5f * s * (1.0f + s);
}

struct SampleAndHold {
    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const SampleHoldKnobs& k, const SlotTiming& t);

    float frequency = 20.0f; // Hz
    float period = 1.0f;     // samples, smoothed
    float step = 0.0f;       // quantisation step, off at or below 0.0001
    float counter = 0.0f;
    float heldLeft = 0.0f, heldRight = 0.0f;
    float wetTarget = 0.0f;
    float dryAmount = 0.0f;
    StereoBiquad toneFilter;
    float tone = 1.0f;
    SampleMemory dryLeft, dryRight; // their capacity bounds the chunk length

private:
    // The tone filter's coefficients depend on nothing but the tone and the rate: designed
    // again only when either moved (NaN: not yet designed).
    void designTone();
    float designedTone_ = std::numeric_limits<float>::quiet_NaN();
    int32_t designedRate_ = 0;

    template <bool kStereo> void fused(const StereoBuffer& b, int64_t capacity);
    template <bool kStereo, bool kFiltered> void fusedChunk(float* l, float* r, int64_t n, float d);
    template <bool kStereo, bool kFiltered> void settledChunk(float* l, float* r, int64_t n);
    // The general form, pass by pass (for a tone filter of more than one stage).
    void processInPasses(const StereoBuffer& b);
};

// Twenty peaking bands per channel set from one of sixteen stored profiles.
struct ComboSimulator {
    static constexpr int kBands = 20;

    void init(int maxFrames);
    void reset(int rate);
    void process(const StereoBuffer& b, const ComboKnobs& k, const SlotTiming& t);

    BiquadSection bankLeft[kBands];
    BiquadSection bankRight[kBands];
    int32_t type = 0;
    int32_t sampleRate = 44100;
    float depth = 1.0f;
    float size = 0.0f;
};

struct VolumePan {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const VolumePanKnobs& k, const SlotTiming& t);

    float volume = 0.0f, pan = 0.0f, width = 0.0f;
    float volumeTarget = 0.0f, panTarget = 0.0f, widthTarget = 0.0f;
};

} // namespace trvl
