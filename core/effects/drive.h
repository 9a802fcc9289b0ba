// Drive effects: Valve preamp, Band Distortion, Waveshaper.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/biquad.h"
#include "core/effects/knob_mapping.h"
#include "core/effects/sample_memory.h"

#include <cstdint>

namespace trvl {

inline constexpr int kDriveCurveCount = 20; // 0 "Valve" .. 19 "RealValve"

// Memory of the stateful drive curves, one per channel. Every curve reads and writes the
// same seven values, so switching curves carries them over.
struct DriveState {
    float s[7] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
};

// Runs drive curve `curve` (0..19; anything above runs 19, below runs 0) over n samples in place.
void applyDriveCurve(int curve, float* x, int64_t n, DriveState& state);

struct ValvePreamp {
    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const ValveKnobs& k, const SlotTiming& t);

    StereoBiquad toneFilter; // RBJ low-pass of the Tone knob
    StereoBiquad highPass;   // Butterworth high-pass of the Highpass knob
    StereoBiquad dcBlock;    // 20 Hz Butterworth high-pass at the output
    int32_t driveType = 0;
    float highPassFreq = 20.0f;
    float gain = 1.0f;
    float volume = 1.0f;
    float gainTarget = 0.3f;
    float volumeTarget = 1.0f;
    float tone = 0.5f;
    int32_t sampleRate = 44100; // from prepare only
    DriveState driveLeft;
    DriveState driveRight;
};

// Saturates one band with the "Valve" curve and adds it to the dry signal.
struct BandDistortion {
    static constexpr int64_t kChunk = 512;

    void init(int maxFrames);
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const BandDistKnobs& k, const SlotTiming& t);

    float bandFreq = 20.0f;
    float depthTarget = 0.0f;
    float bandQ = 5.0f;
    float depth = 0.0f;
    SampleMemory workLeft;
    SampleMemory workRight;
    StereoBiquad pre;
    StereoBiquad post;
};

// Nine parametric transfer curves, mirrored for negative input, with a dry/shaped mix.
struct Waveshaper {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const WaveshaperKnobs& k, const SlotTiming& t);

    int32_t type = 0;
    float gain = 1.0f;
    float param1 = 0.0f;
    float param2 = 0.0f;
    float mix = 0.0f;
};

} // namespace trvl
