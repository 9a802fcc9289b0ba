// Valve preamp, Band Distortion and Waveshaper: transfer curves sampled from slow ramps,
// the preamp's filters and polarity, and the band distortion's band, through a slot.
#include "core/effects/drive.h"
#include "tests/unit/modulation/effect_test_kit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace trvl {
namespace {

using fxtest::Knobs;
using fxtest::SlotRun;

constexpr int kValve = 7;
constexpr int kBandDist = 17;
constexpr int kWaveshaper = 30;

// -1.5 .. 1.5 in steps of 1e-4: probe x sits at index (x + 1.5) · 1e4.
std::vector<float> slowRamp() {
    std::vector<float> v(30001);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(-1.5 + static_cast<double>(i) * 1e-4);
    return v;
}

constexpr std::array<double, 9> kCurveProbes = {-1.5, -1.0, -0.5, -0.15, 0.0, 0.15, 0.5, 1.0, 1.5};

struct CurveCase {
    const char* name;
    std::array<double, 9> y; // output at kCurveProbes, state starting fresh at the ramp's start
};

// Each curve's per-sample rule evaluated along the same ramp in double precision. The
// stateful curves show what they do to a slow ramp: Tunnel and TunnelSat differentiate it,
// Hysteresys and RealValve settle back towards 0 after each change.
const CurveCase kCurves[kDriveCurveCount] = {
    {"Valve", {-1.25133, -1, -0.590334, -0.189573, 0, 0.189573, 0.590334, 1, 1.25133}},
    {"ValveSquare",
     {-0.0945987, 3.77796e-05, 0.000146663, 0.00132091, 0.00942279, 0.00981841, 0.00981841, 0.00981841,
      0.00981841}},
    {"Sigmoid", {0.905148, 0.761594, 0.462117, 0.148885, 0, -0.148885, -0.462117, -0.761594, -0.905148}},
    {"HalfDrive", {-0.393117, -0.314159, -0.185459, -0.059556, 0, 0.179495, 0.561224, 0.608463, 0.400713}},
    {"Extreme", {-0.625, -0.75, -0.875, -0.9625, 0, 0.9625, 0.875, 0.75, 0.625}},
    {"Cubic", {-0.994111, -0.980151, -0.845203, -0.0743829, 0, 0.0743829, 0.845203, 0.980151, 0.994111}},
    {"SoftClip", {-0.858294, -0.739994, -0.421943, -0.117946, 0, 0.117946, 0.421943, 0.739994, 0.858294}},
    {"Crunch", {-1.8276, -1.2618, -0.654549, -0.19963, 0, 0.19963, 0.654549, 1.2618, 1.8276}},
    {"Shaper", {-1.52776, -1.02563, -0.520821, -0.161101, 9.95878e-07, 0.183248, 3.55831, 4.09399, 4.59994}},
    {"ValveSlight", {-1.45728, -0.986978, -0.498343, -0.149955, 0, 0.149955, 0.498343, 0.986978, 1.45728}},
    {"ValveHalf", {-1.45728, -0.986978, -0.498343, -0.149955, 0, 0.15, 0.5, 1, 1.5}},
    {"ValveClipback",
     {-0.686749, -0.623705, -0.423132, -0.144858, 0, 0.144858, 0.423132, 0.623705, 0.686749}},
    {"Tunnel", {-1, 0.01, 0.01, 0.00999999, 0.01, 0.01, 0.01, 0.01, 0.01}},
    {"TunnelSat", {-0.8, 0.01, 0.01, 0.00999999, 0.01, 0.01, 0.01, 0.01, 0.01}},
    {"Compressor",
     {-0.999, -0.00268, 1.14668e-05, 0.0916925, 0.09807, 0.099492, 0.0367821, 0.000234556, -3.53353e-06}},
    {"BrightClip", {-1.08, -1.00014, -0.5, -0.15, 0, 0.15, 0.5, 0.99986, 1.49986}},
    {"DI",
     {1.81069, -0.000946533, -6.36175e-06, -1.91772e-07, -4.27581e-08, 0.106739, 0.0032176, 2.16258e-05,
      1.4535e-07}},
    {"Spring",
     {0.920178, -0.599967, -0.32967, -0.107632, 3.74979e-05, 0.107707, 0.329742, 0.600033, 0.83473}},
    {"Hysteresys", {-1, -4.49476e-05, 0, 0, 0, 0, 0.00492781, 2.21493e-07, 0}},
    {"RealValve", {-0.230191, 0.00013779, 8.89714e-07, 0, 0, 0, 0, 0, 0}},
};

TEST(DriveCurves, EveryCurveFollowsItsRuleAlongASlowRamp) {
    for (int c = 0; c < kDriveCurveCount; ++c) {
        SCOPED_TRACE(kCurves[c].name);
        auto x = slowRamp();
        DriveState state;
        applyDriveCurve(c, x.data(), static_cast<int64_t>(x.size()), state);
        for (size_t p = 0; p < kCurveProbes.size(); ++p) {
            const size_t i = static_cast<size_t>(std::lround((kCurveProbes[p] + 1.5) * 1e4));
            const double want = kCurves[c].y[p];
            EXPECT_NEAR(x[i], want, 1e-4 + 1e-4 * std::fabs(want)) << "at x = " << kCurveProbes[p];
        }
    }
}

// The curves' own arc tangent and exponential: within 3 and 1 ulp of the exact values
// (relative 4e-7 and 2.4e-7), limits and odd symmetry kept.
TEST(DriveCurves, ArcTangentAndExponentialAreWithinAFewUlp) {
    double worstAtan = 0.0;
    for (double m = -30.0; m <= 30.0; m += 0.0003) {
        for (const double sign : {-1.0, 1.0}) {
            const float x = static_cast<float>(sign * std::pow(10.0, m));
            const double exact = std::atan(static_cast<double>(x));
            worstAtan = std::max(worstAtan, std::fabs((curveAtan(x) - exact) / exact));
            ASSERT_EQ(curveAtan(-x), -curveAtan(x));
        }
    }
    EXPECT_LT(worstAtan, 4e-7);
    EXPECT_EQ(curveAtan(0.0f), 0.0f);
    EXPECT_NEAR(curveAtan(std::numeric_limits<float>::infinity()), std::numbers::pi / 2, 1e-7);
    EXPECT_TRUE(std::isnan(curveAtan(std::numeric_limits<float>::quiet_NaN())));

    double worstExp = 0.0;
    for (double x = -87.0; x <= 88.0; x += 0.00037) {
        const float f = static_cast<float>(x);
        const double exact = std::exp(static_cast<double>(f));
        worstExp = std::max(worstExp, std::fabs((curveExp(f) - exact) / exact));
    }
    EXPECT_LT(worstExp, 2.4e-7);
    // Beyond the range the exponent is clamped: tiny but positive, huge but finite.
    EXPECT_GT(curveExp(-1000.0f), 0.0f);
    EXPECT_LT(curveExp(-1000.0f), 1e-37f);
    EXPECT_TRUE(std::isfinite(curveExp(1000.0f)));
    EXPECT_TRUE(std::isfinite(curveExp(std::numeric_limits<float>::quiet_NaN())));
}

// Any input crossing ±0.2 becomes a square wave of ±1, less its slow average.
TEST(DriveCurves, HysteresysTurnsCrossingsOfPointTwoIntoASquareWave) {
    const int rate = 48000;
    const auto in = fxtest::sine(48000, 1000.0, 0.5, rate);
    auto y = in;
    DriveState state;
    applyDriveCurve(18, y.data(), static_cast<int64_t>(y.size()), state);
    float expected = 0.0f;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] >= 0.2f) expected = 1.0f;
        if (in[i] <= -0.2f) expected = -1.0f;
        if (i < 4800) continue; // the average of a symmetric square settles near 0
        ASSERT_NEAR(y[i], expected, 0.05) << i;
    }
}

// ---- Valve preamp ----

// The top knob position has no curve of its own: it runs "RealValve", which its text names.
TEST(ValvePreamp, DriveTypeTwentyRunsRealValve) {
    auto run = [](float typeKnob) {
        SlotRun s(kValve, 48000, {0.6f, typeKnob, 0.8f, 0.2f, 0.5f});
        return s.run(fxtest::noise(20000, 0.5f, 3));
    };
    const auto top = run(1.0f);        // index 20
    const auto realValve = run(0.95f); // index 19
    const auto hysteresys = run(0.9f); // index 18
    EXPECT_EQ(top, realValve);
    EXPECT_NE(top, hysteresys);
}

// Sigmoid is −tanh: the preamp's output is turned upside down against the other curves.
TEST(ValvePreamp, SigmoidInvertsThePolarity) {
    struct Case {
        float typeKnob;
        const char* name;
        double sign;
    };
    for (const Case c :
         {Case{0.0f, "Valve", 1.0}, Case{0.1f, "Sigmoid", -1.0}, Case{0.15f, "HalfDrive", 1.0}}) {
        SCOPED_TRACE(c.name);
        const auto in = fxtest::sine(24000, 200.0, 0.3, 48000);
        SlotRun s(kValve, 48000, {0.2f, c.typeKnob, 0.8f, 0.0f, 1.0f});
        const auto out = s.run(in);
        double corr = 0.0, energy = 0.0;
        for (size_t i = 4800; i < in.size(); ++i) {
            corr += static_cast<double>(in[i]) * out[i];
            energy += static_cast<double>(in[i]) * in[i];
        }
        EXPECT_GT(c.sign * corr / energy, 0.5);
    }
}

// |H| of the cookbook low-pass at f0 with Q, evaluated on the unit circle.
double lowPassMagnitude(double f, double f0, double q, int rate) {
    const double w0 = 2.0 * std::numbers::pi * f0 / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    const std::complex<double> num = (1.0 - c) / 2.0 + (1.0 - c) * z + (1.0 - c) / 2.0 * z * z;
    const std::complex<double> den = (1.0 + alpha) - 2.0 * c * z + (1.0 - alpha) * z * z;
    return std::abs(num / den);
}

// Tone at 1 skips the low-pass; at 0 it is a low-pass at 700 Hz with Q 1.25. Small sines
// keep the chain linear, so the ratio of the two outputs is that low-pass alone.
TEST(ValvePreamp, ToneAtZeroIsALowPassAt700HzAndAtOneNoLowPass) {
    const int rate = 48000;
    for (const double f : {100.0, 400.0, 700.0, 1500.0, 5000.0, 12000.0}) {
        SCOPED_TRACE(f);
        const size_t n = 48000;
        const auto in = fxtest::sine(n, f, 0.001, rate);
        SlotRun dark(kValve, rate, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
        SlotRun open(kValve, rate, {0.0f, 0.0f, 1.0f, 0.0f, 1.0f});
        const auto a = dark.run(in);
        const auto b = open.run(in);
        const double ratio =
            fxtest::amplitudeAt(a, n / 2, n / 2, f, rate) / fxtest::amplitudeAt(b, n / 2, n / 2, f, rate);
        EXPECT_NEAR(ratio, lowPassMagnitude(f, 700.0, 1.25, rate),
                    0.01 * lowPassMagnitude(f, 700.0, 1.25, rate));
    }
}

// Volume 0 settles on exact zeros, filters included.
TEST(ValvePreamp, VolumeZeroGivesExactSilence) {
    SlotRun s(kValve, 44100, {1.0f, 0.5f, 0.0f, 0.5f, 0.5f});
    const auto y = s.run(fxtest::noise(44100, 0.8f, 5));
    for (size_t i = 22050; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f) << i;
}

// ---- Band distortion ----

// Only the band is distorted and added: a sine at the band's centre gains a strong
// distorted copy, one two octaves above almost none.
TEST(BandDistortion, AddsADistortedCopyOfTheBandOnly) {
    const int rate = 48000;
    const float freqKnob = 0.5571f; // 20 · e^(7 · 0.5571) ≈ 988 Hz
    auto added = [&](double f) {
        const auto in = fxtest::sine(24000, f, 0.1, rate);
        SlotRun s(kBandDist, rate, {1.0f, freqKnob, 0.0f, 0.5f, 0.0f});
        const auto out = s.run(in);
        std::vector<float> diff(in.size());
        for (size_t i = 0; i < in.size(); ++i) diff[i] = out[i] - in[i];
        return fxtest::rms(diff.data() + 12000, 12000);
    };
    const double centre = added(988.0);
    EXPECT_GT(centre, 0.05);
    EXPECT_LT(added(3952.0), 0.1 * centre);
    EXPECT_LT(added(247.0), 0.1 * centre);
}

// With depth 0 the output becomes the input exactly once the smoothed depth has decayed.
TEST(BandDistortion, DepthZeroDecaysToTheInput) {
    SlotRun s(kBandDist, 44100, {1.0f, 0.5f, 0.5f, 1.0f, 0.0f});
    auto warm = fxtest::noise(22050, 0.5f, 1);
    const auto dry = warm;
    s.process(warm);
    EXPECT_NE(warm, dry);
    s.setKnobs({0.0f, 0.5f, 0.5f, 1.0f, 0.0f});
    const auto in = fxtest::noise(44100, 0.5f, 2);
    const auto out = s.run(in);
    for (size_t i = 22050; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
}

// ---- Waveshaper ----

constexpr std::array<double, 10> kShapeProbes = {-1.2, -0.8, -0.35, -0.1, -0.02, 0.02, 0.1, 0.35, 0.8, 1.2};

struct ShapeCase {
    const char* name;
    std::array<double, 10> y; // p1 = 0.3, p2 = 0.4, gain 1, only the shaped signal
};

const ShapeCase kShapes[9] = {
    {"Linear", {-1.2, -0.8, -0.35, -0.1, -0.02, 0.02, 0.1, 0.35, 0.8, 1.2}},
    {"Clip", {-0.48, -0.4, -0.31, -0.1, -0.02, 0.02, 0.1, 0.31, 0.4, 0.48}},
    {"Soft", {-0.523177, -0.501775, -0.348462, -0.1, -0.02, 0.02, 0.1, 0.348462, 0.501775, 0.523177}},
    {"Shelf",
     {-1.10411, -0.858828, -0.274281, -0.0635034, -0.0125544, 0.0125544, 0.0635034, 0.274281, 0.858828,
      1.10411}},
    {"Step",
     {-0.831613, -0.442055, -0.252961, -0.0931856, -0.0189149, 0.0189149, 0.0931856, 0.252961, 0.442055,
      0.831613}},
    {"Sin", {-0.270304, -0.569446, -0.349729, -0.1, -0.02, 0.02, 0.1, 0.349729, 0.569446, 0.270304}},
    {"Triangle", {0, 0, -0.25, 0, 0, 0, 0, 0.25, 0, 0}},
    {"Bits",
     {-1.19902, -0.796066, -0.348279, -0.0995082, -0.018918, 0.018918, 0.0995082, 0.348279, 0.796066,
      1.19902}},
    {"Cos", {-0.54, -0.26, 0.055, 0.0336475, -0.00928747, 0.0187125, 0.173647, 0.545, 0.86, 1.14}},
};

// Mix knob 0.5 gives mix 1: the output is the shaped signal alone, sampled along a ramp.
TEST(Waveshaper, EveryTypeShapesPositiveAndMirroredNegativeInput) {
    for (int type = 0; type < 9; ++type) {
        SCOPED_TRACE(kShapes[type].name);
        SlotRun s(kWaveshaper, 44100, {0.0f, static_cast<float>(type) / 8.0f, 0.3f, 0.4f, 0.5f});
        const auto y = s.run(slowRamp());
        for (size_t p = 0; p < kShapeProbes.size(); ++p) {
            const size_t i = static_cast<size_t>(std::lround((kShapeProbes[p] + 1.5) * 1e4));
            EXPECT_NEAR(y[i], kShapes[type].y[p], 1e-5) << "at x = " << kShapeProbes[p];
        }
    }
}

TEST(Waveshaper, MixZeroPassesTheInputUnchanged) {
    for (int type = 0; type < 9; ++type) {
        SCOPED_TRACE(kShapes[type].name);
        SlotRun s(kWaveshaper, 44100, {1.0f, static_cast<float>(type) / 8.0f, 0.6f, 0.7f, 0.0f});
        const auto in = fxtest::noise(4096, 1.0f, 9);
        EXPECT_EQ(s.run(in), in);
    }
}

// Triangle with Param2 = 0: M = 1, so inputs from p1 to p1 + 2 fold into one triangle
// (peak 1 at p1 + 1) and larger inputs give 0; negative inputs mirror it.
TEST(Waveshaper, TriangleFoldsOneTriangleOfWidthTwo) {
    std::vector<float> x(60001);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(-3.0 + static_cast<double>(i) * 1e-4);
    SlotRun s(kWaveshaper, 44100, {0.0f, 0.75f, 0.25f, 0.0f, 0.5f});
    const auto y = s.run(x);
    auto at = [&](double v) { return y[static_cast<size_t>(std::lround((v + 3.0) * 1e4))]; };
    struct Point {
        double x, y;
    };
    for (const Point p : {Point{0.1, 0.0}, Point{0.25, 0.0}, Point{0.75, 0.5}, Point{1.25, 1.0},
                          Point{1.75, 0.5}, Point{2.2, 0.05}, Point{2.3, 0.0}, Point{2.9, 0.0},
                          Point{-1.25, -1.0}, Point{-0.75, -0.5}, Point{-2.5, 0.0}}) {
        EXPECT_NEAR(at(p.x), p.y, 1e-4) << "at x = " << p.x;
    }
}

// Each rule as written, both sides, in double. Only the Bits step is taken in single precision,
// as the effect takes it, so a sample on a step edge falls on the same side.
double shapeRule(int type, float k, float p1f, float p2f) {
    const double K = k, p1 = p1f, p2 = p2f, pi = std::numbers::pi;
    const bool pos = K > 0.0;
    switch (type) {
    case 1:
        if (pos) return K > p1 ? (1 - 2 * p2) * (K - p1) + p1 : K;
        return K < -p1 ? (1 - 2 * p2) * (K + p1) - p1 : K;
    case 2: {
        const double m = 39 * p2 * p2 + 0.01;
        if (pos) return K > p1 ? std::atan((K - p1) * m) / m + p1 : K;
        return K < -p1 ? std::atan((K + p1) * m) / m - p1 : K;
    }
    case 3: {
        const double u = p1 + 0.1;
        if (pos) return p2 * (std::atan(30 * (K - u)) - std::atan(-30 * u)) / pi + (1 - p2) * K;
        return (1 - p2) * K - p2 * (std::atan(30 * (-K - u)) - std::atan(-30 * u)) / pi;
    }
    case 4: {
        const double u = p1 + 0.1, v = 25 * p2 + 5;
        if (pos) return K - p2 * (std::atan(v * (K - u)) - std::atan(-v * u)) / pi;
        return K + p2 * (std::atan(v * (-K - u)) - std::atan(-v * u)) / pi;
    }
    case 5: {
        const double c = 9 * p2 + 0.01;
        if (pos) return K > p1 ? std::sin((K - p1) * c) / c + p1 : K;
        return K < -p1 ? std::sin((K + p1) * c) / c - p1 : K;
    }
    case 6: {
        const double m = 25 * p2 * p2 + 1;
        if (pos) return p1 <= K && K <= p1 + 2 / m ? 1 - std::fabs(1 - (K - p1) * m) : 0.0;
        return -p1 - 2 / m <= K && K <= -p1 ? std::fabs(1 - (-K - p1) * m) - 1 : 0.0;
    }
    case 7: {
        const float d = 100.0f * (1.0f - p2f) + 1.0f;
        return std::trunc(d * k) / d * p1 + (1 - p1) * K;
    }
    case 8:
        if (std::fabs(10 * K * p2) > 1) return (1 - p1) * K + p1;
        return (0.5 - 0.5 * std::cos(31.415928 * K * p2)) * p1 + (1 - p1) * K;
    default:
        return K;
    }
}

// Full gain (16) over -1..1 takes K to ±16, past every rule's far side: Sin beyond pi, Clip
// with a negative slope, Step and Triangle where a positive K shapes below zero.
TEST(Waveshaper, EveryTypeFollowsItsRuleOnBothSidesOverTheWholeRange) {
    std::vector<float> x(20001);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(-1.0 + static_cast<double>(i) * 1e-4);
    for (int type = 0; type < 9; ++type)
        for (const float p1 : {0.0f, 0.3f, 0.8f})
            for (const float p2 : {0.0f, 0.4f, 0.7f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << kShapes[type].name << " p1 " << p1 << " p2 " << p2);
                SlotRun s(kWaveshaper, 44100, {1.0f, static_cast<float>(type) / 8.0f, p1, p2, 0.5f});
                const auto y = s.run(x);
                int wrong = 0;
                for (size_t i = 0; i < x.size() && wrong < 5; ++i) {
                    const float k = x[i] * 16.0f;
                    const double want = shapeRule(type, k, p1, p2);
                    if (std::fabs(y[i] - want) > 2e-5 * std::max(1.0, std::fabs(want))) {
                        ADD_FAILURE() << "K = " << k << ": " << y[i] << " instead of " << want;
                        ++wrong;
                    }
                }
            }
}

// ---- Robustness ----

TEST(DriveEffects, SurviveHostileInputKnobJumpsAndEveryRate) {
    fxtest::expectRobust(kValve, {0.7f, 0.5f, 0.8f, 0.3f, 0.6f});
    fxtest::expectRobust(kValve, {0.7f, 0.85f, 0.8f, 0.3f, 0.6f}); // Spring, a curve with feedback
    fxtest::expectRobust(kBandDist, {0.8f, 0.5f, 0.5f, 0.8f, 0.0f});
    fxtest::expectRobust(kWaveshaper, {0.5f, 0.5f, 0.3f, 0.6f, 0.7f});
}

} // namespace
} // namespace trvl
