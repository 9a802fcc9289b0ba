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

// Both channels in one loop, each with its own memory.
template <typename Curve>
void runCurvePair(float* l, float* r, int64_t n, DriveState& left, DriveState& right, Curve curve) {
    float a[7], b[7];
    for (int j = 0; j < 7; ++j) {
        a[j] = left.s[j];
        b[j] = right.s[j];
    }
    for (int64_t i = 0; i < n; ++i) {
        l[i] = curve(l[i], a);
        r[i] = curve(r[i], b);
    }
    for (int j = 0; j < 7; ++j) {
        left.s[j] = a[j];
        right.s[j] = b[j];
    }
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

// Calls run(stateful, rule) with each per-sample rule of the curve in turn (curves 1 and 19
// take three passes); stateful tells whether the rule reads or writes the drive state.
template <typename Run> void forEachPass(int curve, Run run) {
    switch (curve < 0 ? 0 : (curve >= kDriveCurveCount ? kDriveCurveCount - 1 : curve)) {
    case 0: // "Valve"
        run(false, [](float v, float*) { return curveAtan(v) * kFourOverPi; });
        break;
    case 1: // "ValveSquare": the arc tangents run as separate passes around the one-pole
        run(false, [](float v, float*) {
            const float bent = curveAtan(16.0f * v) * 0.0625f;
            return pickFloat(v >= 0.0f, v, bent);
        });
        run(true, [](float b, float* s) {
            s[1] = 0.01f * b + 0.99f * s[1];
            return b - s[1];
        });
        run(false, [](float d, float*) {
            const float folded = pickFloat(d > 0.0f, curveAtan(16.0f * d) * 0.0625f, d);
            return 4.0f * curveAtan(folded * 0.25f);
        });
        break;
    case 2: // "Sigmoid": -tanh(v)
        run(false, [](float v, float*) { return 2.0f / (curveExp(2.0f * v) + 1.0f) - 1.0f; });
        break;
    case 3: // "HalfDrive"
        run(false, [](float v, float*) {
            const float y = 0.4f * curveAtan(v);
            const float v2 = v * v;
            return pickFloat(v > 0.0f, y + 0.8f * v * curveExp(-(v2 * v2)), y);
        });
        break;
    case 4: // "Extreme"
        run(false, [](float v, float*) {
            const float b = pickFloat(std::fabs(v) >= 0.02f, v, 0.0f);
            return clampf(clampf(10.0f * b, -1.0f, 1.0f) - 0.25f * v, -1.0f, 1.0f);
        });
        break;
    case 5: // "Cubic"
        run(false, [](float v, float*) { return curveAtan(32.0f * (v * v * v) + 0.0625f * v) * kTwoOverPi; });
        break;
    case 6: // "SoftClip"
        run(false, [](float v, float*) {
            const float over = std::fabs(v) - 0.2f;
            const float b = pickFloat(over > 0.0f, over, 0.0f);
            const float c = curveExp(-(b * b) * (5.0f / 3.0f));
            const float e = pickFloat(v > 0.0f, 1.0f, -1.0f);
            return 1.75f * curveAtan(0.3f * ((1.0f - c) * e + (c + 0.5f) * v));
        });
        break;
    case 7: // "Crunch"
        run(false, [](float v, float*) { return curveAtan(v) * (1.0f / 3.0f) + v; });
        break;
    case 8: // "Shaper"
        run(false, [](float v, float*) { return curveAtan(100.0f * (v - 0.3f)) + 1.5374763267948965f + v; });
        break;
    case 9: // "ValveSlight"
        run(false, [](float v, float*) { return curveAtan(0.2f * v) * 5.0f; });
        break;
    case 10: // "ValveHalf"
        run(false, [](float v, float*) { return pickFloat(v >= 0.0f, v, curveAtan(0.2f * v) * 5.0f); });
        break;
    case 11: // "ValveClipback"
        run(false, [](float v, float*) { return 0.7f * clipbackSin(1.4f * curveAtan(v)); });
        break;
    case 12: // "Tunnel"
        run(true, [](float v, float* s) {
            float a = v - s[1] + s[0];
            s[1] = v;
            a = clampf(a, -1.0f, 1.0f);
            s[0] = 0.99f * a;
            return a;
        });
        break;
    case 13: // "TunnelSat"
        run(true, [](float v, float* s) {
            float a = v - s[1] + s[0];
            s[1] = v;
            if (a > 0.5f) a = 0.5f + 0.3f * (a - 0.5f);
            if (a < -0.5f) a = 0.3f * a - 0.35f;
            s[0] = 0.99f * clampf(a, -0.5f, 0.5f);
            return a;
        });
        break;
    case 14: // "Compressor"
        run(true, [](float v, float* s) {
            float a = v * s[4];
            s[4] = clampf(s[4] * (1.4f - std::fabs(a)), 0.1f, 1.0f);
            a = clampf(a, -1.0f, 1.0f);
            s[6] = 0.001f * a + 0.999f * s[6];
            return a - s[6];
        });
        break;
    case 15: // "BrightClip"
        run(true, [](float v, float* s) {
            const float f = clampf(v, -0.9f, 0.9f) - v;
            const float g = f - s[1] + 0.5f * s[0];
            s[1] = f;
            s[0] = g;
            return 0.7f * g + v;
        });
        break;
    case 16: // "DI"
        run(true, [](float v, float* s) {
            const float a = clampf(v * 0.0625f + s[4], -1.0f, 1.0f);
            s[4] = a;
            const float b = a - 0.93f * s[1];
            s[1] = a;
            s[6] = 0.002f * b + 0.999f * s[6];
            return 2.0f * b - s[6];
        });
        break;
    case 17: // "Spring"
        run(true, [](float v, float* s) {
            const float a = s[4];
            float b = 0.9f * (v - a) - (0.5f * std::fabs(a) * a + 0.3f * a) + s[5];
            b = b / (4.0f * (b * b) + 1.0f);
            s[5] = 0.4f * b;
            s[4] = a + b;
            return a + b;
        });
        break;
    case 18: // "Hysteresys"
        run(true, [](float v, float* s) {
            if (v >= 0.2f) s[0] = 1.0f;
            if (v <= -0.2f) s[0] = -1.0f;
            const float y = s[0] - s[6];
            s[6] = 0.002f * s[0] + 0.998f * s[6];
            return y;
        });
        break;
    default: // 19 "RealValve": recursions first, the arc tangent as its own pass, then the average
        run(true, [](float v, float* s) {
            const float d = v - s[1];
            s[1] = v;
            s[5] = d;
            const float c = d + s[4];
            s[4] = 0.995f * c;
            s[6] = 0.002f * std::fabs(c) + 0.998f * s[6];
            return 0.995f * c + s[6];
        });
        run(false, [](float v, float*) { return curveAtan(v); });
        run(true, [](float valve, float* s) {
            s[2] = 0.001f * valve + 0.999f * s[2];
            return 0.5f * (valve - s[2]);
        });
        break;
    }
}

void applyDriveCurve(int curve, float* x, int64_t n, DriveState& state) {
    forEachPass(curve, [&](bool, auto rule) { runCurve(x, n, state, rule); });
    guardDriveState(state);
}

void applyDriveCurve(int curve, float* l, float* r, int64_t n, DriveState& left, DriveState& right) {
    if (!r) {
        applyDriveCurve(curve, l, n, left);
        return;
    }
    // A rule with memory is one dependency chain per sample and channel: the two channels' chains
    // run side by side in one loop. Rules without memory vectorize channel by channel.
    forEachPass(curve, [&](bool stateful, auto rule) {
        if (stateful) {
            runCurvePair(l, r, n, left, right, rule);
        } else {
            runCurve(l, n, left, rule);
            runCurve(r, n, right, rule);
        }
    });
    guardDriveState(left);
    guardDriveState(right);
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

namespace {

// One section of a StereoBiquad with both channels' histories in locals for a loop: left() and
// right() compute what processStereo computes for one sample of a single-stage section.
struct SectionPair {
    float b0, b1, b2, a1, a2;
    float lx1, lx2, ly1, ly2, rx1, rx2, ry1, ry2;

    explicit SectionPair(StereoBiquad& f) {
        f.syncRight();
        const BiquadSection& l = f.left;
        const BiquadSection& r = f.right;
        b0 = l.b0, b1 = l.b1, b2 = l.b2, a1 = l.a1, a2 = l.a2;
        lx1 = l.xState[0], lx2 = l.xState[1], ly1 = l.yState[0], ly2 = l.yState[1];
        rx1 = r.xState[0], rx2 = r.xState[1], ry1 = r.yState[0], ry2 = r.yState[1];
    }
    float left(float x) {
        const float y = b0 * x + b1 * lx1 + b2 * lx2 - a1 * ly1 - a2 * ly2;
        lx2 = lx1, lx1 = x, ly2 = ly1, ly1 = y;
        return y;
    }
    float right(float x) {
        const float y = b0 * x + b1 * rx1 + b2 * rx2 - a1 * ry1 - a2 * ry2;
        rx2 = rx1, rx1 = x, ry2 = ry1, ry1 = y;
        return y;
    }
    void store(StereoBiquad& f, bool withRight) const {
        f.left.xState[0] = lx1, f.left.xState[1] = lx2, f.left.yState[0] = ly1, f.left.yState[1] = ly2;
        if (withRight)
            f.right.xState[0] = rx1, f.right.xState[1] = rx2, f.right.yState[0] = ry1,
            f.right.yState[1] = ry2;
    }
};

// The same sections with both channels side by side in vector lanes (left in lane 0, right in
// lane 1): each lane computes what left() and right() compute, with half the instructions and
// the histories in registers.
using Lanes = float __attribute__((vector_size(16)));

struct SectionLanes {
    Lanes b0, b1, b2, a1, a2;
    Lanes x1, x2, y1, y2;

    explicit SectionLanes(const SectionPair& p)
        : b0{p.b0, p.b0, p.b0, p.b0}, b1{p.b1, p.b1, p.b1, p.b1}, b2{p.b2, p.b2, p.b2, p.b2},
          a1{p.a1, p.a1, p.a1, p.a1}, a2{p.a2, p.a2, p.a2, p.a2}, x1{p.lx1, p.rx1, 0.0f, 0.0f},
          x2{p.lx2, p.rx2, 0.0f, 0.0f}, y1{p.ly1, p.ry1, 0.0f, 0.0f}, y2{p.ly2, p.ry2, 0.0f, 0.0f} {}
    Lanes step(Lanes x) {
        const Lanes y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
    void storeTo(SectionPair& p) const {
        p.lx1 = x1[0], p.lx2 = x2[0], p.ly1 = y1[0], p.ly2 = y2[0];
        p.rx1 = x1[1], p.rx2 = x2[1], p.ry1 = y1[1], p.ry2 = y2[1];
    }
};

// highPass, then the input gain (gliding per sample), as their separate passes compute them.
template <bool kStereo>
float highPassAndGain(float* l, float* r, int64_t n, SectionPair& hp, float g, float goal) {
    if constexpr (kStereo) {
        SectionLanes h(hp);
        for (int64_t i = 0; i < n; ++i) {
            const Lanes y = h.step(Lanes{l[i], r[i], 0.0f, 0.0f});
            g = 0.98f * g + 0.02f * goal;
            const Lanes out = y * g;
            l[i] = out[0];
            r[i] = out[1];
        }
        h.storeTo(hp);
    } else {
        for (int64_t i = 0; i < n; ++i) {
            const float yl = hp.left(l[i]);
            g = 0.98f * g + 0.02f * goal;
            l[i] = yl * g;
        }
    }
    return g;
}

// The tone filter (when on), the output volume (gliding, stopping at 0 below 1e-7), dcBlock.
template <bool kStereo, bool kToned>
float toneVolumeAndDc(float* l, float* r, int64_t n, SectionPair& tn, SectionPair& dc, float v, float goal) {
    if constexpr (kStereo) {
        SectionLanes t(tn), d(dc);
        for (int64_t i = 0; i < n; ++i) {
            Lanes y = {l[i], r[i], 0.0f, 0.0f};
            if constexpr (kToned) y = t.step(y);
            v = 0.98f * v + 0.02f * goal;
            if (v < 1e-7f) v = 0.0f;
            const Lanes out = d.step(y * v);
            l[i] = out[0];
            r[i] = out[1];
        }
        if constexpr (kToned) t.storeTo(tn);
        d.storeTo(dc);
    } else {
        for (int64_t i = 0; i < n; ++i) {
            float yl = l[i];
            if constexpr (kToned) yl = tn.left(yl);
            v = 0.98f * v + 0.02f * goal;
            if (v < 1e-7f) v = 0.0f;
            l[i] = dc.left(yl * v);
        }
    }
    return v;
}

} // namespace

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
    const bool toned = tone < 1.0f;
    if (toned) {
        toneFilter.setFrequency(700.0f * std::exp(3.5f * tone));
        toneFilter.setResonance(10.0f);
        toneFilter.rbjLowPass();
    }
    const bool single = highPass.left.activeStages() == 1 && toneFilter.left.activeStages() == 1 &&
                        dcBlock.left.activeStages() == 1;
    if (single) {
        // The stages around the curve run sample by sample in two loops, so that the filters'
        // and the smoothers' dependency chains overlap; each computes what its own pass would.
        SectionPair hp(highPass);
        gain = r ? highPassAndGain<true>(l, r, n, hp, gain, gainTarget)
                 : highPassAndGain<false>(l, r, n, hp, gain, gainTarget);
        hp.store(highPass, r != nullptr);
        highPass.flushDenormals();
    } else {
        highPass.processStereo(b);
        highPass.flushDenormals();
        glide(b, gain, gainTarget, false);
    }
    if (gain < 1e-7f) gain = 0.0f;

    applyDriveCurve(driveType, l, r, n, driveLeft, driveRight);

    if (single) {
        SectionPair tn(toneFilter), dc(dcBlock);
        if (r) {
            volume = toned ? toneVolumeAndDc<true, true>(l, r, n, tn, dc, volume, volumeTarget)
                           : toneVolumeAndDc<true, false>(l, r, n, tn, dc, volume, volumeTarget);
        } else {
            volume = toned ? toneVolumeAndDc<false, true>(l, r, n, tn, dc, volume, volumeTarget)
                           : toneVolumeAndDc<false, false>(l, r, n, tn, dc, volume, volumeTarget);
        }
        if (toned) tn.store(toneFilter, r != nullptr);
        dc.store(dcBlock, r != nullptr);
    } else {
        if (toned) toneFilter.processStereo(b);
        glide(b, volume, volumeTarget, true);
        dcBlock.processStereo(b);
    }

    guardSection(highPass);
    guardSection(toneFilter);
    guardSection(dcBlock);
}

void ValvePreamp::glide(const StereoBuffer& b, float& value, float goal, bool snap) {
    // A local: the samples could alias the member as far as the compiler knows.
    float* l = b.left.samples;
    float* r = b.right.samples;
    float v = value;
    for (int64_t i = 0; i < b.left.frames; ++i) {
        v = 0.98f * v + 0.02f * goal;
        if (snap && v < 1e-7f) v = 0.0f;
        l[i] *= v;
        if (r) r[i] *= v;
    }
    value = v;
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
