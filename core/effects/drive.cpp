#include "core/effects/drive.h"

#include <algorithm>
#include <cmath>

namespace trvl {

namespace {

constexpr float kInvPi = 0.318309886f;
constexpr float kFourOverPi = 1.27323954f; // 1 / atan(1)
constexpr float kTwoOverPi = 0.636619772f;

inline float clampf(float v, float lo, float hi) { return pickFloat(v < lo, lo, pickFloat(v > hi, hi, v)); }

// sin(y) for |y| up to 1.4 · π/2, the reach of "ValveClipback": folded into ±π/2 and a
// Taylor series to y^11 (error below 6e-8), without branches so the curve vectorizes.
inline float clipbackSin(float y) {
    const float ay = std::fabs(y);
    const float folded = pickFloat(ay > 1.57079633f, (3.14159274f - ay) + -8.74227766e-8f, ay);
    const float z = folded * folded;
    const float series =
        folded * (1.0f + z * (-1.66666667e-1f +
                              z * (8.33333333e-3f +
                                   z * (-1.98412698e-4f + z * (2.75573192e-6f + z * -2.50521084e-8f)))));
    return std::copysign(series, y);
}

// The curve loop keeps the seven state values in registers.
template <typename Curve> void runCurve(float* x, int64_t n, DriveState& state, Curve curve) {
    float s[7];
    for (int j = 0; j < 7; ++j) s[j] = state.s[j];
    for (int64_t i = 0; i < n; ++i) x[i] = curve(x[i], s);
    for (int j = 0; j < 7; ++j) state.s[j] = s[j];
}

// A NaN or infinity restarts the curve memory; values that only decay are stopped short of
// denormals, where they would otherwise settle for good.
void guardDriveState(DriveState& state) {
    for (float v : state.s) {
        if (!std::isfinite(v)) {
            state = DriveState{};
            return;
        }
    }
    for (float& v : state.s) {
        if (std::fabs(v) < 1e-20f) v = 0.0f;
    }
}

bool finiteHistory(const BiquadSection& s) {
    for (int i = 0; i < 2 * s.activeStages(); ++i)
        if (!std::isfinite(s.xState[i]) || !std::isfinite(s.yState[i])) return false;
    return true;
}

// Keeps a section's history free of NaN, infinity and denormals. An infinite input leaves an
// infinite history that turns into NaN only in the next block, so testing for NaN is not enough.
void guardSection(StereoBiquad& f) {
    f.resetIfNaN();
    for (BiquadSection* s : {&f.left, &f.right})
        if (!finiteHistory(*s)) s->clearState();
    f.flushDenormals();
}

} // namespace

void applyDriveCurve(int curve, float* x, int64_t n, DriveState& state) {
    switch (curve < 0 ? 0 : (curve >= kDriveCurveCount ? kDriveCurveCount - 1 : curve)) {
    case 0: // "Valve"
        runCurve(x, n, state, [](float v, float*) { return curveAtan(v) * kFourOverPi; });
        break;
    case 1: // "ValveSquare": the arc tangents run as separate passes around the one-pole
        runCurve(x, n, state, [](float v, float*) {
            const float bent = curveAtan(16.0f * v) * 0.0625f;
            return pickFloat(v >= 0.0f, v, bent);
        });
        runCurve(x, n, state, [](float b, float* s) {
            s[1] = 0.01f * b + 0.99f * s[1];
            return b - s[1];
        });
        runCurve(x, n, state, [](float d, float*) {
            const float folded = pickFloat(d > 0.0f, curveAtan(16.0f * d) * 0.0625f, d);
            return 4.0f * curveAtan(folded * 0.25f);
        });
        break;
    case 2: // "Sigmoid": -tanh(v)
        runCurve(x, n, state, [](float v, float*) { return 2.0f / (curveExp(2.0f * v) + 1.0f) - 1.0f; });
        break;
    case 3: // "HalfDrive"
        runCurve(x, n, state, [](float v, float*) {
            const float y = 0.4f * curveAtan(v);
            const float v2 = v * v;
            return pickFloat(v > 0.0f, y + 0.8f * v * curveExp(-(v2 * v2)), y);
        });
        break;
    case 4: // "Extreme"
        runCurve(x, n, state, [](float v, float*) {
            const float b = pickFloat(std::fabs(v) >= 0.02f, v, 0.0f);
            return clampf(clampf(10.0f * b, -1.0f, 1.0f) - 0.25f * v, -1.0f, 1.0f);
        });
        break;
    case 5: // "Cubic"
        runCurve(x, n, state,
                 [](float v, float*) { return curveAtan(32.0f * (v * v * v) + 0.0625f * v) * kTwoOverPi; });
        break;
    case 6: // "SoftClip"
        runCurve(x, n, state, [](float v, float*) {
            const float over = std::fabs(v) - 0.2f;
            const float b = pickFloat(over > 0.0f, over, 0.0f);
            const float c = curveExp(-(b * b) * (5.0f / 3.0f));
            const float e = pickFloat(v > 0.0f, 1.0f, -1.0f);
            return 1.75f * curveAtan(0.3f * ((1.0f - c) * e + (c + 0.5f) * v));
        });
        break;
    case 7: // "Crunch"
        runCurve(x, n, state, [](float v, float*) { return curveAtan(v) * (1.0f / 3.0f) + v; });
        break;
    case 8: // "Shaper"
        runCurve(x, n, state,
                 [](float v, float*) { return curveAtan(100.0f * (v - 0.3f)) + 1.5374763267948965f + v; });
        break;
    case 9: // "ValveSlight"
        runCurve(x, n, state, [](float v, float*) { return curveAtan(0.2f * v) * 5.0f; });
        break;
    case 10: // "ValveHalf"
        runCurve(x, n, state,
                 [](float v, float*) { return pickFloat(v >= 0.0f, v, curveAtan(0.2f * v) * 5.0f); });
        break;
    case 11: // "ValveClipback"
        runCurve(x, n, state, [](float v, float*) { return 0.7f * clipbackSin(1.4f * curveAtan(v)); });
        break;
    case 12: // "Tunnel"
        runCurve(x, n, state, [](float v, float* s) {
            float a = v - s[1] + s[0];
            s[1] = v;
            a = clampf(a, -1.0f, 1.0f);
            s[0] = 0.99f * a;
            return a;
        });
        break;
    case 13: // "TunnelSat"
        runCurve(x, n, state, [](float v, float* s) {
            float a = v - s[1] + s[0];
            s[1] = v;
            if (a > 0.5f) a = 0.5f + 0.3f * (a - 0.5f);
            if (a < -0.5f) a = 0.3f * a - 0.35f;
            s[0] = 0.99f * clampf(a, -0.5f, 0.5f);
            return a;
        });
        break;
    case 14: // "Compressor"
        runCurve(x, n, state, [](float v, float* s) {
            float a = v * s[4];
            s[4] = clampf(s[4] * (1.4f - std::fabs(a)), 0.1f, 1.0f);
            a = clampf(a, -1.0f, 1.0f);
            s[6] = 0.001f * a + 0.999f * s[6];
            return a - s[6];
        });
        break;
    case 15: // "BrightClip"
        runCurve(x, n, state, [](float v, float* s) {
            const float f = clampf(v, -0.9f, 0.9f) - v;
            const float g = f - s[1] + 0.5f * s[0];
            s[1] = f;
            s[0] = g;
            return 0.7f * g + v;
        });
        break;
    case 16: // "DI"
        runCurve(x, n, state, [](float v, float* s) {
            const float a = clampf(v * 0.0625f + s[4], -1.0f, 1.0f);
            s[4] = a;
            const float b = a - 0.93f * s[1];
            s[1] = a;
            s[6] = 0.002f * b + 0.999f * s[6];
            return 2.0f * b - s[6];
        });
        break;
    case 17: // "Spring"
        runCurve(x, n, state, [](float v, float* s) {
            const float a = s[4];
            float b = 0.9f * (v - a) - (0.5f * std::fabs(a) * a + 0.3f * a) + s[5];
            b = b / (4.0f * (b * b) + 1.0f);
            s[5] = 0.4f * b;
            s[4] = a + b;
            return a + b;
        });
        break;
    case 18: // "Hysteresys"
        runCurve(x, n, state, [](float v, float* s) {
            if (v >= 0.2f) s[0] = 1.0f;
            if (v <= -0.2f) s[0] = -1.0f;
            const float y = s[0] - s[6];
            s[6] = 0.002f * s[0] + 0.998f * s[6];
            return y;
        });
        break;
    default: // 19 "RealValve": recursions first, the arc tangent as its own pass, then the average
        runCurve(x, n, state, [](float v, float* s) {
            const float d = v - s[1];
            s[1] = v;
            s[5] = d;
            const float c = d + s[4];
            s[4] = 0.995f * c;
            s[6] = 0.002f * std::fabs(c) + 0.998f * s[6];
            return 0.995f * c + s[6];
        });
        runCurve(x, n, state, [](float v, float*) { return curveAtan(v); });
        runCurve(x, n, state, [](float valve, float* s) {
            s[2] = 0.001f * valve + 0.999f * s[2];
            return 0.5f * (valve - s[2]);
        });
        break;
    }
    guardDriveState(state);
}

// ---- Valve preamp ----

void ValvePreamp::init(int maxFrames) {
    (void)maxFrames;
    highPass.setFrequency(60.0f);
    dcBlock.setFrequency(20.0f);
    reset(sampleRate);
}

void ValvePreamp::reset(int rate) {
    sampleRate = rate > 0 ? rate : 44100;
    toneFilter.setSampleRate(sampleRate);
    highPass.setSampleRate(sampleRate);
    dcBlock.setSampleRate(sampleRate);
    highPass.setFrequency(highPassFreq);
    highPass.butterworthHighPass();
    dcBlock.setFrequency(20.0f);
    dcBlock.butterworthHighPass();
    toneFilter.clearState();
    highPass.clearState();
    dcBlock.clearState();
}

void ValvePreamp::process(const StereoBuffer& b, const ValveKnobs& k, const SlotTiming& t) {
    float* l = b.left.samples;
    float* r = b.right.samples;
    const int64_t n = b.left.frames;
    if (!l || n <= 0) return;

    // The top knob position (index 20) has no curve of its own: it runs "RealValve", the
    // curve its text names.
    driveType = std::clamp(k.driveType, 0, kDriveCurveCount - 1);
    highPassFreq = k.highpassHz;
    gainTarget = k.gain;
    volumeTarget = k.volume;
    tone = k.tone;
    if (t.startAtTargets) {
        gain = gainTarget;
        volume = volumeTarget;
    }

    auto preStage = [](float* x, int64_t count) {
        for (int64_t i = 0; i < count; ++i) {
            const float v = 3.0f * x[i];
            const float bent = curveAtan(v);
            x[i] = pickFloat(v >= 0.0f, v, bent);
        }
    };
    preStage(l, n);
    if (r) preStage(r, n);

    highPass.setFrequency(highPassFreq);
    highPass.butterworthHighPass();
    highPass.processStereo(b);
    highPass.flushDenormals();

    // Smoothed gains as locals: the samples could alias the members as far as the compiler knows.
    auto glide = [n, l, r](float& value, float goal, bool snap) {
        float v = value;
        for (int64_t i = 0; i < n; ++i) {
            v = 0.98f * v + 0.02f * goal;
            if (snap && v < 1e-7f) v = 0.0f;
            l[i] *= v;
            if (r) r[i] *= v;
        }
        value = v;
    };
    glide(gain, gainTarget, false);
    if (gain < 1e-7f) gain = 0.0f;

    applyDriveCurve(driveType, l, n, driveLeft);
    if (r) applyDriveCurve(driveType, r, n, driveRight);

    if (tone < 1.0f) {
        toneFilter.setFrequency(700.0f * std::exp(3.5f * tone));
        toneFilter.setResonance(10.0f);
        toneFilter.rbjLowPass();
        toneFilter.processStereo(b);
    }

    glide(volume, volumeTarget, true);

    dcBlock.processStereo(b);

    guardSection(highPass);
    guardSection(toneFilter);
    guardSection(dcBlock);
}

// ---- Band distortion ----

void BandDistortion::init(int maxFrames) {
    (void)maxFrames;
    workLeft.allocate(kChunk);
    workRight.allocate(kChunk);
}

void BandDistortion::process(const StereoBuffer& b, const BandDistKnobs& k, const SlotTiming& t) {
    float* l = b.left.samples;
    float* r = b.right.samples;
    float* wl = workLeft.data();
    float* wr = workRight.data();
    const int64_t n = b.left.frames;
    const int32_t sr = b.left.sampleRate;
    if (!l || !wl || !wr || n <= 0 || sr <= 0) return;

    depthTarget = k.depth;
    if (t.startAtTargets) depth = depthTarget;
    bandFreq = k.frequency;
    bandQ = k.q;
    const float drive = k.drive;
    for (StereoBiquad* f : {&pre, &post}) {
        f->setSampleRate(sr);
        f->setFrequency(bandFreq);
        f->setQ(bandQ);
        f->rbjBandPass();
    }
    const float invAtanDrive = 1.0f / curveAtan(drive);

    for (int64_t offset = 0; offset < n; offset += kChunk) {
        const int64_t m = std::min(kChunk, n - offset);
        float* inL = l + offset;
        float* inR = r ? r + offset : nullptr;
        std::copy(inL, inL + m, wl);
        if (inR) std::copy(inR, inR + m, wr);
        StereoBuffer work = b;
        work.left.samples = wl;
        work.left.frames = m;
        work.right.samples = inR ? wr : nullptr;
        work.right.frames = m;

        pre.processStereo(work);
        for (int64_t i = 0; i < m; ++i) wl[i] = curveAtan(drive * wl[i]) * invAtanDrive;
        if (inR) {
            for (int64_t i = 0; i < m; ++i) wr[i] = curveAtan(drive * wr[i]) * invAtanDrive;
        }
        post.processStereo(work);
        float d = depth;
        const float goal = depthTarget;
        for (int64_t i = 0; i < m; ++i) {
            wl[i] *= d;
            if (inR) wr[i] *= d;
            d = 0.995f * d + 0.005f * goal;
        }
        depth = d;
        for (int64_t i = 0; i < m; ++i) inL[i] += wl[i];
        if (inR) {
            for (int64_t i = 0; i < m; ++i) inR[i] += wr[i];
        }
    }
    // A depth gliding to 0 would otherwise stop on a denormal instead of silence.
    if (depth < 1e-20f) depth = 0.0f;
    guardSection(pre);
    guardSection(post);
}

// ---- Waveshaper ----

namespace {

// Runs `shape` (K -> shaped K) over one channel and mixes it with the dry input.
template <typename Shape> void shapeChannel(float* x, int64_t n, float gain, float mix, Shape shape) {
    const float dry = 1.0f - mix;
    for (int64_t i = 0; i < n; ++i) {
        const float v = x[i];
        x[i] = v * dry + shape(v * gain) * mix;
    }
}

template <typename Shape> void shapeStereo(const StereoBuffer& b, float gain, float mix, Shape shape) {
    shapeChannel(b.left.samples, b.left.frames, gain, mix, shape);
    if (b.right.samples) shapeChannel(b.right.samples, b.left.frames, gain, mix, shape);
}

} // namespace

void Waveshaper::process(const StereoBuffer& b, const WaveshaperKnobs& k, const SlotTiming& t) {
    (void)t;
    if (!b.left.samples || b.left.frames <= 0) return;
    type = k.type;
    gain = k.gain;
    param1 = k.param1;
    param2 = k.param2;
    mix = k.mix;
    const float p1 = param1;
    const float p2 = param2;

    // Types 1..6 mirror their rule for K <= 0 as -rule(-K). The rule's result keeps its own sign:
    // a positive K may well shape to a negative value (Sin past pi, Clip with a negative slope).
    auto odd = [&](auto rule) {
        shapeStereo(b, gain, mix, [=](float K) {
            const float side = pickFloat(K > 0.0f, 1.0f, -1.0f);
            return side * rule(side * K);
        });
    };
    switch (type) {
    case 1: { // "Clip"
        const float slope = 1.0f - 2.0f * p2;
        odd([=](float a) { return pickFloat(a > p1, slope * (a - p1) + p1, a); });
        break;
    }
    case 2: { // "Soft"
        const float m = 39.0f * (p2 * p2) + 0.01f;
        const float invM = 1.0f / m;
        odd([=](float a) { return pickFloat(a > p1, curveAtan((a - p1) * m) * invM + p1, a); });
        break;
    }
    case 3: { // "Shelf"
        const float u = p1 + 0.1f;
        const float offset = curveAtan(-30.0f * u);
        const float keep = 1.0f - p2;
        const float step = p2 * kInvPi;
        odd([=](float a) { return (curveAtan(30.0f * (a - u)) - offset) * step + keep * a; });
        break;
    }
    case 4: { // "Step"
        const float u = p1 + 0.1f;
        const float v = 25.0f * p2 + 5.0f;
        const float offset = curveAtan(-v * u);
        const float step = p2 * kInvPi;
        odd([=](float a) { return a - (curveAtan(v * (a - u)) - offset) * step; });
        break;
    }
    case 5: { // "Sin"
        const float c = 9.0f * p2 + 0.01f;
        const float invC = 1.0f / c;
        odd([=](float a) { return a > p1 ? std::sin((a - p1) * c) * invC + p1 : a; });
        break;
    }
    case 6: { // "Triangle": one fold of width 2 / M past p1, silence beyond
        const float m = 25.0f * (p2 * p2) + 1.0f;
        const float top = p1 + 2.0f / m;
        odd([=](float a) {
            return pickFloat(a >= p1 && a <= top, 1.0f - std::fabs(1.0f - (a - p1) * m), 0.0f);
        });
        break;
    }
    case 7: { // "Bits"
        const float d = 100.0f * (1.0f - p2) + 1.0f;
        const float invD = 1.0f / d;
        const float keep = 1.0f - p1;
        shapeStereo(b, gain, mix, [=](float K) { return std::trunc(d * K) * invD * p1 + keep * K; });
        break;
    }
    case 8: { // "Cos"
        const float keep = 1.0f - p1;
        shapeStereo(b, gain, mix, [=](float K) {
            if (std::fabs(10.0f * K * p2) > 1.0f) return keep * K + p1;
            return (0.5f - 0.5f * std::cos(31.415928f * K * p2)) * p1 + keep * K;
        });
        break;
    }
    default: // 0 "Linear"
        shapeStereo(b, gain, mix, [](float K) { return K; });
        break;
    }
}

} // namespace trvl
