#include "core/effects/dynamics.h"

#include <cmath>
#include <type_traits>

namespace trvl {

namespace {

// max(|a|, |b|, decayed): a NaN sample is passed over instead of entering the envelope.
inline float peak(float a, float b, float decayed) {
    const float fa = std::fabs(a);
    const float fb = std::fabs(b);
    float e = decayed;
    if (fa > e) e = fa;
    if (fb > e) e = fb;
    return e;
}

// An infinite input would hold the envelope at infinity for good (0.99 · inf = inf).
inline void guardEnvelope(float& env) {
    if (!(env < 1e30f)) env = 0.0f;
}

} // namespace

// ---- Limiter ----

void Limiter::reset(int sampleRate) {
    (void)sampleRate;
    level = 1.0f;
    env = 0.0f;
    gain = 1.0f;
    inputGain = 1.0f;
    outputGain = 1.0f;
}

void Limiter::process(const StereoBuffer& b, const LimiterKnobs& k, const SlotTiming& t) {
    float* l = b.left.samples;
    float* r = b.right.samples;
    const int64_t n = b.left.frames;
    const int32_t sr = b.left.sampleRate;
    if (!l || n <= 0 || sr <= 0) return;

    inputGainTarget = k.inputGain;
    outputGainTarget = k.outputGain;
    if (t.startAtTargets) {
        inputGain = inputGainTarget;
        outputGain = outputGainTarget;
    }
    release = k.release;
    const float recovery = 1.0f / ((release + 0.1f) * static_cast<float>(sr));

    // Locals: writing the output could alias the members as far as the compiler knows.
    const float inGoal = inputGainTarget, outGoal = outputGainTarget;
    float inG = inputGain, outG = outputGain, e = env, lev = level, g = gain;
    auto run = [&](auto hasRight) {
        for (int64_t i = 0; i < n; ++i) {
            inG = 0.999f * inG + 0.001f * inGoal;
            outG = 0.999f * outG + 0.001f * outGoal;
            const float a = l[i] * inG;
            float c = a;
            if constexpr (decltype(hasRight)::value) c = r[i] * inG;
            e = peak(a, c, 0.99f * e);
            lev = lev + recovery;
            if (e > 0.99f && 1.0f / e < lev) lev = 1.0f / e;
            if (lev > 1.0f) lev = 1.0f;
            g = lev < g ? 0.85f * g + 0.15f * lev : 0.95f * g + 0.05f * lev;
            l[i] = a * g * outG;
            if constexpr (decltype(hasRight)::value) r[i] = c * g * outG;
        }
    };
    if (r)
        run(std::true_type{});
    else
        run(std::false_type{});
    inputGain = inG;
    outputGain = outG;
    env = e;
    level = lev;
    gain = g;
    guardEnvelope(env);
    // Only compared with 0.99: a decayed envelope is as good as 0 and must not linger as a denormal.
    if (env < 1e-20f) env = 0.0f;
}

// ---- Gate ----

void Gate::reset(int sampleRate) {
    (void)sampleRate;
    level = 1.0f;
    env = 0.0f;
    gain = 1.0f;
}

void Gate::process(const StereoBuffer& b, const GateKnobs& k, const SlotTiming& t) {
    (void)t;
    float* l = b.left.samples;
    float* r = b.right.samples;
    const int64_t n = b.left.frames;
    const int32_t sr = b.left.sampleRate;
    if (!l || n <= 0 || sr <= 0) return;

    depth = k.depth;
    thresholdDb = k.thresholdDb;
    attack = k.attack;
    release = k.release;
    const float threshold = std::pow(10.0f, thresholdDb / 20.0f);
    const float rate = static_cast<float>(sr);
    const float up = 1.0f / ((attack + 0.0001f) * rate);
    const float down = 1.0f / ((release + 0.01f) * rate);

    const float d = depth;
    float e = env, lev = level, g = gain;
    auto run = [&](auto hasRight) {
        for (int64_t i = 0; i < n; ++i) {
            const float a = l[i];
            float c = a;
            if constexpr (decltype(hasRight)::value) c = r[i];
            e = peak(a, c, 0.99f * e + 0.000001f);
            if (e < threshold) {
                lev -= down;
            } else if (e > threshold) {
                lev += up;
            }
            lev = lev < 0.0f ? 0.0f : (lev > 1.0f ? 1.0f : lev);
            g = lev < g ? 0.01f * lev + 0.99f * g : 0.95f * g + 0.05f * lev;
            if (g < 0.000001f) g = 0.0f;
            const float mul = d * g + 1.0f - d;
            l[i] = mul * a;
            if constexpr (decltype(hasRight)::value) r[i] = mul * c;
        }
    };
    if (r)
        run(std::true_type{});
    else
        run(std::false_type{});
    env = e;
    level = lev;
    gain = g;
    guardEnvelope(env);
}

// ---- Compressor ----

void Compressor::reset(int sampleRate) {
    (void)sampleRate;
    inputGain = 1.0f;
    makeup = 1.0f;
    level = 1.0f;
    gain = 1.0f;
}

void Compressor::process(const StereoBuffer& b, const CompressorKnobs& k, const SlotTiming& t) {
    float* l = b.left.samples;
    float* r = b.right.samples;
    const int64_t n = b.left.frames;
    const int32_t sr = b.left.sampleRate;
    if (!l || n <= 0 || sr <= 0) return;

    thresholdDb = k.thresholdDb;
    ratio = k.ratio;
    attackMs = k.attackMs;
    releaseMs = k.releaseMs;
    makeupTarget = k.gain;
    if (t.startAtTargets) makeup = makeupTarget;
    const float rate = static_cast<float>(sr);
    const float down = 1.0f / ((attackMs * 0.001f + 0.01f) * rate);
    const float up = 1.0f / ((releaseMs * 0.001f + 0.1f) * rate);
    // The level rule 2^(((dB − T) / ratio + T − dB) / 6) with dB = 20·log10(env), rewritten
    // with dB = 20·log10(2)·log2(env): 2^((log2(env) − T / 20·log10(2)) · slope), one log2 and
    // one exp2, both cheaper than log10 and pow. At or below the threshold the target is at
    // least 1, where the level only recovers towards 1, so neither is needed there.
    constexpr float kDbPerOctave = 6.02059991f; // 20·log10(2)
    const float thresholdOctaves = thresholdDb / kDbPerOctave;
    const float thresholdLinear = std::exp2(thresholdOctaves);
    const float slope = (1.0f / ratio - 1.0f) * (kDbPerOctave / 6.0f);

    const float makeupGoal = makeupTarget, inG = inputGain;
    float mk = makeup, e = env, lev = level, g = gain;
    auto run = [&](auto hasRight) {
        for (int64_t i = 0; i < n; ++i) {
            mk = 0.999f * mk + 0.001f * makeupGoal;
            const float a = l[i] * inG;
            float c = a;
            if constexpr (decltype(hasRight)::value) c = r[i] * inG;
            e = peak(a, c, 0.99f * e);
            if (e <= thresholdLinear) {
                lev += up;
            } else {
                // e > threshold >= −40 dB, far above the −200 dB floor of tiny envelopes
                const float target = std::exp2((std::log2(e) - thresholdOctaves) * slope);
                if (target <= lev) {
                    lev -= down;
                    if (lev < target) lev = target;
                } else {
                    lev += up;
                    if (lev > target) lev = target;
                }
            }
            if (lev > 1.0f) lev = 1.0f;
            g = lev < g ? 0.85f * g + 0.15f * lev : 0.95f * g + 0.05f * lev;
            l[i] = g * a * mk;
            if constexpr (decltype(hasRight)::value) r[i] = c * g * mk;
        }
    };
    if (r)
        run(std::true_type{});
    else
        run(std::false_type{});
    makeup = mk;
    env = e;
    level = lev;
    gain = g;
    guardEnvelope(env);
    // Every envelope below 1e-9 reads as -200 dB, so dropping it to 0 changes no output.
    if (env < 1e-9f) env = 0.0f;
}

} // namespace trvl
