// Limiter, Gate and Compressor through a slot: static level curves measured from stepped
// sine bursts, the gate's opening and closing times, and the edge settings.
#include "tests/unit/modulation/effect_test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace trvl {
namespace {

using fxtest::Knobs;
using fxtest::SlotRun;

constexpr int kLimiter = 11;
constexpr int kGate = 21;
constexpr int kCompressor = 29;
constexpr int kRate = 48000;

double peakDb(const std::vector<float>& x, size_t from) {
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
    return 20.0 * std::log10(peak);
}

// Input and output peak levels (dB) of a 0.3 s sine burst through a fresh slot, read over
// its last 0.1 s. 0.2 s of silence first let the smoothed gains reach their knobs.
std::pair<double, double> burst(int type, const Knobs& knobs, double levelDb) {
    const size_t n = static_cast<size_t>(0.3 * kRate);
    const auto in = fxtest::sine(n, 3000.0, std::pow(10.0, levelDb / 20.0), kRate);
    SlotRun s(type, kRate, knobs);
    s.run(std::vector<float>(static_cast<size_t>(0.2 * kRate), 0.0f));
    return {peakDb(in, n * 2 / 3), peakDb(s.run(in), n * 2 / 3)};
}

// ---- Limiter ----

// Output peak = min(input · inputGain, 1) · outputGain: the input gain sets where limiting
// starts, the output gain scales the limited level.
TEST(Limiter, StaticCurveLimitsThePeakAfterTheInputGainToOne) {
    struct Case {
        float inKnob, outKnob;
    };
    for (const Case c : {Case{0.5f, 0.5f}, Case{1.0f, 0.25f}, Case{0.25f, 0.75f}}) {
        const double inGainDb = 20.0 * std::log10(std::exp(4.0 * (c.inKnob - 0.5)));
        const double outGainDb = 20.0 * std::log10(std::exp(4.0 * (c.outKnob - 0.5)));
        for (double level = -30.0; level <= 18.0; level += 4.0) {
            SCOPED_TRACE(::testing::Message()
                         << "knobs " << c.inKnob << " " << c.outKnob << ", " << level << " dB");
            const auto [in, out] = burst(kLimiter, {c.inKnob, c.outKnob, 0.5f, 0.0f, 0.0f}, level);
            const double driven = in + inGainDb;
            if (std::fabs(driven) < 0.5) continue; // the knee itself
            EXPECT_NEAR(out, std::min(driven, 0.0) + outGainDb, driven < 0.0 ? 0.01 : 0.2);
        }
    }
}

// A constant 2 at unity gains: the gain settles at 0.5 and the output at 1.
TEST(Limiter, ConstantTwoSettlesAtOne) {
    SlotRun s(kLimiter, kRate, {0.5f, 0.5f, 0.5f, 0.0f, 0.0f});
    const auto y = s.run(std::vector<float>(kRate / 2, 2.0f));
    EXPECT_LT(*std::max_element(y.begin(), y.end()), 2.0f);
    for (size_t i = y.size() - 1000; i < y.size(); ++i) ASSERT_NEAR(y[i], 1.0f, 1e-4) << i;
}

// ---- Compressor ----

// Above the threshold the level rises by 1/ratio of the input's rise, in steps of
// 6 dB per doubling (20 · log10(2) / 6 dB per dB); below it the compressor leaves the level alone.
TEST(Compressor, StaticCurveFollowsThresholdAndRatio) {
    struct Case {
        float thresholdKnob, ratioKnob;
    };
    for (const Case c : {Case{0.5f, 0.5f}, Case{0.75f, 0.25f}, Case{0.25f, 1.0f}}) {
        const double threshold = 40.0 * c.thresholdKnob - 40.0;
        const double ratio = 39.0 * c.ratioKnob * c.ratioKnob + 1.0;
        for (double level = -40.0; level <= 0.0; level += 5.0) {
            SCOPED_TRACE(::testing::Message()
                         << "threshold " << threshold << ", ratio " << ratio << ", " << level << " dB");
            // Fast attack, slowest release: the gain rests on the peaks' target.
            const auto [in, out] =
                burst(kCompressor, {c.thresholdKnob, c.ratioKnob, 0.0f, 1.0f, 0.0f}, level);
            const double over = std::max(in - threshold, 0.0);
            const double expected = in + 20.0 * std::log10(2.0) / 6.0 * (over / ratio - over);
            EXPECT_NEAR(out, expected, 0.05);
        }
    }
}

// Ratio knob 0 is ratio 1: the target is exactly 1 at every level, so the output is the
// input times the makeup gain, here knob 5 at 1: 2^3.3333335 ≈ 10.08.
TEST(Compressor, RatioOneOnlyAppliesTheMakeupGainOf1008) {
    SlotRun s(kCompressor, kRate, {0.0f, 0.0f, 0.3f, 0.3f, 1.0f});
    auto in = fxtest::noise(kRate, 0.9f, 4);
    for (size_t i = kRate / 2; i < kRate * 3 / 4; ++i) in[i] *= 0.001f; // quiet stretch
    const auto out = s.run(in);
    const double makeup = std::exp2(3.3333335);
    EXPECT_NEAR(makeup, 10.08, 0.005);
    for (size_t i = kRate / 3; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i] * makeup, 1e-4 * std::fabs(in[i] * makeup) + 1e-9) << i;
}

// The compressor's gain computer written out as the level rule states it, with one log10
// and one power per sample in single precision. The effect computes the same rule in a
// cheaper form and must follow it sample for sample (within rounding) on a stereo signal
// that crosses the threshold both ways.
TEST(Compressor, FollowsTheLevelRuleSampleForSample) {
    const Knobs knobs{0.5f, 0.6f, 0.2f, 0.3f, 0.4f};
    const float thresholdDb = 40.0f * knobs[0] - 40.0f;
    const float ratio = 39.0f * knobs[1] * knobs[1] + 1.0f;
    const float down = 1.0f / ((300.0f * knobs[2] * knobs[2] * 0.001f + 0.01f) * kRate);
    const float up = 1.0f / ((3000.0f * knobs[3] * knobs[3] * 0.001f + 0.1f) * kRate);
    const float makeupTarget = std::exp2(3.3333335f * knobs[4]);

    std::vector<float> left, right;
    for (const float levelDb : {-40.0f, -22.0f, -10.0f, 0.0f, -30.0f, -18.0f, -3.0f, -50.0f}) {
        const auto l = fxtest::noise(4800, std::pow(10.0f, levelDb / 20.0f), 11);
        const auto r = fxtest::noise(4800, std::pow(10.0f, levelDb / 20.0f), 12);
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
    std::vector<float> wantL(left.size()), wantR(left.size());
    // A prepared slot starts the makeup gain at its target; it glides only when the knob moves.
    float makeup = makeupTarget, env = 0.0f, level = 1.0f, gain = 1.0f;
    for (size_t i = 0; i < left.size(); ++i) {
        makeup = 0.999f * makeup + 0.001f * makeupTarget;
        env = std::max({std::fabs(left[i]), std::fabs(right[i]), 0.99f * env});
        const float db = env < 1e-9f ? -200.0f : 20.0f * std::log10(env);
        const float target = std::pow(2.0f, ((db - thresholdDb) / ratio + thresholdDb - db) / 6.0f);
        if (target <= level) {
            level -= down;
            if (level < target) level = target;
        } else {
            level += up;
            if (level > target) level = target;
        }
        level = std::min(level, 1.0f);
        gain = level < gain ? 0.85f * gain + 0.15f * level : 0.95f * gain + 0.05f * level;
        wantL[i] = gain * left[i] * makeup;
        wantR[i] = right[i] * gain * makeup;
    }

    SlotRun s(kCompressor, kRate, knobs);
    s.process(left, &right);
    double worst = 0.0;
    for (size_t i = 0; i < left.size(); ++i) {
        worst = std::max(worst, std::fabs(left[i] - wantL[i]) / (std::fabs(wantL[i]) + 1e-6));
        worst = std::max(worst, std::fabs(right[i] - wantR[i]) / (std::fabs(wantR[i]) + 1e-6));
    }
    EXPECT_LT(worst, 5e-6);
}

// ---- Gate ----

// The gate's gain, read as output / input on a constant input stepping between loud and
// quiet (below −60 dB); depth 1.
struct GateTiming {
    double openHalf;  // samples from the loud step until the gain passes 0.5
    double closeHalf; // samples from the quiet step until the gain falls below 0.5
    bool quietIsSilent;
};

GateTiming measureGate(float attackKnob, float releaseKnob) {
    SlotRun s(kGate, kRate, {1.0f, 0.0f, attackKnob, releaseKnob, 0.0f});
    const float loud = 0.1f, quiet = 0.0008f; // the threshold is 0.001
    const auto closed = s.run(std::vector<float>(kRate, quiet));
    GateTiming t{};
    t.quietIsSilent =
        std::all_of(closed.begin() + kRate * 3 / 4, closed.end(), [](float v) { return v == 0.0f; });
    const auto opening = s.run(std::vector<float>(kRate, loud));
    t.openHalf = static_cast<double>(
        std::find_if(opening.begin(), opening.end(), [&](float v) { return v > 0.5f * loud; }) -
        opening.begin());
    const auto closing = s.run(std::vector<float>(kRate, quiet));
    t.closeHalf = static_cast<double>(
        std::find_if(closing.begin(), closing.end(), [&](float v) { return v < 0.5f * quiet; }) -
        closing.begin());
    return t;
}

// A linear ramp of the gate position over attack + 0.1 ms (opening) or release + 10 ms
// (closing), followed by the gain's smoothing; closing also waits for the peak follower to
// fall from 0.1 to the threshold (0.99 per sample: 469 samples).
TEST(Gate, OpensAndClosesAlongItsAttackAndReleaseRamps) {
    struct Case {
        float attackKnob, releaseKnob;
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.5f, 0.3f}, Case{0.2f, 0.7f}}) {
        SCOPED_TRACE(::testing::Message() << "attack " << c.attackKnob << ", release " << c.releaseKnob);
        const double attack = c.attackKnob * c.attackKnob, release = c.releaseKnob * c.releaseKnob;
        const GateTiming t = measureGate(c.attackKnob, c.releaseKnob);
        EXPECT_TRUE(t.quietIsSilent);
        const double openRamp = (attack + 0.0001) * kRate;
        const double closeRamp = (release + 0.01) * kRate;
        // The smoothing trails a ramp by 1 / 0.05 samples when opening, 0.99 / 0.01 when closing.
        EXPECT_NEAR(t.openHalf, 0.5 * openRamp + 19.0, 0.01 * openRamp + 8.0);
        EXPECT_NEAR(t.closeHalf, 469.0 + 0.5 * closeRamp + 99.0, 0.01 * closeRamp + 15.0);
    }
}

// Silence closes the gate at −60 dB (its follower rests near 0.0001); a level just above
// 0.001 opens it again.
TEST(Gate, SilenceClosesAndAnythingAboveMinus60DbReopens) {
    SlotRun s(kGate, kRate, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    s.run(std::vector<float>(kRate / 2, 0.0f));
    const auto below = s.run(std::vector<float>(4800, 0.00095f));
    EXPECT_TRUE(std::all_of(below.begin(), below.end(), [](float v) { return v == 0.0f; }));
    const auto above = s.run(std::vector<float>(4800, 0.00105f));
    EXPECT_NEAR(above.back(), 0.00105f, 1e-7f);
}

TEST(Gate, DepthZeroPassesTheInputWhateverTheGate) {
    SlotRun s(kGate, kRate, {0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    auto in = fxtest::noise(kRate, 0.5f, 6);
    std::fill(in.begin() + kRate / 3, in.begin() + kRate / 2, 0.0f);
    EXPECT_EQ(s.run(in), in);
}

// ---- Robustness ----

TEST(DynamicsEffects, SurviveHostileInputKnobJumpsAndEveryRate) {
    fxtest::expectRobust(kLimiter, {0.7f, 0.5f, 0.3f, 0.0f, 0.0f});
    fxtest::expectRobust(kGate, {1.0f, 0.2f, 0.1f, 0.3f, 0.0f});
    fxtest::expectRobust(kCompressor, {0.5f, 0.5f, 0.2f, 0.3f, 0.5f});
}

} // namespace
} // namespace trvl
