#include "tests/unit/pitchcombo/slot_harness.h"

#include <gtest/gtest.h>

namespace trvl::test {
namespace {

constexpr int kSampleHold = 13;

// Knob 2 for a hold frequency: 20 exp(7 x) Hz.
float frequencyKnob(double hz) { return static_cast<float>(std::log(hz / 20.0) / 7.0); }

size_t countChanges(const std::vector<float>& y, size_t from) {
    size_t changes = 0;
    for (size_t i = from + 1; i < y.size(); ++i) changes += y[i] != y[i - 1];
    return changes;
}

struct HoldCase {
    int rate;
    double hz;
    double period; // samples between captures once the period has settled
};

TEST(SampleHold, CapturesOncePerPeriod) {
    for (const HoldCase c :
         {HoldCase{44100, 20000.0, 2.205}, HoldCase{48000, 1000.0, 48.0}, HoldCase{22050, 100.0, 220.5},
          HoldCase{44100, 21933.0, 2.0107}, HoldCase{22050, 21933.0, 1.0053}}) {
        SCOPED_TRACE(c.hz);
        // A rising ramp makes every capture a new value; knob 3 = 0 leaves it unquantised.
        SlotRunner r(kSampleHold, c.rate, {1.0f, frequencyKnob(c.hz), 0.0f, 0.0f, 1.0f});
        std::vector<float> y(c.rate);
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>(i) / static_cast<float>(y.size());
        r.runMono(y);
        // The period glides from 1 sample at 0.997 per sample: settled after a few thousand.
        const size_t from = y.size() / 2;
        const double captures = static_cast<double>(countChanges(y, from));
        EXPECT_NEAR(static_cast<double>(y.size() - from) / captures, c.period, 0.01 * c.period);
    }
}

TEST(SampleHold, HeldValuesAreInputSamplesOrTheirQuantisedSteps) {
    const std::vector<float> x = noise(20000, 0.9);
    for (float bitKnob : {0.0f, 0.1f, 0.5f, 1.0f}) {
        SCOPED_TRACE(bitKnob);
        SlotRunner r(kSampleHold, 48000, {1.0f, frequencyKnob(3000.0), bitKnob, 0.0f, 1.0f});
        std::vector<float> y = x;
        r.runMono(y);
        const float step = 0.3f * bitKnob;
        for (size_t i = 1000; i < y.size(); ++i) {
            if (step == 0.0f) {
                // Step 0: no quantisation, every output is one of the recent input samples.
                bool found = false;
                for (size_t j = i - std::min<size_t>(i, 40); j <= i && !found; ++j) found = y[i] == x[j];
                ASSERT_TRUE(found) << i;
            } else {
                const float k = y[i] / step;
                ASSERT_NEAR(k, std::round(k), 1e-3f) << i;
                ASSERT_LE(std::fabs(y[i]), 0.9f);
            }
        }
    }
}

TEST(SampleHold, DryWetZeroGlidesToTheDryInput) {
    const std::vector<float> x = noise(6000, 0.5, 3u);
    SlotRunner wetRun(kSampleHold, 44100, {1.0f, frequencyKnob(500.0), 0.3f, 0.0f, 1.0f});
    SlotRunner dryRun(kSampleHold, 44100, {0.0f, frequencyKnob(500.0), 0.3f, 0.0f, 1.0f});
    std::vector<float> held = x, y = x;
    wetRun.runMono(held);
    dryRun.runMono(y);
    // The held signal does not depend on the mix; the dry share rises as 1 - 0.995^n.
    for (size_t n : {0u, 1u, 10u, 100u, 1000u, 5999u}) {
        const double dry = 1.0 - std::pow(0.995, static_cast<double>(n));
        EXPECT_NEAR(y[n], dry * x[n] + (1.0 - dry) * held[n], 1e-5) << n;
    }
    EXPECT_NEAR(y.back(), x.back(), 1e-6f);
}

TEST(SampleHold, ToneKnobLowersTheTop) {
    const int rate = 48000;
    auto highShare = [rate](float toneKnob) {
        SlotRunner r(kSampleHold, rate, {1.0f, frequencyKnob(8000.0), 0.0f, 0.0f, toneKnob});
        std::vector<float> y = noise(32768, 0.5, 5u);
        r.runMono(y);
        const std::vector<double> m = spectrum(y.data(), 32768, true);
        double low = 0.0, high = 0.0;
        for (size_t i = 1; i < m.size(); ++i)
            (static_cast<double>(i) * rate / 32768.0 < 1000.0 ? low : high) += m[i] * m[i];
        return high / low;
    };
    // Tone 1 is off; tone 0 is a two-pole 700 Hz low-pass.
    EXPECT_GT(highShare(1.0f), 20.0 * highShare(0.0f));
}

TEST(SampleHold, SurvivesHostileInput) {
    for (int rate : {22050, 44100, 96000, 192000}) {
        for (bool stereo : {true, false}) {
            SCOPED_TRACE(rate);
            const Torture t = torture(kSampleHold, rate, stereo, 13u);
            EXPECT_TRUE(allFinite(t.outL, t.cleanFrom + 256));
            EXPECT_LE(peak(t.outL, t.cleanFrom + 256), 1.0f);
            EXPECT_GT(rms(t.outL, t.outL.size() - 4096), 0.01);
            if (stereo) {
                EXPECT_TRUE(allFinite(t.outR, t.cleanFrom + 256));
            }
        }
    }
}

} // namespace
} // namespace trvl::test
