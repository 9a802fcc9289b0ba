#include "core/effects/dynamics.h"

#include <cmath>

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
    (void)t;
    float* l = b.left.samples;
    float* r = b.right.samples;
    const int64_t n = b.left.frames;
    const int32_t sr = b.left.sampleRate;
    if (!l || n <= 0 || sr <= 0) return;

    inputGainTarget = k.inputGain;
    outputGainTarget = k.outputGain;
    release = k.release;
    const float recovery = 1.0f / ((release + 0.1f) * static_cast<float>(sr));

    for (int64_t i = 0; i < n; ++i) {
        inputGain = 0.999f * inputGain + 0.001f * inputGainTarget;
        outputGain = 0.999f * outputGain + 0.001f * outputGainTarget;
        const float a = l[i] * inputGain;
        const float c = r ? r[i] * inputGain : a;
        env = peak(a, c, 0.99f * env);
        level = level + recovery;
        if (env > 0.99f && 1.0f / env < level) level = 1.0f / env;
        if (level > 1.0f) level = 1.0f;
        gain = level < gain ? 0.85f * gain + 0.15f * level : 0.95f * gain + 0.05f * level;
        l[i] = a * gain * outputGain;
        if (r) r[i] = c * gain * outputGain;
    }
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

    for (int64_t i = 0; i < n; ++i) {
        const float a = l[i];
        const float c = r ? r[i] : a;
        env = peak(a, c, 0.99f * env + 0.000001f);
        if (env < threshold) {
            level -= down;
        } else if (env > threshold) {
            level += up;
        }
        level = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
        gain = level < gain ? 0.01f * level + 0.99f * gain : 0.95f * gain + 0.05f * level;
        if (gain < 0.000001f) gain = 0.0f;
        const float g = depth * gain + 1.0f - depth;
        l[i] = g * a;
        if (r) r[i] = g * c;
    }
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
    (void)t;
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
    const float rate = static_cast<float>(sr);
    const float down = 1.0f / ((attackMs * 0.001f + 0.01f) * rate);
    const float up = 1.0f / ((releaseMs * 0.001f + 0.1f) * rate);
    const float invRatio = 1.0f / ratio;
    const float threshold = thresholdDb;

    for (int64_t i = 0; i < n; ++i) {
        makeup = 0.999f * makeup + 0.001f * makeupTarget;
        const float a = l[i] * inputGain;
        const float c = r ? r[i] * inputGain : a;
        env = peak(a, c, 0.99f * env);
        const float db = env < 1e-9f ? -200.0f : 20.0f * std::log10(env);
        const float target = std::exp2(((db - threshold) * invRatio + threshold - db) * (1.0f / 6.0f));
        if (target <= level) {
            level -= down;
            if (level < target) level = target;
        } else {
            level += up;
            if (level > target) level = target;
        }
        if (level > 1.0f) level = 1.0f;
        gain = level < gain ? 0.85f * gain + 0.15f * level : 0.95f * gain + 0.05f * level;
        l[i] = gain * a * makeup;
        if (r) r[i] = c * gain * makeup;
    }
    guardEnvelope(env);
    // Every envelope below 1e-9 reads as -200 dB, so dropping it to 0 changes no output.
    if (env < 1e-9f) env = 0.0f;
}

} // namespace trvl
