/*
 * Designs the five coefficients of one second-order section from its frequency, resonance, Q,
 * gain, slope and sample rate, and runs that section as a cascade of identical stages. Every
 * recipe except rbjLowPass clamps `frequency` in place. Each recipe computes in double and ends in
 * store, which normalises by a0; the histories are left alone. Processing applies the same
 * coefficients to every active stage in turn, each stage with its own x/y history. StereoBiquad
 * designs into `left` only; processStereo copies those coefficients to `right` and runs both
 * channels in paired vector lanes, using the same arithmetic order as the scalar loop.
 */
#include "core/effects/biquad.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace trvl {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSqrt2 = std::numbers::sqrt2;

// Divides by a0 in double before rounding to float, so processing can use the a0 = 1 form; a0
// itself is not kept.
void store(BiquadSection& s, double b0, double b1, double b2, double a0, double a1, double a2) {
    s.b0 = static_cast<float>(b0 / a0);
    s.b1 = static_cast<float>(b1 / a0);
    s.b2 = static_cast<float>(b2 / a0);
    s.a1 = static_cast<float>(a1 / a0);
    s.a2 = static_cast<float>(a2 / a0);
}

// Both Butterworth designs keep the corner below Nyquist and above 0.1 Hz.
float butterworthClamp(float f, int32_t sampleRate) {
    f = std::fmin(f, 20000.0f);
    const float nyquist = static_cast<float>(sampleRate) / 2.0f;
    if (f >= nyquist) f = nyquist - 1.0f;
    return std::fmax(f, 0.1f);
}

float clampRange(float f, float lo, float hi) { return std::fmin(std::fmax(f, lo), hi); }

// Radians per sample; the sample rate is converted to double by the division.
double omega(float f, int32_t sampleRate) { return 2.0 * kPi * static_cast<double>(f) / sampleRate; }

// Shelves share their clamp: one below integer Nyquist, at least 0.1 Hz.
float shelfClamp(float f, int32_t sampleRate) {
    const int32_t half = sampleRate / 2;
    if (f >= static_cast<float>(half)) f = static_cast<float>(half - 1);
    return std::fmax(f, 0.1f);
}

// 2·sqrt(A)·alpha of the cookbook shelves, from the shelf slope.
double shelfTerm(double sinW, double a, double slope) {
    return sinW * std::sqrt((a * a + 1.0) / slope - (a - 1.0) * (a - 1.0));
}

} // namespace

// Bilinear design with c = cot(pi f / fs). At f = fs/4, c = 1 and e = 1/(2 + √2) ≈ 0.293, which
// gives b = 0.293, 0.586, 0.293, a1 = 0 and a2 ≈ 0.172.
void BiquadSection::butterworthLowPass() {
    frequency = butterworthClamp(frequency, sampleRate);
    const double c = 1.0 / std::tan(kPi * frequency / sampleRate);
    const double e = 1.0 / (1.0 + kSqrt2 * c + c * c);
    store(*this, e, 2.0 * e, e, 1.0, 2.0 * (1.0 - c * c) * e, (1.0 - kSqrt2 * c + c * c) * e);
}

// Same structure as the low-pass, but with c = tan(pi f / fs) and the sign of b1 flipped.
void BiquadSection::butterworthHighPass() {
    frequency = butterworthClamp(frequency, sampleRate);
    const double c = std::tan(kPi * frequency / sampleRate);
    const double e = 1.0 / (1.0 + kSqrt2 * c + c * c);
    store(*this, e, -2.0 * e, e, 1.0, 2.0 * (c * c - 1.0) * e, (1.0 - kSqrt2 * c + c * c) * e);
}

void BiquadSection::rbjLowPass() {
    // Q is recomputed from resonance on every call and overwrites any value set through setQ.
    // Resonance 5 gives Q 0.625. The frequency is not clamped in place; only the ratio used for
    // the design is capped at 0.49 of the sample rate.
    q = resonance / 8.0f;
    const double ratio = std::fmin(static_cast<double>(frequency) / sampleRate, 0.49);
    const double w = 2.0 * kPi * ratio;
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    store(*this, (1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

void BiquadSection::rbjHighPass() {
    q = resonance / 8.0f;
    // Unlike the other RBJ recipes there is no Nyquist cap here, only 1 Hz to 20 kHz.
    frequency = clampRange(frequency, 1.0f, 20000.0f);
    const double w = omega(frequency, sampleRate);
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    store(*this, (1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW,
          1.0 - alpha);
}

// Uses `q` exactly as set, not resonance. The corner is capped at 20 kHz and at 0.49 of the sample
// rate, with a floor of 0.1 Hz.
void BiquadSection::rbjBandPass() {
    frequency = std::fmin(frequency, 20000.0f);
    frequency = std::fmin(frequency, 0.49f * static_cast<float>(sampleRate));
    frequency = std::fmax(frequency, 0.1f);
    const double w = omega(frequency, sampleRate);
    const double alpha = std::sin(w) / (2.0 * q);
    store(*this, alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w), 1.0 - alpha);
}

void BiquadSection::rbjNotch() {
    frequency = clampRange(frequency, 0.1f, 20000.0f);
    const double w = omega(frequency, sampleRate);
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    store(*this, 1.0, -2.0 * cosW, 1.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

void BiquadSection::rbjPeaking() {
    frequency = clampRange(frequency, 0.1f, 20000.0f);
    const double w = omega(frequency, sampleRate);
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    // A = 10^(dB/40), so +6 dB gives A ≈ 1.41, and the gain at the centre frequency is A² (the
    // full +6 dB).
    const double a = std::pow(10.0, gainDb / 40.0);
    store(*this, 1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW,
          1.0 - alpha / a);
}

void BiquadSection::rbjLowShelf() {
    frequency = shelfClamp(frequency, sampleRate);
    const double w = omega(frequency, sampleRate);
    const double cosW = std::cos(w);
    const double a = std::pow(10.0, gainDb / 40.0);
    // The low shelf floors the slope at 0.01 before shelfTerm divides by it; the high shelf passes
    // the slope unchanged.
    const double k = shelfTerm(std::sin(w), a, std::fmax(slope, 0.01f));
    store(*this, a * ((a + 1.0) - (a - 1.0) * cosW + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
          a * ((a + 1.0) - (a - 1.0) * cosW - k), (a + 1.0) + (a - 1.0) * cosW + k,
          -2.0 * ((a - 1.0) + (a + 1.0) * cosW), (a + 1.0) + (a - 1.0) * cosW - k);
}

void BiquadSection::rbjHighShelf() {
    frequency = shelfClamp(frequency, sampleRate);
    const double w = omega(frequency, sampleRate);
    const double cosW = std::cos(w);
    const double a = std::pow(10.0, gainDb / 40.0);
    const double k = shelfTerm(std::sin(w), a, slope);
    store(*this, a * ((a + 1.0) + (a - 1.0) * cosW + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW),
          a * ((a + 1.0) + (a - 1.0) * cosW - k), (a + 1.0) - (a - 1.0) * cosW + k,
          2.0 * ((a - 1.0) - (a + 1.0) * cosW), (a + 1.0) - (a - 1.0) * cosW - k);
}

// An all-pole section with b0 = 1 + a1 + a2, which makes the gain exactly 1 at DC. Example:
// resonance 9 gives g = 1, and 1000 Hz gives d ≈ 0.667. At 48 kHz that yields a pole radius r ≈
// exp(-0.098) ≈ 0.906.
void BiquadSection::resonantLowPass() {
    frequency = clampRange(frequency, 0.1f, 20000.0f);
    if (resonance < 0.1f) {
        // Identity coefficients, so samples pass through unchanged.
        store(*this, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
        return;
    }
    const double g = resonance / 9.0;
    const double fn = static_cast<double>(frequency) / sampleRate;
    const double d = g - g / (0.001 * frequency + 2.0);
    const double r = std::exp(-kPi * fn / d);
    const double a1v = -2.0 * r * std::cos(2.0 * kPi * fn);
    const double a2v = r * r;
    store(*this, 1.0 + a1v + a2v, 0.0, 0.0, 1.0, a1v, a2v);
}

// Each stage runs over the whole block in place before the next stage starts, so stage s + 1 reads
// stage s's output. This produces the same values as calling processSample per sample. With zero
// active stages the block is untouched.
void BiquadSection::processBlock(float* samples, int64_t count) {
    const int n = activeStages();
    const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
    for (int s = 0; s < n; ++s) {
        float x1 = xState[2 * s], x2 = xState[2 * s + 1];
        float y1 = yState[2 * s], y2 = yState[2 * s + 1];
        for (int64_t i = 0; i < count; ++i) {
            const float x = samples[i];
            const float y = c0 * x + c1 * x1 + c2 * x2 - d1 * y1 - d2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            samples[i] = y;
        }
        // The histories are written back so the next call continues seamlessly.
        xState[2 * s] = x1;
        xState[2 * s + 1] = x2;
        yState[2 * s] = y1;
        yState[2 * s + 1] = y2;
    }
}

void BiquadSection::clearState() {
    // Resets clear hundreds of sections at once; memset keeps that to a few microseconds.
    std::memset(xState, 0, sizeof xState);
    std::memset(yState, 0, sizeof yState);
}

void BiquadSection::flushDenormals() {
    // Exponent field below 127 - 37 means a magnitude below 2^-37.
    const int n = 2 * activeStages();
    auto flush = [](float& v) {
        if (((std::bit_cast<uint32_t>(v) >> 23) & 0xffu) < 90u) v = 0.0f;
    };
    for (int i = 0; i < n; ++i) {
        flush(xState[i]);
        flush(yState[i]);
    }
}

void BiquadSection::flushDenormalsCoarse() {
    const int n = 2 * activeStages();
    for (int i = 0; i < n; ++i) {
        // A fixed threshold of 1e-6, much coarser than the exponent test in flushDenormals.
        if (std::fabs(xState[i]) < 1e-6f) xState[i] = 0.0f;
        if (std::fabs(yState[i]) < 1e-6f) yState[i] = 0.0f;
    }
}

void BiquadSection::resetIfNaN() {
    // Only the first stage's output history is tested, but clearState wipes every stage's x and y
    // history.
    if (std::isnan(yState[0]) || std::isnan(yState[1])) clearState();
}

// Copies only the coefficients and stage count; right keeps its own parameter fields and its own
// history.
void StereoBiquad::syncRight() {
    right.b0 = left.b0;
    right.b1 = left.b1;
    right.b2 = left.b2;
    right.a1 = left.a1;
    right.a2 = left.a2;
    right.stages = left.stages;
}

void StereoBiquad::processStereo(const StereoBuffer& b) {
    // Called on every block, so a recipe run on `left` takes effect on both channels without a
    // separate syncRight call.
    syncRight();
    float* l = b.left.samples;
    float* r = b.right.samples;
    // The frame count comes from the left channel only, and the right buffer is read for the same
    // length.
    const int64_t count = b.left.frames;
    if (!l || count <= 0) return;
    if (!r) {
        left.processBlock(l, count);
        return;
    }
    // Both channels side by side in the two lanes of a vector, every lane with the arithmetic
    // of processBlock: the block is interleaved into pairs in chunks, each stage runs over the
    // pairs, and the pairs go back to the channels.
    using Pair = float __attribute__((vector_size(8)));
    const int n = left.activeStages();
    // Zero stages leave both channels untouched, as processBlock would.
    if (n == 0) return;
    const Pair c0 = {left.b0, left.b0}, c1 = {left.b1, left.b1}, c2 = {left.b2, left.b2};
    const Pair d1 = {left.a1, left.a1}, d2 = {left.a2, left.a2};
    // Pairs are processed in chunks of 64 on the stack. Each stage's state is loaded and stored
    // per chunk, so the chunk boundaries do not change the result. For example, 200 frames run as
    // chunks of 64, 64, 64 and 8.
    constexpr int64_t kChunk = 64;
    Pair pairs[kChunk];
    for (int64_t done = 0; done < count; done += kChunk) {
        const int64_t m = count - done < kChunk ? count - done : kChunk;
        float* cl = l + done;
        float* cr = r + done;
        for (int64_t i = 0; i < m; ++i) pairs[i] = Pair{cl[i], cr[i]};
        for (int s = 0; s < n; ++s) {
            Pair x1 = {left.xState[2 * s], right.xState[2 * s]},
                 x2 = {left.xState[2 * s + 1], right.xState[2 * s + 1]};
            Pair y1 = {left.yState[2 * s], right.yState[2 * s]},
                 y2 = {left.yState[2 * s + 1], right.yState[2 * s + 1]};
            for (int64_t i = 0; i < m; ++i) {
                const Pair x = pairs[i];
                const Pair y = c0 * x + c1 * x1 + c2 * x2 - d1 * y1 - d2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                pairs[i] = y;
            }
            // Lane 0 is the left history and lane 1 the right; both go back after each stage of
            // each chunk.
            left.xState[2 * s] = x1[0], right.xState[2 * s] = x1[1];
            left.xState[2 * s + 1] = x2[0], right.xState[2 * s + 1] = x2[1];
            left.yState[2 * s] = y1[0], right.yState[2 * s] = y1[1];
            left.yState[2 * s + 1] = y2[0], right.yState[2 * s + 1] = y2[1];
        }
        // Writes the filtered pairs back out to the two channel buffers.
        for (int64_t i = 0; i < m; ++i) {
            cl[i] = pairs[i][0];
            cr[i] = pairs[i][1];
        }
    }
}

} // namespace trvl
