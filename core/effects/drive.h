// Drive effects: Valve preamp, Band Distortion, Waveshaper.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/biquad.h"
#include "core/effects/knob_mapping.h"
#include "core/effects/sample_memory.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace trvl {

inline constexpr int kDriveCurveCount = 20; // 0 "Valve" .. 19 "RealValve"

// c ? a : b through bit masks. Both values are computed before the choice, so loops built
// on it vectorize, where a plain conditional would keep the arithmetic behind a branch.
inline float pickFloat(bool c, float a, float b) {
    const uint32_t m = c ? 0xffffffffu : 0u;
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & m) | (std::bit_cast<uint32_t>(b) & ~m));
}

// Arc tangent within 3 ulp of the exact value (libm's is within 1), free of branches so that
// the curve loops vectorize instead of calling the library once per sample. Odd, monotonic,
// ±π/2 at ±infinity, NaN for NaN.
inline float curveAtan(float x) {
    const float ax = std::fabs(x);
    const bool big = ax > 2.414213562373095f;  // tan(3π/8): atan(x) = π/2 − atan(1/x)
    const bool mid = ax > 0.4142135623730950f; // tan(π/8): atan(x) = π/4 + atan((x − 1)/(x + 1))
    const float num = pickFloat(big, -1.0f, pickFloat(mid, ax - 1.0f, ax));
    const float den = pickFloat(big, ax, pickFloat(mid, ax + 1.0f, 1.0f));
    const float base = pickFloat(big, 1.57079633f, pickFloat(mid, 0.785398163f, 0.0f));
    const float t = num / den;
    const float z = t * t;
    const float p =
        (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z *
            t +
        t;
    return std::copysign(base + p, x);
}

// Memory of the stateful drive curves, one per channel. Every curve reads and writes the
// same seven values, so switching curves carries them over.
struct DriveState {
    float s[7] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
};

// e^x within 1 ulp for x in [−87, 88], the range is clamped beyond (NaN counts as −87), again
// free of branches so the curve loops vectorize.
inline float curveExp(float x) {
    x = pickFloat(x > -87.0f, x, -87.0f);
    x = pickFloat(x < 88.0f, x, 88.0f);
    const float n = std::nearbyint(x * 1.44269504f);
    const float r = (x - n * 0.693359375f) - n * -2.12194440e-4f; // x − n·ln 2 in two parts
    const float p =
        (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r +
          1.6666665459e-1f) *
             r +
         5.0000001201e-1f) *
            r * r +
        r + 1.0f;
    return p * std::bit_cast<float>((static_cast<int32_t>(n) + 127) << 23);
}

// Runs drive curve `curve` (0..19; anything above runs 19, below runs 0) over n samples in place.
void applyDriveCurve(int curve, float* x, int64_t n, DriveState& state);
// The same on a left and a right channel (right may be null), each with its own state.
void applyDriveCurve(int curve, float* l, float* r, int64_t n, DriveState& left, DriveState& right);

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

private:
    // The smoothed gain as the Part writes it: one-pole per sample, both channels multiplied.
    static void glide(const StereoBuffer& b, float& value, float goal, bool snap);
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
