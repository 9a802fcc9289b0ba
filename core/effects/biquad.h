// Second-order filter sections, cascadable to 24 identical stages, and their coefficient recipes.
#pragma once

#include "core/effects/audio_buffer.h"

#include <cstdint>

namespace trvl {

inline constexpr int kMaxBiquadStages = 24;

// One channel. Starts as a pass-through (b0 = 1). The recipes read the parameter fields,
// clamp `frequency` in place and write the five normalised coefficients.
struct BiquadSection {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float xState[2 * kMaxBiquadStages] = {}; // x1, x2 per stage
    float yState[2 * kMaxBiquadStages] = {}; // y1, y2 per stage
    float frequency = 1000.0f;
    float resonance = 0.0f; // resonant low-pass width; Q = resonance / 8 for the RBJ low/high-pass
    int32_t stages = 1;     // used clamped to 0..24
    float gainDb = 0.0f;
    float slope = 1.0f;
    float q = 1.0f;
    int32_t sampleRate = 44100;

    void setFrequency(float f) { frequency = f; }
    void setResonance(float r) { resonance = r; }
    void setStages(int32_t n) { stages = n; }
    void setGainDb(float g) { gainDb = g; }
    void setSlope(float s) { slope = s; }
    void setQ(float v) { q = v; }
    void setSampleRate(int32_t sr) { sampleRate = sr; }

    void butterworthLowPass();
    void butterworthHighPass();
    void rbjLowPass();  // Q = resonance / 8, stored back into q
    void rbjHighPass(); // Q = resonance / 8, stored back into q
    void rbjBandPass(); // 0 dB peak gain
    void rbjNotch();
    void rbjPeaking();
    void rbjLowShelf();
    void rbjHighShelf();
    void resonantLowPass(); // pass-through while resonance < 0.1

    int activeStages() const {
        return stages < 0 ? 0 : (stages > kMaxBiquadStages ? kMaxBiquadStages : stages);
    }

    // One sample through the cascade.
    float processSample(float x) {
        const int n = activeStages();
        for (int s = 0; s < n; ++s) {
            float* xs = xState + 2 * s;
            float* ys = yState + 2 * s;
            const float y = b0 * x + b1 * xs[0] + b2 * xs[1] - a1 * ys[0] - a2 * ys[1];
            xs[1] = xs[0];
            xs[0] = x;
            ys[1] = ys[0];
            ys[0] = y;
            x = y;
        }
        return x;
    }
    // In place; runs each stage over the whole block with its state held in registers.
    void processBlock(float* samples, int64_t count);

    void clearState();
    // Zeroes history values below 2^-37 in magnitude (exponent test) in the active stages.
    void flushDenormals();
    // The crossover's coarser guard: zeroes history values below 1e-6 in the active stages.
    void flushDenormalsCoarse();
    // Restarts from silence when the first stage's output history holds a NaN.
    void resetIfNaN();
};

// Two channels sharing one coefficient set: recipes design into `left`, processing copies
// the coefficients and the stage count to `right` first.
struct StereoBiquad {
    BiquadSection left;
    BiquadSection right;

    void setFrequency(float f) { left.frequency = right.frequency = f; }
    void setResonance(float r) { left.resonance = right.resonance = r; }
    void setStages(int32_t n) { left.stages = right.stages = n; }
    void setGainDb(float g) { left.gainDb = right.gainDb = g; }
    void setSlope(float s) { left.slope = right.slope = s; }
    void setQ(float v) { left.q = right.q = v; }
    void setSampleRate(int32_t sr) { left.sampleRate = right.sampleRate = sr; }

    void butterworthLowPass() { left.butterworthLowPass(); }
    void butterworthHighPass() { left.butterworthHighPass(); }
    void rbjLowPass() { left.rbjLowPass(); }
    void rbjHighPass() { left.rbjHighPass(); }
    void rbjBandPass() { left.rbjBandPass(); }
    void rbjNotch() { left.rbjNotch(); }
    void rbjPeaking() { left.rbjPeaking(); }
    void rbjLowShelf() { left.rbjLowShelf(); }
    void rbjHighShelf() { left.rbjHighShelf(); }
    void resonantLowPass() { left.resonantLowPass(); }

    // Copies left's coefficients and stage count into right.
    void syncRight();
    // Left through left, right (when present) through right, in place.
    void processStereo(const StereoBuffer& b);

    void clearState() {
        left.clearState();
        right.clearState();
    }
    void flushDenormals() {
        left.flushDenormals();
        right.flushDenormals();
    }
    void flushDenormalsCoarse() {
        left.flushDenormalsCoarse();
        right.flushDenormalsCoarse();
    }
    void resetIfNaN() {
        left.resetIfNaN();
        right.resetIfNaN();
    }
};

} // namespace trvl
