// Tempo-locked slicers: slice positions, loops, reversal, look-back, record hold, dry/wet
// fade, block-size independence and robustness.
#include "core/effects/slicers.h"
#include "tests/unit/slicers/slot_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trvl {
namespace {

using test::Signal;
using test::SlotRig;

constexpr int kRate = 44100;
// A dyadic tempo (one beat = 16384 samples, about 161.5 bpm): positions are exact in
// float and double, so slice starts fall on known samples.
constexpr double kBps = 1.0 / 16384.0;
constexpr int kBeat = 16384;

// In float the wet glide settles about 3e-6 below 1, so a little dry signal stays in.
constexpr double kTol = 1e-5;

constexpr int kRetriggerType = 14;
constexpr int kReverserType = 15;
constexpr int kScratcherType = 18;
constexpr int kReorderType = 25;

Signal noiseSignal(size_t n, uint32_t seed) {
    return test::stereo(test::noise(n, seed), test::noise(n, seed + 99));
}

// ---------------------------------------------------------------------------------------------

struct RetriggerCase {
    const char* what;
    float delayKnob;
    float rateKnob;
    int zoneStart; // first sample of the slice that may repeat; kBeat = never
    int period;    // loop length in samples
};

TEST(RetriggerTest, LoopsFromTheDelayPointOfEverySlice) {
    const RetriggerCase cases[] = {
        {"delay 0 loops from the slice start, 5 Hz is an 8820-sample loop", 0.0f, 0.0f, 1, 8820},
        {"delay 1 never loops", 1.0f, 0.0f, kBeat, 8820},
        {"delay 0.5 repeats from the middle, about 100.4 Hz is 439 samples", 0.5f, 1.0f, kBeat / 2, 439},
    };
    for (const RetriggerCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Slice length one beat (knob 0.4), wet 1; the song starts a quarter beat in, so the
        // first slice starts at 0.75 beats into the run.
        SlotRig rig(kRetriggerType, kRate, {1.0f, 0.4f, c.rateKnob, c.delayKnob, 0.0f});
        rig.setBeatsPerSample(kBps);
        rig.position = 0.25;
        const Signal in = noiseSignal(5 * kBeat, 3);
        const Signal out = rig.process(in);
        for (int slice : {2, 3}) {
            const int s = kBeat * 3 / 4 + slice * kBeat;
            for (int j = 0; j < kBeat; ++j) {
                int src = s + j;
                bool inFade = false;
                if (j >= c.zoneStart) {
                    const int m = j - (c.zoneStart - 1);
                    src = s + c.zoneStart - 1 + m % c.period;
                    inFade = m >= c.period && m % c.period < 64;
                }
                // The slice start itself jumps away from the previous slice's loop.
                if (c.zoneStart < kBeat && j < 64) inFade = true;
                if (inFade) continue;
                ASSERT_NEAR(out.left[size_t(s + j)], in.left[size_t(src)], kTol)
                    << "slice " << slice << " j " << j;
                ASSERT_NEAR(out.right[size_t(s + j)], in.right[size_t(src)], kTol)
                    << "slice " << slice << " j " << j;
            }
        }
    }
}

TEST(ReverserTest, NewSliceFadesIntoTheNewestSampleThenRunsBackwards) {
    // Sync Rate knob 0: slices of a quarter beat (4096 samples).
    constexpr int len = kBeat / 4;
    SlotRig rig(kReverserType, kRate, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    rig.setBeatsPerSample(kBps);
    const Signal in = noiseSignal(5 * len, 5);
    const Signal out = rig.process(in);
    auto x = [&](int i) { return i >= 0 ? in.left[size_t(i)] : 0.0f; };
    for (int s : {2 * len, 3 * len, 4 * len}) {
        SCOPED_TRACE(s);
        // The outgoing material is where the previous slice's backward read had arrived.
        const int old = s - 2 * len;
        for (int m = 0; m < len; ++m) {
            const float expected =
                m < 64 ? (float(64 - m) * x(old - m) + float(m) * x(s - m)) / 64.0f : x(s - m);
            ASSERT_NEAR(out.left[size_t(s + m)], expected, kTol) << "m " << m;
        }
    }
}

struct ReorderCase {
    const char* what;
    double bps;
    float shiftKnob;
    float syncKnob;
    int offset;
};

TEST(ReorderTest, LooksBackWholeSlices) {
    const ReorderCase cases[] = {
        {"shift 1 at 1/4 looks back one bar", kBps, 1.0f, 0.75f, 4 * kBeat},
        {"one bar at 120 bpm is 88200 samples", 2.0 / kRate, 1.0f, 0.75f, 88200},
        {"shift 0.5 at 1/2 looks back one slice", kBps, 0.5f, 1.0f, 2 * kBeat},
        {"shift 0.3 at 1/32 looks back nine slices", kBps, 0.3f, 0.0f, 9 * kBeat / 8},
        {"shift 0 plays live", kBps, 0.0f, 0.5f, 0},
    };
    for (const ReorderCase& c : cases) {
        SCOPED_TRACE(c.what);
        SlotRig rig(kReorderType, kRate, {1.0f, c.syncKnob, c.shiftKnob, 0.0f, 0.0f});
        rig.setBeatsPerSample(c.bps);
        const size_t n = size_t(c.offset) + 20000;
        const Signal in = noiseSignal(n, 11);
        const Signal out = rig.process(in);
        for (size_t i = 4000; i < n; ++i) {
            if (i >= size_t(c.offset) && i < size_t(c.offset) + 64) continue;
            const float expected = i >= size_t(c.offset) ? in.right[i - size_t(c.offset)] : 0.0f;
            ASSERT_NEAR(out.right[i], expected, kTol) << "i " << i;
        }
    }
}

struct ScratcherCase {
    const char* what;
    float gridKnob;
    float vinylKnob;
    int firstBar;  // sample of a detected bar start
    int playShift; // samples from the bar start once the position filter has settled
};

TEST(ScratcherTest, HoldsThePlayPositionRelativeToTheBarStart) {
    const int bar = 4 * kBeat;
    const ScratcherCase cases[] = {
        {"centred knobs hold the bar start", 0.0f, 0.5f, bar, 0},
        {"grid offset of a quarter bar moves the bar start by a beat", 0.25f, 0.5f, bar + kBeat, 0},
        {"vinyl knob 0.25 plays half a bar before the bar start", 0.0f, 0.25f, 2 * bar, -bar / 2},
    };
    for (const ScratcherCase& c : cases) {
        SCOPED_TRACE(c.what);
        SlotRig rig(kScratcherType, kRate, {1.0f, c.gridKnob, c.vinylKnob, 0.5f, 0.0f});
        rig.setBeatsPerSample(kBps);
        const size_t n = size_t(c.firstBar + bar);
        // Smooth input where the play position is fractional, noise where it must be exact.
        const Signal in = c.playShift == 0
                              ? noiseSignal(n, 13)
                              : test::stereo(test::sine(n, 3.0, kRate), test::sine(n, 3.0, kRate));
        const Signal out = rig.process(in);
        const float held = in.left[size_t(c.firstBar + c.playShift)];
        // Off the bar start the 9 Hz position filter (float coefficients designed for 44.1 kHz,
        // poles close to 1) holds the place only to within a few samples: a slow sine
        // tolerates that.
        const int settle = c.playShift == 0 ? 0 : 30000;
        const double tol = c.playShift == 0 ? kTol : 0.01;
        for (int j = settle; j < bar; ++j)
            ASSERT_NEAR(out.left[size_t(c.firstBar + j)], held, tol) << "j " << j;
        // The sample before the bar start still holds the previous bar's start.
        EXPECT_NE(out.left[size_t(c.firstBar - 1)], held);
    }
}

struct ScratcherBlockCase {
    const char* what;
    uint32_t firstWrite;
    double bps;
    double position; // beats
    float grid;
    float vinyl; // above 0 the play position runs ahead of the writes and is held back
    bool resident;
};

// The effect on its own, so that its wet share glides sample by sample and its write index can
// start anywhere; one-sample blocks take every sample on its own, longer ones whole stretches.
TEST(ScratcherTest, SameOutputWhateverTheBlockSize) {
    const ScratcherBlockCase cases[] = {
        {"bar restarts and a wet glide", 0, kBps, 3.3, 0.1f, -0.2f, false},
        {"the same with resident rings", 0, kBps, 3.3, 0.1f, -0.2f, true},
        {"a bar starting on a stretch start", 0, kBps, 3.0, 0.0f, -0.2f, true},
        {"playing the newest sample", 0, kBps, 3.3, 0.1f, 0.3f, true},
        {"write index across 2^31, transport stopped", 0x7ffff000u, 0.0, 3.3, 0.1f, 0.3f, true},
        {"write index across 2^31, running", 0x7ffff000u, kBps, 3.3, 0.1f, -0.2f, false},
    };
    constexpr size_t total = 3 * kBeat;
    // A knob change lands on a block start for every block size below.
    constexpr size_t wetDrop = 37 * 128;
    const Signal in = noiseSignal(total, 29);
    for (const ScratcherBlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto runWith = [&](size_t block) {
            Scratcher fx{};
            fx.init(128);
            fx.reset(kRate);
            // As if the record had turned that long since the bar started.
            fx.writeIndex = fx.barStart = c.firstWrite;
            if (c.resident) {
                fx.ringLeft.makeResident();
                fx.ringRight.makeResident();
            }
            Signal s = in;
            double position = c.position;
            for (size_t at = 0; at < total; at += block) {
                const size_t n = std::min(block, total - at);
                StereoBuffer b{{int(n), s.left.data() + at, kRate, true},
                               {int(n), s.right.data() + at, kRate, true}};
                // The wet share drops and glides down from there.
                const ScratcherKnobs k{at < wetDrop ? 1.0f : 0.3f, c.grid, c.vinyl, 0.8f};
                fx.process(b, k, SlotTiming{position, c.bps, 4 * kBeat});
                position += double(n) * c.bps;
            }
            return s;
        };
        const Signal reference = runWith(1);
        for (size_t block : {16u, 37u, 64u, 128u}) {
            const Signal other = runWith(block);
            EXPECT_EQ(0, std::memcmp(reference.left.data(), other.left.data(), total * sizeof(float)))
                << "block " << block;
            EXPECT_EQ(0, std::memcmp(reference.right.data(), other.right.data(), total * sizeof(float)))
                << "block " << block;
        }
    }
}

// The effects' own dry/wet glide, without the slot's knob glide on top.
template <typename Effect, typename Knobs> std::vector<float> wetFadeOut(const Knobs& on, const Knobs& off) {
    Effect fx{};
    fx.init(128);
    fx.reset(kRate);
    constexpr int total = 20480, switchAt = 19968;
    std::vector<float> l(total), r(total);
    double position = 0.0;
    for (int off0 = 0; off0 < total; off0 += 128) {
        for (int i = off0; i < off0 + 128; ++i) l[size_t(i)] = r[size_t(i)] = off0 < switchAt ? 0.5f : 0.0f;
        StereoBuffer b{{128, l.data() + off0, kRate, true}, {128, r.data() + off0, kRate, true}};
        fx.process(b, off0 < switchAt ? on : off, SlotTiming{position, kBps, 4 * kBeat});
        position += 128 * kBps;
    }
    return std::vector<float>(l.begin() + switchAt, l.begin() + switchAt + 400);
}

TEST(SlicerTest, WetPartFadesByPointNineNinePerSample) {
    const std::vector<std::pair<const char*, std::vector<float>>> runs = {
        {"Retrigger", wetFadeOut<Retrigger>(RetriggerKnobs{1, 4, 5, 0}, RetriggerKnobs{0, 4, 5, 0})},
        {"Reverser", wetFadeOut<Reverser>(ReverserKnobs{1, 0.25f}, ReverserKnobs{0, 0.25f})},
        {"Reorder", wetFadeOut<Reorder>(ReorderKnobs{1, 1.0, 0.25f}, ReorderKnobs{0, 1.0, 0.25f})},
        {"Scratcher", wetFadeOut<Scratcher>(ScratcherKnobs{1, 0, 0, 0}, ScratcherKnobs{0, 0, 0, 0})},
    };
    for (const auto& [name, out] : runs) {
        SCOPED_TRACE(name);
        // The wet part (0.5 of recorded DC) was fully in; the dry input is now silent.
        EXPECT_NEAR(out[0], 0.5f * 0.99f, kTol);
        for (size_t i = 1; i < out.size(); ++i) ASSERT_NEAR(out[i] / out[i - 1], 0.99, 1e-5) << "i " << i;
    }
}

TEST(SlicerTest, OutputFollowsTheSongPositionWhateverTheBlockSize) {
    const std::pair<int, std::array<float, 5>> setups[] = {
        {kRetriggerType, {1.0f, 0.2f, 0.5f, 0.3f, 0.0f}},
        // Loops that wrap many times within each one-beat slice.
        {kRetriggerType, {0.6f, 0.4f, 0.6f, 0.3f, 0.0f}},
        {kReverserType, {0.8f, 0.2f, 0.0f, 0.0f, 0.0f}},
        {kReorderType, {1.0f, 0.5f, 0.6f, 0.0f, 0.0f}},
        {kScratcherType, {1.0f, 0.1f, 0.3f, 0.7f, 0.0f}},
    };
    const Signal in = noiseSignal(6 * kBeat, 17);
    for (const auto& [type, knobs] : setups) {
        SCOPED_TRACE(type);
        // Rings made resident up front (as a preset load does) are read without page checks
        // and may take stretches at a time; the reference reads them sample by sample.
        auto runWith = [&](size_t block, bool resident) {
            SlotRig rig(type, kRate, knobs);
            if (resident) rig.slot.makeResident(type);
            rig.setBeatsPerSample(kBps);
            rig.position = 3.3;
            return rig.process(in, block);
        };
        const Signal reference = runWith(128, false);
        for (size_t block : {1u, 16u, 37u, 100u, 128u}) {
            for (bool resident : {false, true}) {
                if (block == 128 && !resident) continue;
                const Signal other = runWith(block, resident);
                EXPECT_EQ(0, std::memcmp(reference.left.data(), other.left.data(), in.size() * sizeof(float)))
                    << "block " << block << " resident " << resident;
                EXPECT_EQ(0,
                          std::memcmp(reference.right.data(), other.right.data(), in.size() * sizeof(float)))
                    << "block " << block << " resident " << resident;
            }
        }
    }
}

TEST(SlicerTest, MonoInputPlaysTheLeftChannelOnly) {
    SlotRig rig(kReorderType, kRate, {1.0f, 0.75f, 0.25f, 0.0f, 0.0f});
    rig.setBeatsPerSample(kBps);
    Signal s = noiseSignal(3 * kBeat, 19);
    const std::vector<float> in = s.left;
    rig.run(s.left.data(), nullptr, s.size());
    for (size_t i = kBeat + 64; i < s.size(); ++i) ASSERT_NEAR(s.left[i], in[i - kBeat], kTol);
}

// A mono block records its one channel into both rings; what it plays must be what the left
// channel of a stereo block plays, loops, fades and all.
TEST(SlicerTest, MonoPlaysWhatTheLeftChannelOfStereoPlays) {
    const std::pair<int, std::array<float, 5>> setups[] = {
        {kRetriggerType, {0.7f, 0.2f, 0.6f, 0.3f, 0.0f}}, {kRetriggerType, {1.0f, 0.4f, 1.0f, 0.0f, 0.0f}},
        {kReverserType, {0.8f, 0.2f, 0.0f, 0.0f, 0.0f}},  {kReorderType, {1.0f, 0.5f, 0.6f, 0.0f, 0.0f}},
        {kScratcherType, {1.0f, 0.1f, 0.3f, 0.7f, 0.0f}},
    };
    const Signal in = noiseSignal(4 * kBeat, 23);
    for (const auto& [type, knobs] : setups) {
        SCOPED_TRACE(type);
        SlotRig stereoRig(type, kRate, knobs), monoRig(type, kRate, knobs);
        monoRig.slot.makeResident(type); // the fast paths against the page-checked ones
        for (SlotRig* rig : {&stereoRig, &monoRig}) {
            rig->setBeatsPerSample(kBps);
            rig->position = 1.7;
        }
        const Signal stereoOut = stereoRig.process(in);
        std::vector<float> mono = in.left;
        monoRig.run(mono.data(), nullptr, mono.size());
        EXPECT_EQ(0, std::memcmp(stereoOut.left.data(), mono.data(), mono.size() * sizeof(float)));
    }
}

TEST(SlicerTest, PrepareForgetsTheReorderRingButNotTheReverserRing) {
    const struct {
        int type;
        std::array<float, 5> knobs;
        bool silentAfterPrepare;
    } cases[] = {
        {kReorderType, {1.0f, 0.75f, 0.25f, 0.0f, 0.0f}, true}, // one beat back: what was played before
        {kReverserType, {1.0f, 0.4f, 0.0f, 0.0f, 0.0f}, false}, // the previous beat, reversed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SlotRig rig(c.type, kRate, c.knobs);
        rig.setBeatsPerSample(kBps);
        Signal s = noiseSignal(3 * kBeat, 23);
        rig.run(s);
        rig.slot.prepare(kRate);
        // Silence in: the wet part can only come from the rings.
        Signal after(kBeat / 2);
        rig.run(after);
        EXPECT_EQ(test::rms(after.left.data() + 64, after.size() - 64) == 0.0, c.silentAfterPrepare);
    }
}

TEST(SlicerTest, SurvivesHostileInputKnobJumpsAndRates) {
    // Settings that play (nearly) live afterwards: the level must come back.
    test::checkRobustness(kRetriggerType, {1.0f, 0.4f, 0.0f, 1.0f, 0.0f}, 4.0f);
    test::checkRobustness(kReverserType, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 4.0f);
    test::checkRobustness(kReorderType, {1.0f, 0.75f, 0.0f, 0.0f, 0.0f}, 4.0f);
    test::checkRobustness(kScratcherType, {1.0f, 0.0f, 1.0f, 0.5f, 0.0f}, 4.0f);
}

} // namespace
} // namespace trvl
