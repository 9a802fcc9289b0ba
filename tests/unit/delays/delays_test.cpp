// Delay lines and combs: echo positions, ring wrap, comb clamp, sync lengths, MultiComb
// tuning, loop filter glide and freezing, dry glide, loop stability, robustness.
#include "core/effects/delays.h"
#include "tests/unit/slicers/slot_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace trvl {
namespace {

using test::Signal;
using test::SlotRig;

constexpr int kDelayType = 2;
constexpr int kSyncDelayType = 3;
constexpr int kCombType = 26;
constexpr int kMultiCombType = 27;

// Just above 0.5 the high-pass sits in the loop at about 1 Hz: echoes come back almost
// unfiltered, one clean sample each.
constexpr float kOpenFilter = 0.5001f;

// Impulse response after a second of silence has settled every glide (delay, gains, filter).
std::vector<float> impulseResponse(SlotRig& rig, size_t length, float height = 1.0f) {
    Signal settle(size_t(rig.rate()));
    rig.run(settle);
    Signal s(length);
    s.left[0] = s.right[0] = height;
    rig.run(s);
    for (size_t i = 0; i < length; ++i) EXPECT_EQ(s.left[i], s.right[i]) << "channels differ at " << i;
    return s.left;
}

// Samples where the response has an echo (magnitude above the threshold), after the dry impulse.
std::vector<size_t> echoes(const std::vector<float>& h, float threshold) {
    std::vector<size_t> at;
    for (size_t i = 1; i < h.size(); ++i)
        if (std::fabs(h[i]) > threshold) at.push_back(i);
    return at;
}

struct EchoCase {
    const char* what;
    int type;
    float delayKnob;
    int rate;
    double bpm;
    size_t expected; // samples
};

TEST(DelayTest, EchoesLandOnTheExactSample) {
    const EchoCase cases[] = {
        {"Delay a quarter second", kDelayType, 0.25f, 44100, 120, 11025},
        {"Delay rounds to the nearest sample", kDelayType, 0.1234f, 48000, 120, 5923},
        {"Delay of a second at 192 kHz wraps the ring", kDelayType, 1.0f, 192000, 120, 192000 - 131072},
        {"Sync Delay 1/4 at 120 bpm, 44.1 kHz", kSyncDelayType, 9.0f / 16, 44100, 120, 22050},
        {"Sync Delay 1/12 at 120 bpm, 48 kHz", kSyncDelayType, 4.0f / 16, 48000, 120, 8000},
        {"Sync Delay 3/16 at 90 bpm, 44.1 kHz", kSyncDelayType, 8.0f / 16, 44100, 90, 22050},
        {"Comb Filter 10 ms", kCombType, 0.5f, 44100, 120, 441},
        {"Comb Filter rounds its fractional delay", kCombType, 0.77f, 44100, 120, 679},
        {"Comb Filter with Delay knob 0 clamps to 2 samples", kCombType, 0.0f, 48000, 120, 2},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Dry/wet 0.5, no feedback.
        SlotRig rig(c.type, c.rate, {0.5f, c.delayKnob, 0.0f, kOpenFilter, 0.0f});
        rig.setTempo(c.bpm);
        const auto h = impulseResponse(rig, c.expected + 1000);
        EXPECT_NEAR(h[0], 0.5f, 1e-4f); // the dry part
        const auto at = echoes(h, 0.05f);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_EQ(at[0], c.expected);
        EXPECT_NEAR(h[c.expected], 0.5f, 2e-3f);
    }
}

TEST(DelayTest, FeedbackRepeatsEchoesAtMultiplesOfTheDelay) {
    SlotRig rig(kDelayType, 48000, {0.5f, 0.01f, 0.5f, kOpenFilter, 0.0f}); // 480 samples, feedback 0.55
    const auto h = impulseResponse(rig, 2000);
    const auto at = echoes(h, 0.02f);
    ASSERT_EQ(at, (std::vector<size_t>{480, 960, 1440, 1920}));
    for (size_t k = 1; k < at.size(); ++k) EXPECT_NEAR(h[at[k]] / h[at[k - 1]], 0.55, 2e-3);
}

TEST(MultiCombTest, SixOctavesPresetTunesTheCombsAnOctaveApart) {
    // Tune at the centre: a base delay of one period of 263 Hz, divided by 0.25, 0.5 .. 8.
    for (int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        SlotRig rig(kMultiCombType, rate, {1.0f, 0.5f, 0.0f, kOpenFilter, 2.0f / 32});
        const auto h = impulseResponse(rig, 30000);
        const double base = rate / 263.0;
        std::vector<size_t> expected;
        for (double ratio : {8.0, 4.0, 2.0, 1.0, 0.5, 0.25})
            expected.push_back(size_t(std::lround(base / ratio)));
        EXPECT_EQ(echoes(h, 0.02f), expected);
        for (size_t at : expected) EXPECT_NEAR(h[at], 0.1f, 1e-3f); // wet 1 shared as 0.1 per comb
        EXPECT_NEAR(h[0], 0.0f, 1e-6f);                             // no dry at full depth
    }
}

TEST(MultiCombTest, MonoInputPlaysLikeTheSameSignalOnBothChannels) {
    const std::array<float, 5> knobs = {0.6f, 0.4f, 0.7f, 0.3f, 0.2f};
    const auto in = test::noise(44100, 3, 0.5f);
    SlotRig mono(kMultiCombType, 44100, knobs), both(kMultiCombType, 44100, knobs);
    std::vector<float> l = in;
    mono.run(l.data(), nullptr, l.size());
    Signal s = test::stereo(in, in);
    both.run(s);
    EXPECT_EQ(l, s.left);
    EXPECT_GT(test::rms(l.data() + 22050, 22050), 0.05);
}

TEST(MultiCombTest, SettledOutputIsTheSameWhateverTheCallSize) {
    // Filter knob 0.5: each loop filter designs once, on the first call, so nothing depends on
    // where calls begin, while a call that starts with every glide settled runs the loop
    // without them. Halfway, one setting moves: its glide alone sets off again and ends
    // where a comb started at the new setting is.
    const struct {
        MultiCombKnobs knobs;
        float MultiCombKnobs::*moved;
        float then;
        bool resident;
    } cases[] = {
        {{0.6f, 0.4f, 168.0f, 0.7f, 0.5f, 3}, &MultiCombKnobs::wet, 0.2f, false},
        {{0.3f, 0.7f, 40.0f, 0.95f, 0.5f, 12}, &MultiCombKnobs::feedback, 0.5f, true},
        {{1.0f, 0.0f, 500.0f, 0.0f, 0.5f, 0}, &MultiCombKnobs::baseDelay, 420.0f, true},
    };
    constexpr int64_t kHalf = 40000; // the rows wrap in the second half
    const auto inL = test::noise(2 * kHalf, 5, 0.5f), inR = test::noise(2 * kHalf, 6, 0.5f);
    for (const auto& c : cases) {
        auto runWith = [&](int64_t call, int64_t moveAt) {
            MultiComb comb{};
            comb.init(128);
            if (c.resident) comb.rows.makeResident();
            Signal s = test::stereo(inL, inR);
            MultiCombKnobs k = c.knobs;
            for (int64_t at = 0, n = 0; at < 2 * kHalf; at += n) {
                if (at == moveAt) k.*c.moved = c.then;
                n = std::min(call, (at < kHalf ? kHalf : 2 * kHalf) - at); // calls meet at kHalf
                const StereoBuffer b{{n, s.left.data() + at, 44100, true},
                                     {n, s.right.data() + at, 44100, true}};
                comb.process(b, k, {});
            }
            return s;
        };
        const Signal reference = runWith(128, kHalf);
        for (int64_t call : {1, 37}) {
            SCOPED_TRACE(call);
            const Signal other = runWith(call, kHalf);
            EXPECT_EQ(0, std::memcmp(reference.left.data(), other.left.data(), inL.size() * sizeof(float)));
            EXPECT_EQ(0, std::memcmp(reference.right.data(), other.right.data(), inL.size() * sizeof(float)));
        }
        const Signal fresh = runWith(128, 0);
        for (size_t i = inL.size() - 5000; i < inL.size(); ++i) {
            ASSERT_NEAR(reference.left[i], fresh.left[i], 1e-4f) << i;
            ASSERT_NEAR(reference.right[i], fresh.right[i], 1e-4f) << i;
        }
    }
}

// Loop filter: glide and freezing, on the line itself ---------------------------------------------

DelayKnobs knobsWithFilter(float x) { return DelayKnobs{0.5f, 0.5f, 1000, 0.0f, x}; }

void callWithFilter(DelayLine& line, float x, int calls = 1) {
    std::vector<float> l(64), r(64);
    const StereoBuffer b{{64, l.data(), 44100, true}, {64, r.data(), 44100, true}};
    for (int i = 0; i < calls; ++i) line.process(b, knobsWithFilter(x), {});
}

TEST(DelayLoopFilterTest, GlidesSettleWhereTheirKnobPutsThem) {
    const struct {
        float knob;
        bool highPass;
        float settle; // Hz
    } cases[] = {{0.0f, false, 1.0f},    {0.25f, false, 979.8f}, {0.4999f, false, 20147.2f},
                 {0.5001f, true, 1.06f}, {0.75f, true, 584.6f},  {1.0f, true, 7420.7f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        DelayLine line{};
        line.init(128);
        callWithFilter(line, c.knob, 300);
        EXPECT_NEAR(c.highPass ? line.highPassPrev : line.lowPassPrev, c.settle, 0.002f * c.settle + 0.01f);
    }
}

TEST(DelayLoopFilterTest, FilterOnTheOtherSideFreezesAfterOneMoreDesign) {
    // Which filter designs on a call: its glide memory moves. Knob sequence and expectation.
    const struct {
        float knob;
        bool lowDesigns, highDesigns;
    } steps[] = {
        {0.3f, true, true},                       // fresh: both may design; the high-pass then freezes
        {0.3f, true, false},                      // low-pass glides, high-pass frozen
        {0.5f, true, false},                      // exactly 0.5: the low-pass designs once more, then freezes
        {0.5f, false, false},                     // both frozen
        {0.8f, false, true},                      // high-pass glides
        {0.8f, false, true},  {0.2f, true, true}, // crossing back: the high-pass designs once more
        {0.2f, true, false},
    };
    DelayLine line{};
    line.init(128);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.knob);
        const float low = line.lowPassPrev, high = line.highPassPrev;
        callWithFilter(line, s.knob);
        EXPECT_EQ(line.lowPassPrev != low, s.lowDesigns);
        EXPECT_EQ(line.highPassPrev != high, s.highDesigns);
    }
    // Fresh line at exactly 0.5: each designs once, and both end frozen.
    DelayLine fresh{};
    fresh.init(128);
    callWithFilter(fresh, 0.5f);
    EXPECT_EQ(fresh.lowPassHold, 12);
    EXPECT_EQ(fresh.highPassHold, 12);
    EXPECT_NE(fresh.lowPassPrev, 0.0f);
    EXPECT_NE(fresh.highPassPrev, 0.0f);
}

TEST(DelayLoopFilterTest, LowestCornersStayStableAtEveryRate) {
    // 1 Hz corners in single precision can put a pole on or past the unit circle: a loop
    // excited once must still die away.
    for (int rate : {22050, 44100, 48000, 96000, 192000}) {
        for (float filter : {0.0f, 0.5001f}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, filter knob " << filter);
            SlotRig rig(kDelayType, rate, {0.5f, 0.05f, 0.5f, filter, 0.0f});
            Signal s =
                test::stereo(test::noise(size_t(rate) / 2, 9, 0.5f), test::noise(size_t(rate) / 2, 10, 0.5f));
            s.left.resize(size_t(rate) * 6, 0.0f);
            s.right.resize(size_t(rate) * 6, 0.0f);
            rig.run(s);
            EXPECT_LT(test::rms(s.left.data() + rate * 5, size_t(rate)), 1e-5);
        }
    }
}

TEST(DelayTest, DryGlidesOutByPointNineNineFivePerSample) {
    // On the line itself, without the slot's knob glide: a long delay, steady DC input, and
    // the dry/wet knob jumping from 0 to 1.
    DelayLine line{};
    line.init(128);
    std::vector<float> l(128), r(128);
    const StereoBuffer b{{128, l.data(), 44100, true}, {128, r.data(), 44100, true}};
    for (int i = 0; i < 100; ++i) {
        std::fill(l.begin(), l.end(), 1.0f);
        std::fill(r.begin(), r.end(), 1.0f);
        line.process(b, DelayKnobs{0.0f, 1.0f, 40000, 0.0f, 0.5f}, {});
    }
    std::fill(l.begin(), l.end(), 1.0f);
    std::fill(r.begin(), r.end(), 1.0f);
    line.process(b, DelayKnobs{1.0f, 0.0f, 40000, 0.0f, 0.5f}, {});
    // Nothing has come round the 40000-sample loop yet: the output is the dry gain alone.
    EXPECT_NEAR(l[0], 0.995f, 1e-5f);
    for (size_t i = 1; i < l.size(); ++i) ASSERT_NEAR(l[i] / l[i - 1], 0.995, 1e-5) << i;
}

TEST(DelayTest, FeedbackAboveOneGrowsButStaysFiniteAndRecovers) {
    // 1.1 times per pass through an open loop: echoes grow, as intended, until the loop
    // saturates near full scale; with the feedback back at 0 the line plays normally again.
    constexpr int rate = 44100;
    SlotRig rig(kDelayType, rate, {0.5f, 0.001f, 1.0f, kOpenFilter, 0.0f});
    Signal s =
        test::stereo(test::noise(size_t(rate) * 5, 21, 0.05f), test::noise(size_t(rate) * 5, 22, 0.05f));
    rig.run(s);
    ASSERT_TRUE(test::allFinite(s.left, 2.0f));
    EXPECT_GT(test::rms(s.left.data() + rate * 4, size_t(rate)), 0.3); // grown from 0.03
    rig.setKnob(2, 0.0f);
    Signal t = test::stereo(test::noise(size_t(rate) * 3, 23, 0.5f), test::noise(size_t(rate) * 3, 24, 0.5f));
    rig.run(t);
    ASSERT_TRUE(test::allFinite(t.left, 2.0f));
    EXPECT_LT(test::rms(t.left.data() + rate * 2, size_t(rate)), 0.5);
}

TEST(DelayTest, FeedbackAboveOneSettlesNearFullScaleThroughSilence) {
    // A loud burst into each loop at its highest feedback, then a minute of silence: a loop
    // gain above 1 keeps ringing, but only near full scale (the ring holds at most 2).
    struct Case {
        int type;
        std::array<float, 5> knobs;
        bool rings; // loop gain above 1 with an open filter
    } cases[] = {
        {kDelayType, {1.0f, 0.01f, 1.0f, kOpenFilter, 0.0f}, true},
        {kSyncDelayType, {1.0f, 0.9f, 1.0f, 0.5f, 0.0f}, true},
        {kCombType, {1.0f, 0.5f, 1.0f, kOpenFilter, 0.0f}, true},
        {kCombType, {1.0f, 0.1f, 1.0f, 0.3f, 0.0f}, false},
        {kMultiCombType, {1.0f, 0.5f, 1.0f, kOpenFilter, 0.2f}, false},
    };
    constexpr int rate = 44100;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " delay knob " << c.knobs[1]);
        SlotRig rig(c.type, rate, c.knobs);
        Signal burst =
            test::stereo(test::noise(size_t(rate) / 4, 31, 4.0f), test::noise(size_t(rate) / 4, 32, 4.0f));
        rig.run(burst);
        ASSERT_TRUE(test::allFinite(burst.left, 6.0f)); // the dry part passes the +12 dB input
        float peak = 0.0f;
        double lastRms = 0.0;
        for (int second = 0; second < 60; ++second) {
            Signal silence{size_t(rate)};
            rig.run(silence);
            ASSERT_TRUE(test::allFinite(silence.left, 2.0f)) << "second " << second;
            ASSERT_TRUE(test::allFinite(silence.right, 2.0f)) << "second " << second;
            for (float x : silence.left) peak = std::max(peak, std::fabs(x));
            lastRms = test::rms(silence.left.data(), silence.size());
        }
        EXPECT_LE(peak, 2.0f);
        if (c.rings) {
            EXPECT_GT(lastRms, 0.3);
        }
    }
}

TEST(DelaysTest, SurviveHostileInputKnobJumpsAndRates) {
    // Feedback up to 1.1 may grow echoes to the loop's +60 dBFS ceiling, hence the bound.
    test::checkRobustness(kDelayType, {0.5f, 0.3f, 0.0f, 0.5f, 0.0f}, 3000.0f);
    test::checkRobustness(kSyncDelayType, {0.5f, 0.5f, 0.0f, 0.5f, 0.0f}, 3000.0f);
    test::checkRobustness(kCombType, {0.5f, 0.5f, 0.0f, 0.5f, 0.0f}, 3000.0f);
    test::checkRobustness(kMultiCombType, {0.5f, 0.5f, 0.0f, 0.5f, 0.0f}, 3000.0f);
}

} // namespace
} // namespace trvl
