// Flanger, Chorus, Vibrator and Ring Modulator through a slot: delays, sweep limits and
// rates measured from the output.
#include "core/effects/modulation_effects.h"
#include "tests/unit/modulation/effect_test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace trvl {
namespace {

using fxtest::Knobs;
using fxtest::SlotRun;

constexpr int kFlanger = 4;
constexpr int kChorus = 5;
constexpr int kVibrator = 6;
constexpr int kRingMod = 16;

// The delay of a pure delay tap at every sample, read back from a ramp through it.
std::vector<double> delayFromRamp(const std::vector<float>& out, double slope, size_t from) {
    std::vector<double> d;
    d.reserve(out.size() - from);
    for (size_t i = from; i < out.size(); ++i) d.push_back(static_cast<double>(i) - out[i] / slope);
    return d;
}

// ---- Flanger ----

struct FlangerSweepCase {
    int rate;
    float depthKnob;
    float rateKnob;
    double minSamples; // exact tap range where the rate is 44100 Hz, else 0
    double maxSamples;
};

class FlangerSweep : public ::testing::TestWithParam<FlangerSweepCase> {};

// The sweep spans (depth + 0.01) · 2 ms .. (depth + 0.01) · 18 ms plus one sample at every
// sample rate, and swings at (rate + 0.1) · rate · 2.5 Hz.
TEST_P(FlangerSweep, SpanInMillisecondsAndRateDoNotDependOnTheSampleRate) {
    const FlangerSweepCase c = GetParam();
    const double sweepHz = (c.rateKnob + 0.1) * c.rateKnob * 2.5;
    const size_t settle = 30000;
    const size_t n = settle + static_cast<size_t>(3.3 * c.rate / sweepHz);
    const double slope = 16.0 / static_cast<double>(n);
    // Wet, feedback 0, no stereo offset: the output is the swept tap itself.
    SlotRun s(kFlanger, c.rate, {1.0f, c.depthKnob, c.rateKnob, 0.5f, 0.0f});
    const auto d = delayFromRamp(s.run(fxtest::ramp(n, static_cast<float>(slope))), slope, settle);

    const double lo = *std::min_element(d.begin(), d.end());
    const double hi = *std::max_element(d.begin(), d.end());
    const double ms = 1000.0 / c.rate;
    const double loMs = (c.depthKnob + 0.01) * 2.0;
    const double hiMs = (c.depthKnob + 0.01) * 10.0;
    const double rounding = 1.5 * ms; // the mapped depths are whole samples
    EXPECT_NEAR(lo * ms, loMs + ms, rounding);
    EXPECT_NEAR(hi * ms, 2.0 * hiMs - loMs + ms, rounding);
    if (c.minSamples > 0.0) {
        EXPECT_NEAR(lo, c.minSamples, 0.1);
        EXPECT_NEAR(hi, c.maxSamples, 0.1);
    }
    // The oscillator's phase is a float: slow rates round their increment by up to 2 %.
    EXPECT_NEAR(fxtest::crossingFrequency(d, 0.5 * (lo + hi), 1.0 / c.rate, 0.1 * (hi - lo)), sweepHz,
                0.025 * sweepHz);
}

INSTANTIATE_TEST_SUITE_P(Rates, FlangerSweep,
                         ::testing::Values(FlangerSweepCase{44100, 1.0f, 1.0f, 90.0, 802.0},
                                           FlangerSweepCase{96000, 1.0f, 1.0f, 0.0, 0.0},
                                           FlangerSweepCase{192000, 1.0f, 1.0f, 0.0, 0.0},
                                           FlangerSweepCase{44100, 0.5f, 0.3f, 0.0, 0.0},
                                           FlangerSweepCase{48000, 0.25f, 0.6f, 0.0, 0.0},
                                           FlangerSweepCase{192000, 0.0f, 0.6f, 0.0, 0.0}),
                         [](const ::testing::TestParamInfo<FlangerSweepCase>& info) {
                             const FlangerSweepCase& c = info.param;
                             return "Hz" + std::to_string(c.rate) + "_depth" +
                                    std::to_string(static_cast<int>(c.depthKnob * 100)) + "_rate" +
                                    std::to_string(static_cast<int>(c.rateKnob * 100));
                         });

// With the rate at 0 the tap stands still, so an impulse returns as a train of echoes whose
// ratio is the loop gain: 2 · knob − 1, at most 0.96 and at least −0.99.
TEST(Flanger, FeedbackIsLimitedTo096AboveAndMinus099Below) {
    struct Case {
        float knob;
        double gain;
    };
    for (const Case c : {Case{1.0f, 0.96}, Case{0.99f, 0.96}, Case{0.75f, 0.5}, Case{0.5f, 0.0},
                         Case{0.25f, -0.5}, Case{0.002f, -0.99}, Case{0.0f, -0.99}}) {
        SCOPED_TRACE(c.knob);
        SlotRun s(kFlanger, 44100, {1.0f, 0.2f, 0.0f, c.knob, 0.0f});
        std::vector<float> silence(30000, 0.0f);
        s.process(silence);
        std::vector<float> x(2000, 0.0f);
        x[0] = 1.0f;
        const auto y = s.run(x);
        // Depth 0.2 at 44.1 kHz: taps 19 and 93 samples, the still tap at 2 · 93 − 19 + 1.
        const size_t delay = 168;
        auto echo = [&](size_t k) {
            double sum = 0.0;
            for (size_t i = k * delay - 3; i <= k * delay + 3; ++i) sum += y[i];
            return sum;
        };
        EXPECT_NEAR(echo(1), 1.0, 1e-4);
        for (size_t k = 1; k < 5; ++k) EXPECT_NEAR(echo(k + 1), c.gain * echo(k), 1e-4);
    }
}

// ---- Chorus ----

// Impulses into the left channel every `period` frames, the right silent: each response
// holds every voice's tap once, and the cross-feedback only returns to the left after two
// passes (1 % of the tap), so the taps stand out cleanly.
std::vector<std::vector<float>> probeChorus(const Knobs& knobs, size_t period, size_t count) {
    SlotRun s(kChorus, 44100, knobs);
    std::vector<float> settle(40000, 0.0f);
    s.process(settle);
    std::vector<float> x(period * count, 0.0f), right(period * count, 0.0f);
    for (size_t p = 0; p < count; ++p) x[p * period] = 1.0f;
    s.process(x, &right);
    std::vector<std::vector<float>> responses;
    for (size_t p = 0; p < count; ++p)
        responses.emplace_back(x.begin() + static_cast<long>(p * period),
                               x.begin() + static_cast<long>((p + 1) * period));
    return responses;
}

// Where the tap whose largest sample is at j lies: the centroid of j and its larger neighbour.
double tapAt(const std::vector<float>& r, size_t j) {
    const size_t k = (j + 1 < r.size() && std::fabs(r[j + 1]) > std::fabs(r[j - 1])) ? j + 1 : j - 1;
    return (static_cast<double>(j) * r[j] + static_cast<double>(k) * r[k]) / (r[j] + r[k]);
}

// Depth 0.5 at 1 Hz keeps the voices apart: voice k sits k · 250 + 2 samples behind and
// swings 100 samples further at 1, 1.27, 1.71 and 1.41 times the rate, each with gain 1.
TEST(Chorus, VoicesSitApartAndSwingAtTheirOwnRates) {
    const size_t period = 1200, count = 250; // 6.8 s
    const auto responses = probeChorus({1.0f, 0.5f, 0.2f, 0.0f, 0.0f}, period, count);
    const double ratios[4] = {1.0, 1.27, 1.71, 1.41};
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v + 1);
        const size_t base = 250 * static_cast<size_t>(v + 1) + 2;
        std::vector<double> taps;
        for (const auto& r : responses) {
            size_t best = base - 1;
            for (size_t j = base - 1; j <= base + 102; ++j)
                if (std::fabs(r[j]) > std::fabs(r[best])) best = j;
            taps.push_back(tapAt(r, best));
            // wet 1: (sum + dry) / 3, so a voice of gain 1 carries a third of the impulse; the
            // moving tap stretches it by up to 1.2 %, a third-pass echo adds up to 1 %
            const size_t k = static_cast<size_t>(taps.back());
            EXPECT_NEAR(r[k] + r[k + 1], 1.0 / 3.0, 0.008);
        }
        const double lo = *std::min_element(taps.begin(), taps.end());
        const double hi = *std::max_element(taps.begin(), taps.end());
        EXPECT_NEAR(lo, static_cast<double>(base), 0.7);
        EXPECT_NEAR(hi, static_cast<double>(base) + 100.0, 0.7);
        EXPECT_NEAR(fxtest::crossingFrequency(taps, base + 50.0, period / 44100.0, 5.0), ratios[v],
                    0.02 * ratios[v]);
    }
}

// Rate knob 0 runs at the 0.2 Hz floor, where the sweep is 1000 · depth samples: with
// depth 0.5 the earliest tap reaches 252 samples and the latest 1502.
TEST(Chorus, RateKnobZeroRunsAtTheFloorWithTheWidestSweep) {
    const size_t period = 1600, count = 600; // 21.8 s
    const auto responses = probeChorus({1.0f, 0.5f, 0.0f, 0.0f, 0.0f}, period, count);
    std::vector<double> earliest, latest;
    for (const auto& r : responses) {
        size_t first = 0, last = 0;
        for (size_t j = 2; j + 1 < r.size(); ++j) {
            if (std::fabs(r[j]) > std::fabs(r[j - 1]) && std::fabs(r[j]) >= std::fabs(r[j + 1]) &&
                std::fabs(r[j]) > 0.1f) {
                if (!first) first = j;
                last = j;
            }
        }
        ASSERT_GT(first, 0u);
        earliest.push_back(tapAt(r, first));
        latest.push_back(tapAt(r, last));
    }
    EXPECT_NEAR(*std::min_element(earliest.begin(), earliest.end()), 252.0, 0.7);
    EXPECT_NEAR(*std::max_element(latest.begin(), latest.end()), 1502.0, 1.0);
    // Below 300 samples the earliest tap can only be voice 1, so its upward crossings of 300
    // keep voice 1's pace (the float phase runs up to 3 % off at this slow rate).
    EXPECT_NEAR(fxtest::crossingFrequency(earliest, 300.0, period / 44100.0, 5.0), 0.2, 0.006);
}

// Width 0 gives every voice gain 1 in both channels; width 1 pans them apart.
TEST(Chorus, WidthZeroKeepsBothChannelsAlikeAndWidthOnePansThem) {
    for (const float width : {0.0f, 1.0f}) {
        auto x = fxtest::noise(20000, 0.3f, 7);
        auto right = x;
        SlotRun s(kChorus, 48000, {0.5f, 0.5f, 0.5f, width, 0.0f});
        s.process(x, &right);
        double diff = 0.0;
        for (size_t i = 10000; i < x.size(); ++i) diff += std::fabs(x[i] - right[i]);
        if (width == 0.0f)
            EXPECT_EQ(diff, 0.0);
        else
            EXPECT_GT(diff / 10000.0, 0.01);
    }
}

// ---- Vibrator ----

// Tremolo alone on a constant input shows the oscillator: 64 .. 8256 / 256 Hz.
TEST(Vibrator, RateRunsFromAQuarterHertzTo3225Hz) {
    struct Case {
        float knob;
        double hz;
    };
    for (const Case c : {Case{0.0f, 0.25}, Case{0.5f, 16.25}, Case{1.0f, 32.25}}) {
        SCOPED_TRACE(c.knob);
        const int rate = 44100;
        const size_t settle = 5000;
        const size_t n = settle + static_cast<size_t>(3.2 * rate / c.hz);
        SlotRun s(kVibrator, rate, {1.0f, 0.0f, c.knob, 1.0f, 0.0f});
        const auto y = s.run(std::vector<float>(n, 0.5f));
        std::vector<double> v(y.begin() + settle, y.end());
        // g = 1 − (sin + 1) · 1: the output is −0.5 · sin(phase)
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        EXPECT_NEAR(*lo, -0.5, 1e-3);
        EXPECT_NEAR(*hi, 0.5, 1e-3);
        // float phase: the slowest rate rounds its increment by up to 2 %
        EXPECT_NEAR(fxtest::crossingFrequency(v, 0.0, 1.0 / rate, 0.1), c.hz, 0.02 * c.hz);
    }
}

// Sweep of the tap: 2 .. 2 + min(nearest(256 · depth · 1000 / rate), 2000) samples.
TEST(Vibrator, SweepIsLimitedByDepthOverRateAndBy2000Samples) {
    struct Case {
        float depthKnob, rateKnob;
        double sweep;
    };
    for (const Case c : {Case{1.0f, 0.0f, 2000.0}, Case{0.25f, 0.0f, 1000.0}, Case{1.0f, 1.0f, 31.0},
                         Case{0.5f, 0.5f, 31.0}}) {
        SCOPED_TRACE(::testing::Message() << c.depthKnob << " " << c.rateKnob);
        const int rate = 44100;
        const double hz = (8192.0 * c.rateKnob + 64.0) / 256.0;
        const size_t settle = 6000;
        const size_t n = settle + static_cast<size_t>(1.2 * rate / hz);
        const double slope = 8.0 / static_cast<double>(n);
        SlotRun s(kVibrator, rate, {1.0f, c.depthKnob, c.rateKnob, 0.0f, 0.0f});
        const auto d = delayFromRamp(s.run(fxtest::ramp(n, static_cast<float>(slope))), slope, settle);
        EXPECT_NEAR(*std::min_element(d.begin(), d.end()), 2.0, 0.05);
        EXPECT_NEAR(*std::max_element(d.begin(), d.end()), 2.0 + c.sweep, 0.05);
    }
}

// ---- Ring modulator ----

// On a constant 1 the output is the modulator itself: 1 − depth + depth · sin at 20 · e^(7x) Hz.
TEST(RingModulator, ModulatesAtTheMappedFrequencyAndDepth) {
    struct Case {
        float depth, freqKnob;
        int rate;
    };
    for (const Case c : {Case{1.0f, 0.0f, 44100}, Case{1.0f, 0.5f, 44100}, Case{0.5f, 0.8f, 44100},
                         Case{0.25f, 1.0f, 192000}}) {
        SCOPED_TRACE(::testing::Message() << c.depth << " " << c.freqKnob << " " << c.rate);
        const double hz = 20.0 * std::exp(7.0 * c.freqKnob);
        const size_t settle = 4000, n = settle + static_cast<size_t>(c.rate);
        SlotRun s(kRingMod, c.rate, {c.depth, c.freqKnob, 0.0f, 0.0f, 0.0f});
        const auto y = s.run(std::vector<float>(n, 1.0f));
        std::vector<double> v(y.begin() + settle, y.end());
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        const double tol = hz > 10000.0 ? 0.02 : 1e-3; // few samples per cycle near Nyquist
        EXPECT_NEAR(*lo, 1.0 - 2.0 * c.depth, tol);
        EXPECT_NEAR(*hi, 1.0, tol);
        EXPECT_NEAR(fxtest::crossingFrequency(v, 1.0 - c.depth, 1.0 / c.rate), hz, 0.002 * hz);
    }
}

// At depth 0 the output is the input, yet the oscillator keeps running: when the depth
// returns, the modulation is in step with one that never stopped.
TEST(RingModulator, PhaseContinuesWhileDepthIsZero) {
    const int rate = 44100;
    const Knobs on{1.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    Knobs off = on;
    off[0] = 0.0f;
    SlotRun paused(kRingMod, rate, on), running(kRingMod, rate, on);
    auto step = [](SlotRun& s, size_t n) { return s.run(std::vector<float>(n, 1.0f)); };

    step(paused, 20000);
    step(running, 20000);
    paused.setKnobs(off);
    const auto idle = step(paused, 30001);
    step(running, 30001);
    // The glide reaches exactly 0 well within the first 3000 frames.
    for (size_t i = 3000; i < idle.size(); ++i) ASSERT_EQ(idle[i], 1.0f) << i;

    paused.setKnobs(on);
    const auto a = step(paused, 8000);
    const auto b = step(running, 8000);
    double worst = 0.0;
    for (size_t i = 3000; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
    EXPECT_LT(worst, 0.02);
}

// ---- Oscillator ----

// The oscillators' own sine and cosine stay within 1.5e-7 of the exact values over every
// phase the effects reach (the ring modulator's runs furthest, to about 500 rad).
TEST(Oscillator, SineAndCosineAreWithinAFewUlp) {
    double worstSin = 0.0, worstCos = 0.0;
    for (double x = -60.0; x < 600.0; x += 0.000731) {
        const float p = static_cast<float>(x);
        float s, c;
        oscillatorSinCos(p, s, c);
        worstSin = std::max(worstSin, std::fabs(s - std::sin(static_cast<double>(p))));
        worstCos = std::max(worstCos, std::fabs(c - std::cos(static_cast<double>(p))));
    }
    EXPECT_LT(worstSin, 1.5e-7);
    EXPECT_LT(worstCos, 1.5e-7);
}

// ---- Robustness ----

TEST(ModulationEffects, SurviveHostileInputKnobJumpsAndEveryRate) {
    fxtest::expectRobust(kFlanger, {0.7f, 1.0f, 1.0f, 1.0f, 0.5f});
    fxtest::expectRobust(kChorus, {0.7f, 1.0f, 0.3f, 1.0f, 0.0f});
    fxtest::expectRobust(kVibrator, {0.7f, 1.0f, 0.2f, 0.6f, 1.0f});
    fxtest::expectRobust(kRingMod, {0.8f, 0.6f, 0.0f, 0.0f, 0.0f});
}

} // namespace
} // namespace trvl
