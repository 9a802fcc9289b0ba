#include "core/effects/pitch_hold_combo.h"
#include "tests/unit/pitchcombo/slot_harness.h"

#include <gtest/gtest.h>

#include <utility>

namespace trvl::test {
namespace {

constexpr int kPitch = 12;

// Knob 2 for a pitch ratio: ratio = 2^(4 (x - 0.5)).
float pitchKnob(double ratio) { return static_cast<float>(0.5 + std::log2(ratio) / 4.0); }

TEST(PitchShift, GrainWindowFollowsItsFormula) {
    for (int i = 0; i <= 1000; ++i) {
        const double h = i / 1000.0;
        const double expected =
            0.5 * std::sin(std::numbers::pi * h) + 0.25 * (1.0 - std::cos(2.0 * std::numbers::pi * h));
        EXPECT_NEAR(pitchGrainWindow(static_cast<float>(h)), expected, 3e-7) << h;
    }
}

TEST(PitchShift, RatioOneIsTheInputTenSamplesLateShapedByTheWindows) {
    const int rate = 48000;
    const float sliceKnob = 0.2f; // 10 grains per second
    SlotRunner r(kPitch, rate, {1.0f, 0.5f, sliceKnob, 0.0f, 0.0f});
    const std::vector<float> x = noise(24000, 0.5);
    std::vector<float> y = x;
    r.runMono(y);
    // The wet share has long settled at 1 here; the two windows sum to
    // 0.5 (|sin pi h| + |cos pi h|) + 0.5, between 1 and 1.207, over each half slice.
    const double inc = 10.0 / rate;
    for (size_t n = 6000; n < x.size(); ++n) {
        if (std::fabs(x[n - 10]) < 0.05f) continue;
        const double h = std::fmod(static_cast<double>(n) * inc, 1.0);
        const double shape =
            0.5 * (std::fabs(std::sin(std::numbers::pi * h)) + std::fabs(std::cos(std::numbers::pi * h))) +
            0.5;
        ASSERT_NEAR(y[n] / x[n - 10], shape, 2e-3) << n;
    }
}

struct ShiftCase {
    double ratio;
    double inputHz;
};

TEST(PitchShift, OutputFrequencyFollowsTheRatio) {
    const int rate = 48000;
    // The two grains read the input 0.5 slice (ratio - 1) samples apart; the tones are chosen so
    // that this spacing is a whole number of periods. Where it is an odd number of half periods
    // (330 Hz up an octave at 10 grains per second) the grains cancel at the target and the
    // neighbouring sideband 10 Hz away dominates: the comb a two-grain shifter leaves.
    for (const ShiftCase c : {ShiftCase{0.5, 440.0}, ShiftCase{1.0, 440.0}, ShiftCase{2.0, 340.0},
                              ShiftCase{0.5, 1000.0}, ShiftCase{2.0, 700.0}}) {
        SCOPED_TRACE(c.ratio);
        SlotRunner r(kPitch, rate, {1.0f, pitchKnob(c.ratio), 0.2f, 0.0f, 0.0f});
        Stereo s(48000);
        s.left = sine(s.size(), c.inputHz, rate);
        s.right = s.left;
        r.run(s);
        const double target = c.inputHz * c.ratio;
        const float* tail = s.left.data() + 48000 - 32768;
        // Two crossfading grains leave sidebands at the grain rate (10 Hz) around the target;
        // the strongest component over a wide range is the shifted tone.
        EXPECT_NEAR(peakFrequency(tail, 32768, rate, 50.0, 5000.0), target, 0.01 * target);
        EXPECT_GT(toneAmplitude(tail, 32768, target, rate), 0.25); // of the 0.5 input amplitude
        EXPECT_EQ(s.left, s.right);
    }
}

TEST(PitchShift, FullyDryLeavesAudioAndRingsUntouched) {
    SlotRunner r(kPitch, 44100, {0.0f, 0.5f, 0.5f, 0.0f, 0.0f});
    const std::vector<float> x = noise(4096);
    Stereo s(x.size());
    s.left = x;
    s.right = x;
    r.run(s);
    EXPECT_EQ(s.left, x);
    EXPECT_EQ(s.right, x);
    // Back at full wet through another type, so the wet share starts at 1 without a glide: the
    // grains read 10 samples back, where the rings still hold the silence they started with.
    r.slot().type = 0;
    r.run(s);
    r.slot().type = kPitch;
    r.setKnobs({1.0f, 0.5f, 0.5f, 0.0f, 0.0f});
    Stereo t(16, 0.5f);
    r.run(t);
    for (size_t n = 0; n < 10; ++n) EXPECT_EQ(t.left[n], 0.0f) << n;
}

TEST(PitchShift, DriftLongerThanTheRingStaysFinite) {
    // Ratio 4 at 5 grains per second: the drift (26460 samples at 44100 Hz) exceeds the ring.
    SlotRunner r(kPitch, 44100, {1.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    Stereo s(44100);
    s.left = sine(s.size(), 200.0, 44100);
    s.right = s.left;
    r.run(s);
    EXPECT_TRUE(allFinite(s.left));
    EXPECT_LE(peak(s.left), 0.5f * 1.21f + 1e-3f);
}

struct CallCase {
    int rate;
    PitchKnobs knobs;
    bool startAtTargets; // otherwise the wet share glides in from 0
};

// The shifter alone, in calls of `block` frames; the slot around it does not see call sizes
// this way.
Stereo shift(const CallCase& c, Stereo s, int64_t block, bool resident) {
    PitchShifter p;
    p.init(static_cast<int>(block));
    if (resident) p.ring.makeResident();
    for (size_t off = 0; off < s.size(); off += static_cast<size_t>(block)) {
        const int64_t n = std::min<int64_t>(block, static_cast<int64_t>(s.size() - off));
        StereoBuffer b;
        b.left = {n, s.left.data() + off, c.rate, true};
        b.right = {n, s.right.data() + off, c.rate, true};
        SlotTiming t;
        t.startAtTargets = off == 0 && c.startAtTargets;
        p.process(b, c.knobs, t);
    }
    return s;
}

TEST(PitchShift, OutputDoesNotDependOnCallSizeOrResidency) {
    // Fresh memory is read page by page, the way of calls of one frame; resident memory lets a
    // chunk write all its frames before it reads. Call sizes that divide the ring see the same
    // write positions (so the same rounding of read positions) as calls of one frame. At 4 up
    // and 5 grains per second the grains read behind more than the ring holds.
    struct Run {
        int64_t block;
        bool resident;
    };
    const std::pair<Run, Run> pairs[] = {{{1, false}, {128, true}},
                                         {{1, false}, {2, true}},
                                         {{128, false}, {128, true}},
                                         {{37, false}, {37, true}}};
    for (const CallCase c :
         {CallCase{48000, {1.0f, 2.0f, 10.0f}, true}, CallCase{44100, {0.7f, 4.0f, 5.0f}, true},
          CallCase{96000, {0.9f, 0.5f, 40.0f}, false}}) {
        Stereo in(40000);
        in.left = noise(in.size(), 0.5, 3u);
        in.right = noise(in.size(), 0.5, 4u);
        for (const auto& [x, y] : pairs) {
            const Stereo a = shift(c, in, x.block, x.resident), b = shift(c, in, y.block, y.resident);
            EXPECT_TRUE(a.left == b.left && a.right == b.right) << c.rate << " " << x.block << " " << y.block;
        }
    }
}

TEST(PitchShift, SurvivesHostileInput) {
    for (int rate : {22050, 44100, 96000, 192000}) {
        for (bool stereo : {true, false}) {
            SCOPED_TRACE(rate);
            const Torture t = torture(kPitch, rate, stereo, 11u);
            EXPECT_TRUE(allFinite(t.outL, t.cleanFrom));
            // The rings may still replay full-scale samples from the hostile part.
            EXPECT_LE(peak(t.outL, t.cleanFrom), 1.25f);
            EXPECT_GT(rms(t.outL, t.outL.size() - 4096), 0.01);
            if (stereo) {
                EXPECT_TRUE(allFinite(t.outR, t.cleanFrom));
            }
        }
    }
}

} // namespace
} // namespace trvl::test
