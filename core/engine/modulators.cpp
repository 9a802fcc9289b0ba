#include "core/engine/modulators.h"

#include "core/effects/dsp_random.h"
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"

#include <cmath>
#include <cstdint>

namespace trvl {

namespace {

constexpr int kPhase = 10;
constexpr int kPreviousPhase = 12;
constexpr int kHeld = 14;
constexpr int kFollower = 16;
constexpr int kEnvelopePoints = 128;

// Positions can grow without bound over a long session; keep the conversion defined.
int64_t truncToInt64(double b) {
    constexpr double limit = 4611686018427387904.0; // 2^62
    if (!(b > -limit)) return -(int64_t{1} << 62);
    if (b >= limit) return int64_t{1} << 62;
    return static_cast<int64_t>(b);
}

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; } // NaN gives 0

float followerStep(float previous, const float* p, float levelDb) {
    const float threshold = 96.0f * p[pid::AudioInThreshold] - 96.0f;
    const float range = 40.0f * p[pid::AudioInRange] + 2.0f;
    const float target = clamp01((levelDb - threshold) / range);
    const float s = p[pid::AudioInSpeed];
    // For speeds in [0, 1] the blend already stays in [0, 1]; the clamp only stops a stored
    // speed outside that range from running away, and the floor keeps a slow decay off denormals.
    const float f = clamp01((1.0f - s) * target + s * previous);
    return f < 1e-30f ? 0.0f : f;
}

float sequencerOutput(const float* p, int n, double stepRate, double position) {
    const float swingValue = p[pid::Swing];
    const double swing = swingValue == swingValue ? static_cast<double>(swingValue) : 0.0;
    const double b = stepRate * position;
    const bool odd = (truncToInt64(b) & 1) != 0;
    const int64_t k = truncToInt64(odd ? b - swing * 0.5 : b);
    const int64_t length = patternLength(p[pid::seqLength(n)]);
    int64_t i = k % length;
    if (i < 0) i += length;
    const float level = 6.0f * p[pid::seqStep(n, static_cast<int>(i))] - 5.0f;
    return -1.0f < level ? level : -1.0f; // below 2/3 (and NaN) act as level 0
}

float lfoWave(int w, float phase, float f) {
    constexpr float twoPi = 6.2831855f;
    switch (w) {
    case 1:
        return -std::sin(twoPi * phase);
    case 2:
        return 2.0f * f - 1.0f;
    case 3:
        return 1.0f - 2.0f * f;
    case 4:
        return 2.0f * std::fabs(1.0f - 2.0f * f) - 1.0f;
    case 5:
        return f > 0.5f ? 1.0f : (f == 0.5f ? 0.0f : -1.0f);
    case 6: {
        const float v = 3.0f * std::sin(twoPi * phase);
        return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    }
    default:
        return std::sin(twoPi * phase);
    }
}

float lfoStep(ModulatorState& state, int index, const float* p, const Clock& clock, int frames) {
    const int n = index + 1;
    const float rate = p[pid::lfoRate(n)];
    const float hz = rate * rate * 19.9f + 0.1f;
    float& phase = state.s[kPhase + index];
    if (p[pid::lfoSync(n)] > 0.5f) {
        const float c = std::rint((1.0f - rate) * 16.0f);
        const int ci = c > 0.0f ? (c < 16.0f ? static_cast<int>(c) : 16) : 0;
        // Not wrapped: before the song start the phase is negative on purpose.
        phase = static_cast<float>(clock.songPosition / static_cast<double>(kLfoSyncLengths[ci]) * 0.25);
    }
    if (!std::isfinite(phase)) phase = 0.0f;

    const int w = lfoWaveIndex(p[pid::lfoType(n)]);
    const float f = phase - std::trunc(phase);
    float out;
    if (w == 7) {
        float& previous = state.s[kPreviousPhase + index];
        float& held = state.s[kHeld + index];
        // A new value each time the phase wraps.
        if (f < previous - std::trunc(previous)) held = 2.0f * nextRandom() - 1.0f;
        out = held;
        previous = phase;
    } else {
        out = lfoWave(w, phase, f);
    }

    const float g = static_cast<float>(frames) * hz / static_cast<float>(clock.sampleRate) + phase;
    phase = std::isfinite(g) ? g - std::trunc(g) : 0.0f;
    return out;
}

} // namespace

void updateModulators(ModulatorState& state, const Clock& clock, const float* snapshot, int n,
                      float inputLevelDb) {
    const float* p = snapshot;
    const double position = clock.songPosition;

    state.s[kFollower] = followerStep(state.s[kFollower], p, inputLevelDb);
    state.s[8] = state.s[kFollower];

    for (int q = 0; q < 4; ++q) state.s[q] = sequencerOutput(p, q + 1, clock.stepRates[q], position);

    for (int e = 0; e < 2; ++e) {
        const double y = clock.cycleRates[e] * position * 0.0625 + 4.0;
        state.s[4 + e] = envelopeValue(p + pid::envelopeData(e), y - std::trunc(y));
    }

    for (int l = 0; l < 2; ++l) state.s[6 + l] = lfoStep(state, l, p, clock, n);
}

float envelopeValue(const float* stored, double x) {
    // Only the `count` points in use are converted: whole numbers of this size are exact in
    // float, so x and y stay floats, and the y clamp is applied to the points actually used.
    const float c = std::rint(stored[0] * 128.0f);
    const int count = c > 0.0f ? (c < 128.0f ? static_cast<int>(c) : 128) : 0;
    if (count < 1) return 0.0f;
    const float* in = stored + 1;
    alignas(16) float xs[kEnvelopePoints];
    for (int i = 0; i < count; ++i) xs[i] = std::rint(in[2 * i] * 16384.0f);

    double qd = std::rint(x * 16384.0);
    qd = qd > -2147483648.0 ? (qd < 2147483647.0 ? qd : 2147483647.0) : -2147483648.0;
    const auto q = static_cast<float>(static_cast<int32_t>(qd));

    const auto px = [&xs](int i) { return xs[i]; };
    const auto py = [in](int i) {
        const float y = std::rint(in[2 * i + 1] * 32768.0f);
        return y > -32767.0f ? (y < 32767.0f ? y : 32767.0f) : -32767.0f;
    };
    float r;
    if (count == 1 || q < px(0)) {
        r = py(0);
    } else if (q > px(count - 1)) {
        r = py(count - 1);
    } else {
        // The first later point at or right of q that is not stacked on its predecessor, found
        // as a branch-free minimum so that the loop vectorises.
        int first = count;
        for (int i = 1; i < count; ++i) {
            const bool hit = (px(i) >= q) & (px(i) != px(i - 1));
            const int candidate = hit ? i : count;
            first = candidate < first ? candidate : first;
        }
        const int a = first < count ? first : count - 1;
        // Equal x make a vertical jump: the right-hand value holds from that x on.
        if (px(a - 1) == px(a))
            r = py(a);
        else
            r = py(a - 1) + (py(a) - py(a - 1)) * (q - px(a - 1)) / (px(a) - px(a - 1));
    }
    // Sane data never needs this; x values stored far out of range (or NaN) could overflow the
    // interpolation, and the output must stay a usable knob offset.
    r = r > -32767.0f ? (r < 32767.0f ? r : 32767.0f) : (r == r ? -32767.0f : 0.0f);
    return std::rint(r) * (1.0f / 32768.0f);
}

} // namespace trvl
