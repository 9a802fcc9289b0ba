#include "core/effects/pitch_hold_combo.h"
#include "tests/unit/pitchcombo/slot_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

namespace trvl::test {
namespace {

constexpr int kSampleHold = 13;

// Knob 2 for a hold frequency: 20 exp(7 x) Hz.
float frequencyKnob(double hz) { return static_cast<float>(std::log(hz / 20.0) / 7.0); }

// Mean distance between captures in [from, to): first to last change over the changes between.
double capturePeriod(const std::vector<float>& y, size_t from, size_t to = SIZE_MAX) {
    size_t first = 0, last = 0, changes = 0;
    for (size_t i = from + 1; i < std::min(to, y.size()); ++i)
        if (y[i] != y[i - 1]) {
            if (changes++ == 0) first = i;
            last = i;
        }
    return changes < 2 ? 0.0 : static_cast<double>(last - first) / static_cast<double>(changes - 1);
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
        // A prepared slot starts the period at its target: right from the start and later on.
        EXPECT_NEAR(capturePeriod(y, 0), c.period, 0.01 * c.period);
        EXPECT_NEAR(capturePeriod(y, y.size() / 2), c.period, 0.01 * c.period);
    }
}

// A new hold frequency glides: the period moves 0.3 % of the way per sample.
TEST(SampleHold, PeriodGlidesToANewFrequency) {
    SampleAndHold fx;
    fx.init(128);
    fx.reset(48000);
    std::vector<float> y(96000);
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>(i) / static_cast<float>(y.size());
    const MapContext c{.sampleRate = 48000};
    const float from[5] = {1.0f, frequencyKnob(4800.0), 0.0f, 0.0f, 1.0f};
    const float to[5] = {1.0f, frequencyKnob(480.0), 0.0f, 0.0f, 1.0f};
    for (size_t off = 0; off < y.size(); off += 128) {
        const StereoBuffer b{{128, y.data() + off, 48000, true}, {128, nullptr, 48000, true}};
        fx.process(b, mapSampleHold(off < 48000 ? from : to, c), SlotTiming{.startAtTargets = off == 0});
    }
    EXPECT_NEAR(capturePeriod(y, 0, 48000), 10.0, 0.1);
    // 0.997^n of the way left after n samples: 700 samples after the change the period is
    // about 100 - 90 · 0.997^700 ≈ 89, and it has settled at 100 after 4000.
    EXPECT_NEAR(capturePeriod(y, 48000 + 600, 48000 + 800), 100.0 - 90.0 * std::pow(0.997, 700.0), 6.0);
    EXPECT_NEAR(capturePeriod(y, 48000 + 4000), 100.0, 1.0);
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

TEST(SampleHold, DryWetZeroStartsDryAndGlidesThereFromWet) {
    const std::vector<float> x = noise(6100, 0.5, 3u);
    // A prepared slot starts at its dry share: knob 0 passes the input from the first sample.
    SlotRunner dryRun(kSampleHold, 44100, {0.0f, frequencyKnob(500.0), 0.3f, 0.0f, 1.0f});
    std::vector<float> y = x;
    dryRun.runMono(y);
    EXPECT_EQ(y, x);

    // From fully wet, the effect's own glide: the held signal does not depend on the mix, and
    // the dry share rises as 1 - 0.995^n.
    const MapContext c{.sampleRate = 44100};
    const float wetKnobs[5] = {1.0f, frequencyKnob(500.0), 0.3f, 0.0f, 1.0f};
    const float dryKnobs[5] = {0.0f, frequencyKnob(500.0), 0.3f, 0.0f, 1.0f};
    SampleAndHold wetFx, dryFx;
    std::vector<float> held = x, mixed = x;
    for (SampleAndHold* fx : {&wetFx, &dryFx}) {
        fx->init(128);
        fx->reset(44100);
    }
    for (size_t off = 0; off < x.size(); off += 100) {
        const int64_t n = static_cast<int64_t>(std::min<size_t>(100, x.size() - off));
        const SlotTiming t{.startAtTargets = off == 0};
        wetFx.process({{n, held.data() + off, 44100, true}, {n, nullptr, 44100, true}},
                      mapSampleHold(wetKnobs, c), t);
        dryFx.process({{n, mixed.data() + off, 44100, true}, {n, nullptr, 44100, true}},
                      mapSampleHold(off == 0 ? wetKnobs : dryKnobs, c), t);
    }
    for (size_t n : {0u, 1u, 10u, 100u, 1000u, 5999u}) {
        const double dry = 1.0 - std::pow(0.995, static_cast<double>(n));
        EXPECT_NEAR(mixed[100 + n], dry * x[100 + n] + (1.0 - dry) * held[100 + n], 1e-5) << n;
    }
    // The glide settles a few float steps under 1, leaving a trace of the held signal.
    EXPECT_NEAR(mixed.back(), x.back(), 4e-6f);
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

// The shortcuts taken once the glides have settled and between holds change no bit: the output
// is the same for any block length, and so wherever the chunks start.
TEST(SampleHold, OutputDoesNotDependOnTheBlockLength) {
    struct Case {
        std::array<float, 5> from, to; // knobs before and after a third of the signal
        bool stereo;
    };
    const Case cases[] = {
        {{0.8f, 0.6f, 0.3f, 0.0f, 0.5f}, {0.8f, 0.5f, 0.3f, 0.0f, 0.5f}, true},
        {{1.0f, 0.3f, 0.0f, 0.0f, 0.2f}, {1.0f, 0.9f, 0.1f, 0.0f, 0.2f}, false},
        {{0.5f, 0.9f, 1.0f, 0.0f, 1.0f}, {0.3f, 0.7f, 1.0f, 0.0f, 1.0f}, true},
        {{1.0f, 0.7f, 0.3f, 0.0f, 0.0f}, {1.0f, 0.7f, 0.3f, 0.0f, 0.0f}, true},
    };
    const MapContext mc{.sampleRate = 48000};
    for (const Case& c : cases) {
        std::vector<uint32_t> first;
        for (int64_t block : {1, 40, 4000}) {
            SCOPED_TRACE(block);
            SampleAndHold fx;
            fx.init(512);
            fx.reset(48000);
            std::vector<float> l = noise(24000, 0.5, 1u), r = noise(24000, 0.5, 2u);
            for (size_t off = 0; off < l.size(); off += static_cast<size_t>(block)) {
                const int64_t n = std::min<int64_t>(block, static_cast<int64_t>(l.size() - off));
                const StereoBuffer b{{n, l.data() + off, 48000, true},
                                     {n, c.stereo ? r.data() + off : nullptr, 48000, true}};
                fx.process(b, mapSampleHold(off < 8000 ? c.from.data() : c.to.data(), mc),
                           SlotTiming{.startAtTargets = off == 0});
            }
            std::vector<uint32_t> bits;
            for (const std::vector<float>* v : {&l, &r})
                for (float x : *v) bits.push_back(std::bit_cast<uint32_t>(x));
            if (first.empty())
                first = bits;
            else
                EXPECT_EQ(bits, first);
        }
    }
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
