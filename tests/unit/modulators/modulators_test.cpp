/*
 * Runs the modulator bank one chunk at a time through updateModulators, with a flat parameter
 * array and a clock set by hand, and checks each output. Outputs 0 to 3 are the sequencers, 4 and
 * 5 the drawn envelopes, 6 and 7 the LFOs and 8 the level follower. Tests also seed or read
 * entries of mods.s directly. The last tests feed extreme parameters and positions, which must
 * leave that state finite or at least not NaN.
 */
#include "core/engine/clock.h"
#include "core/engine/modulators.h"
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "core/params/param_table.h"
#include "core/params/param_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace trvl {
namespace {

// Stored as a parameter, level or speed to check that bad input gets absorbed.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The value the editor writes for a step level of L percent.
float stepValue(int percent) { return static_cast<float>(percent) * 0.0033333334f + 0.6666667f; }

// Parameters start at the table defaults, and the clock is active at 48 kHz with 4 steps per beat
// and cycle rate 0.25. updateClock is never called, so tests set songPosition and the rates
// directly.
struct Rig {
    std::vector<float> p = std::vector<float>(kParamCount, 0.0f);
    Clock clock;
    ModulatorState mods;

    Rig() {
        for (const ParamInfo& row : paramTable().rows) p[row.id] = row.defaultValue;
        activateClock(clock, 48000.0);
        clock.stepRates[0] = clock.stepRates[1] = clock.stepRates[2] = clock.stepRates[3] = 4.0;
        clock.cycleRates[0] = clock.cycleRates[1] = 0.25;
    }
    // Processes one chunk at the given input level in dB and returns the outputs; state carries
    // over between calls.
    const float* run(int frames = 128, float levelDb = -200.0f) {
        updateModulators(mods, clock, p.data(), frames, levelDb);
        return mods.outputs();
    }
};

// ---------------------------------------------------------------- sequencers

// Step i of sequencer n holds level i %, so the output names the step that sounds.
int soundingStep(Rig& rig, int n) {
    // Step i gets level i %, so (out + 1) · 50 gives the index back: step 2 outputs −0.96.
    for (int i = 0; i < 64; ++i) rig.p[pid::seqStep(n, i)] = stepValue(i);
    return static_cast<int>(std::lround((rig.run()[n - 1] + 1.0f) * 50.0f));
}

TEST(Sequencer, StepIndexFromPosition) {
    struct Case {
        double position;
        float swing;
        float length;
        int step;
    };
    // The cases follow b = position · rate, k = trunc(b), and for odd k a recount trunc(b − swing
    // / 2), then wrap into the length. For example, position 0.3 with swing 1 gives b = 1.2, and
    // odd k = 1 becomes trunc(0.7) = 0.
    const Case cases[] = {
        {0.5, 0.0f, 0.200000018f, 2},  // 16 steps, 4 per beat
        {0.30, 0.0f, 0.200000018f, 1}, // b = 1.2
        {0.30, 1.0f, 0.200000018f, 0}, // odd step 1 starts half a step late
        {0.3745, 1.0f, 0.200000018f, 0},
        {0.3755, 1.0f, 0.200000018f, 1},
        {0.3755, 0.5f, 0.200000018f, 1}, // a quarter step late with swing 0.5
        {0.3120, 0.5f, 0.200000018f, 0},
        {0.5, 1.0f, 0.200000018f, 2},  // even steps keep their places
        {4.25, 0.0f, 0.200000018f, 1}, // b = 17 wraps at 16
        {15.9, 0.0f, 1.0f, 63},        // 64 steps
        {16.0, 0.0f, 1.0f, 0},
        {-0.3, 0.0f, 0.0f, 3},  // 4 steps, b = -1.2: k = -1
        {-0.3, 1.0f, 0.0f, 3},  // t = -1 is odd, yet trunc(-1.7) is still -1
        {-0.45, 0.0f, 0.0f, 3}, // b = -1.8: k = -1
        {-0.45, 1.0f, 0.0f, 2}, // t = -1 is odd: k = trunc(-2.3)
        {-0.05, 0.0f, 0.0f, 0}, // trunc toward zero keeps step 0 just before the start
        {1.0, 0.0f, patternLengthValue(5), 4},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.clock.songPosition = c.position;
        rig.p[pid::Swing] = c.swing;
        // Length knob 0 holds 4 steps, 0.200000018 holds 16 and 1 holds 64; negative k wraps from
        // the end, so −1 with 4 steps sounds step 3.
        rig.p[pid::seqLength(1)] = c.length;
        EXPECT_EQ(soundingStep(rig, 1), c.step) << c.position << " swing " << c.swing;
    }
}

TEST(Sequencer, EachUsesItsOwnRateLengthAndSteps) {
    Rig rig;
    rig.clock.songPosition = 1.0;
    rig.clock.stepRates[1] = 32.0; // b = 32
    rig.clock.stepRates[2] = 0.25; // b = 0.25
    rig.p[pid::seqLength(2)] = patternLengthValue(20);
    rig.p[pid::seqLength(4)] = 0.0f;
    // Sequencer 2 at b = 32 wraps in 20 steps to 12, sequencer 3 at b = 0.25 stays on 0, sequencer
    // 4 wraps b = 4 in 4 steps to 0.
    EXPECT_EQ(soundingStep(rig, 1), 4);
    EXPECT_EQ(soundingStep(rig, 2), 12);
    EXPECT_EQ(soundingStep(rig, 3), 0);
    EXPECT_EQ(soundingStep(rig, 4), 0);
}

TEST(Sequencer, LevelEncoding) {
    // Output is 6 · (value − 2/3) − 1, so 2/3 .. 1 spans −1 .. 1; anything below 2/3, NaN
    // included, reads −1.
    const std::pair<float, float> cases[] = {
        {stepValue(0), -1.0f}, {stepValue(50), 0.0f}, {stepValue(100), 1.0f}, {stepValue(25), -0.5f},
        {0.0f, -1.0f},         {0.5f, -1.0f},         {0.66f, -1.0f},         {kNaN, -1.0f},
    };
    for (const auto& [value, output] : cases) {
        Rig rig;
        for (int i = 0; i < 64; ++i) rig.p[pid::seqStep(1, i)] = value;
        EXPECT_NEAR(rig.run()[0], output, 2e-6f) << value;
    }
}

// ---------------------------------------------------------------- envelopes

std::vector<float> envelope(std::initializer_list<std::pair<int, int>> points) {
    // d[0] holds count / 128, then each point's x / 16384 and y / 32768 interleaved.
    std::vector<float> d(pid::EnvelopeValueCount, 0.0f);
    d[0] = static_cast<float>(points.size()) / 128.0f;
    int i = 0;
    for (const auto& [x, y] : points) {
        d[1 + 2 * i] = static_cast<float>(x) / 16384.0f;
        d[2 + 2 * i] = static_cast<float>(y) / 32768.0f;
        ++i;
    }
    return d;
}

TEST(Envelope, Evaluation) {
    const auto empty = envelope({});
    const auto single = envelope({{8192, 16384}});
    const auto ramp = envelope({{0, -32767}, {16384, 32767}});
    const auto late = envelope({{4096, 8192}, {12288, -8192}});
    const auto jump = envelope({{0, 0}, {8192, 16384}, {8192, -16384}, {16384, -16384}});
    const auto unsorted = envelope({{0, -16384}, {16384, 16384}, {8192, 32767}});
    const auto stacked = envelope({{0, 0}, {5000, 8192}, {5000, -8192}});
    struct Case {
        const char* name;
        const std::vector<float>& data;
        double x;
        float value;
    };
    // Empty gives 0 and one point gives its y everywhere. Before the first and after the last
    // point the end values hold, and between points the value is linear, rounded to the 1/32768
    // grid with ties to even. First and last go by index: unsorted 0.25 lies between points 0 and
    // 1, giving −16384 + 0.25 · 32768 = −8192. A shared x takes the earlier point.
    const Case cases[] = {
        {"count 0", empty, 0.3, 0.0f},
        {"count 1", single, 0.0, 0.5f},
        {"count 1", single, 0.9, 0.5f},
        {"ramp", ramp, 0.0, -32767.0f / 32768.0f},
        {"ramp", ramp, 0.5, 0.0f},
        {"ramp", ramp, 0.25, -0.5f}, // -16383.5 rounds to the even -16384
        {"ramp", ramp, 0.75, 0.5f},  // 16383.5 rounds to 16384
        {"ramp", ramp, 0.999999, 32767.0f / 32768.0f},
        {"before first", late, 0.1, 0.25f},
        {"after last", late, 0.9, -0.25f},
        {"between", late, 0.5, 0.0f},
        {"jump, left side", jump, 0.25, 0.25f},
        {"jump, at x", jump, 0.5, 0.5f},
        {"jump, right side", jump, 8193.0 / 16384.0, -16384.0f / 32768.0f},
        {"unsorted, index order", unsorted, 0.25, -0.25f},
        {"unsorted, beyond last", unsorted, 0.75, 32767.0f / 32768.0f},
        {"stacked last points", stacked, 5000.0 / 16384.0, 0.25f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(envelopeValue(c.data.data(), c.x), c.value) << c.name << " x " << c.x;
}

TEST(Envelope, PhaseRoundsToTheGrid) {
    // q = rint(16384 x), ties to even: 0.5 / 16384 goes to 0, 1.5 / 16384 to 2.
    const auto steep = envelope({{0, 0}, {4, 32764}});
    EXPECT_EQ(envelopeValue(steep.data(), 0.5 / 16384.0), 0.0f);
    // q = 2 is halfway along the four-unit segment: 2 / 4 · 32764 = 16382.
    EXPECT_EQ(envelopeValue(steep.data(), 1.5 / 16384.0), 16382.0f / 32768.0f);
}

TEST(Envelope, StoredValuesOutOfRangeStayDefined) {
    auto d = envelope({{0, 0}, {16384, 16384}});
    d[3] = 1e30f; // x far beyond the int range
    d[4] = 5.0f;  // y beyond the clamp
    d[1] = kNaN;
    d[2] = -kNaN;
    for (double x : {0.0, 0.5, 0.99, -3.0, 1e300}) {
        const float v = envelopeValue(d.data(), x);
        EXPECT_GE(v, -1.0f);
        EXPECT_LT(v, 1.0f);
    }
    d[0] = 1e9f; // more than 128 points reads as 128
    EXPECT_TRUE(std::isfinite(envelopeValue(d.data(), 0.5)));
    // A y of 5 · 32768 clamps to 32767 / 32768.
    EXPECT_EQ(envelopeValue(envelope({{0, 5 * 32768}}).data(), 0.5), 32767.0f / 32768.0f);
}

TEST(Envelope, PhaseFollowsTheClock) {
    Rig rig;
    const auto ramp = envelope({{0, -32767}, {16384, 32767}});
    std::copy(ramp.begin(), ramp.end(), rig.p.begin() + pid::envelopeData(0));
    std::copy(ramp.begin(), ramp.end(), rig.p.begin() + pid::envelopeData(1));
    rig.clock.cycleRates[1] = 1.0; // a 4-bar cycle
    rig.clock.songPosition = 32.0; // half of the 16-bar cycle, two of the 4-bar cycle
    // Envelope 0 at phase 0.5 of the ramp gives 0; envelope 1 at phase 0 gives the ramp's start.
    EXPECT_EQ(rig.run()[4], 0.0f);
    EXPECT_EQ(rig.run()[5], -32767.0f / 32768.0f);
    rig.clock.songPosition = -16.0; // pre-roll: still a phase in [0, 1), here 0.75
    // −16 / 64 = −0.25 wraps to 0.75, giving 0.5; −16 / 16 = −1 wraps to 0.
    EXPECT_EQ(rig.run()[4], 0.5f);
    EXPECT_EQ(rig.run()[5], -32767.0f / 32768.0f);
}

// ---------------------------------------------------------------- LFOs

float freeLfo(int wave, float phase) {
    Rig rig;
    // LFO 1 runs with sync off, and the given phase is stored in mods.s[10] before one chunk.
    rig.p[pid::lfoType(1)] = lfoWaveValue(wave);
    rig.mods.s[10] = phase;
    return rig.run()[6];
}

TEST(Lfo, WaveShapes) {
    struct Case {
        int wave;
        float phase;
        float out;
    };
    // Expected shapes include wave 0 as sine, 2 as 2p − 1, 3 as 1 − 2p and 4 as a triangle from +1
    // at 0 to −1 at 0.5; indices 8 and 15 fall back to sine.
    const Case cases[] = {
        {0, 0.0f, 0.0f},  {0, 0.25f, 1.0f},   {0, 0.75f, -1.0f}, {1, 0.25f, -1.0f}, {1, 0.75f, 1.0f},
        {2, 0.0f, -1.0f}, {2, 0.25f, -0.5f},  {2, 0.75f, 0.5f},  {3, 0.0f, 1.0f},   {3, 0.25f, 0.5f},
        {4, 0.0f, 1.0f},  {4, 0.25f, 0.0f},   {4, 0.5f, -1.0f},  {4, 0.875f, 0.5f}, {5, 0.25f, -1.0f},
        {5, 0.5f, 0.0f},  {5, 0.75f, 1.0f},   {6, 0.25f, 1.0f},  {6, 0.75f, -1.0f}, {6, 0.05f, 0.9270510f},
        {8, 0.25f, 1.0f}, {15, 0.75f, -1.0f}, // beyond the list: sine
    };
    for (const Case& c : cases)
        EXPECT_NEAR(freeLfo(c.wave, c.phase), c.out, 1e-6f) << c.wave << " @ " << c.phase;
}

TEST(Lfo, FreeRunningAdvance) {
    Rig rig;
    rig.p[pid::lfoRate(1)] = 0.5f; // 5.075 Hz
    rig.p[pid::lfoRate(2)] = 1.0f; // 20 Hz
    rig.mods.s[10] = 0.25f;
    rig.mods.s[11] = 0.999f;
    // The rate knob maps to 0.1 + 19.9 · knob² Hz, so 0.5 gives 5.075 Hz. 128 frames add 128 · Hz
    // / 48000, so 0.999 + 0.0533 wraps to 0.0523.
    rig.run(128);
    EXPECT_NEAR(rig.mods.s[10], 0.25f + 128.0f * 5.075f / 48000.0f, 1e-6f);
    EXPECT_NEAR(rig.mods.s[11], 0.999f + 128.0f * 20.0f / 48000.0f - 1.0f, 1e-6f); // wrapped
    // Sync off ignores the clock.
    rig.clock.songPosition = 123.4;
    const float before = rig.mods.s[10];
    rig.run(64);
    EXPECT_NEAR(rig.mods.s[10], before + 64.0f * 5.075f / 48000.0f, 1e-6f);
}

float syncedSaw(float rate, double position) {
    // LFO 2 synced with a rising saw, so output 7 is 2 · phase − 1 with the phase from the song
    // position.
    Rig rig;
    rig.p[pid::lfoRate(2)] = rate;
    rig.p[pid::lfoSync(2)] = 1.0f;
    rig.p[pid::lfoType(2)] = lfoWaveValue(2);
    rig.clock.songPosition = position;
    return rig.run()[7];
}

TEST(Lfo, SyncedRates) {
    // Rate 1.0: one cycle per 1/64 note (1/16 beat); rate 0.0: one per two bars (8 beats).
    EXPECT_NEAR(syncedSaw(1.0f, 1.0 / 64.0), -0.5f, 1e-6f);
    EXPECT_NEAR(syncedSaw(1.0f, 1.0 / 32.0), 0.0f, 1e-6f);
    EXPECT_NEAR(syncedSaw(1.0f, 10.0 + 3.0 / 64.0), 0.5f, 1e-5f);
    EXPECT_NEAR(syncedSaw(0.0f, 2.0), -0.5f, 1e-6f);
    EXPECT_NEAR(syncedSaw(0.0f, 4.0), 0.0f, 1e-6f);
    EXPECT_NEAR(syncedSaw(0.0f, 14.0), 0.5f, 1e-6f);
    EXPECT_NEAR(syncedSaw(0.5f, 0.375), 0.0f, 1e-6f);        // 3/16 note = 0.75 beats
    EXPECT_NEAR(syncedSaw(0.97f, 1.0 / 64.0), -0.5f, 1e-6f); // rint(0.48) = 0: still 1/64
}

TEST(Lfo, NegativePhasesBeforeTheSongStart) {
    struct Case {
        int wave;
        double position;
        float out;
    };
    // Rate 0: phase = position / 8 beats; -0.3 beats gives -0.0375, -7.2 beats -0.9.
    const Case cases[] = {
        {2, -0.3, -1.075f}, {2, -7.2, -2.8f}, {3, -0.3, 1.075f}, {3, -7.2, 2.8f},  {4, -0.3, 1.15f},
        {5, -0.3, -1.0f},   {5, -4.0, -1.0f}, {5, -7.2, -1.0f},  {0, -2.0, -1.0f},
    };
    // Synced at rate 0 the phase is position / 8, not wrapped below zero, so the shapes run past
    // ±1: 2 · (−0.0375) − 1 = −1.075.
    for (const Case& c : cases) {
        Rig rig;
        rig.p[pid::lfoRate(1)] = 0.0f;
        rig.p[pid::lfoSync(1)] = 1.0f;
        rig.p[pid::lfoType(1)] = lfoWaveValue(c.wave);
        rig.clock.songPosition = c.position;
        EXPECT_NEAR(rig.run()[6], c.out, 2e-6f) << c.wave << " @ " << c.position;
    }
}

// Indices of the chunks at which the output changed.
std::vector<int> changes(const std::vector<float>& outputs) {
    std::vector<int> at;
    for (size_t i = 1; i < outputs.size(); ++i)
        if (outputs[i] != outputs[i - 1]) at.push_back(static_cast<int>(i));
    return at;
}

TEST(Lfo, RandomHoldsUntilTheFreePhaseWraps) {
    Rig rig;
    rig.p[pid::lfoType(1)] = lfoWaveValue(7);
    rig.p[pid::lfoRate(1)] = std::sqrt(0.9f / 19.9f); // 1 Hz
    std::vector<float> out;
    for (int i = 0; i < 2000; ++i) {
        out.push_back(rig.run()[6]);
        EXPECT_GE(out.back(), -1.0f);
        EXPECT_LT(out.back(), 1.0f);
    }
    const std::vector<int> at = changes(out);
    ASSERT_EQ(at.size(), 5u); // 2000 chunks of 128 frames are 5.3 s
    // A chunk is 128 / 48000 s, so at 1 Hz the phase wraps and the random value changes every 375
    // chunks, within two.
    for (size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], 375.0 * static_cast<double>(i + 1), 2.0);
}

TEST(Lfo, RandomInSyncModeWrapsWithTheSong) {
    // Rate 1.0: a cycle per 1/16 beat; chunks 1/64 beat apart, so a new value every 4 chunks,
    // also while the phase is negative.
    for (double start : {0.0, -1.0}) {
        Rig rig;
        rig.p[pid::lfoType(1)] = lfoWaveValue(7);
        rig.p[pid::lfoRate(1)] = 1.0f;
        rig.p[pid::lfoSync(1)] = 1.0f;
        std::vector<float> out;
        for (int i = 0; i <= 32; ++i) {
            // Positions sit 1/256 beat past each chunk's 1/64 grid, off the 1/16-beat cycle
            // boundaries; 33 chunks span eight cycles.
            rig.clock.songPosition = start + i / 64.0 + 1.0 / 256.0;
            out.push_back(rig.run()[6]);
        }
        const std::vector<int> at = changes(out);
        EXPECT_EQ(at.size(), 8u) << start;
        for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 4) << start;
    }
}

TEST(Lfo, BadRatesNeverPoisonThePhase) {
    // NaN and ±1e30 rates, free on LFO 1 and synced on LFO 2, must leave mods.s[10] to s[15]
    // finite.
    for (float rate : {kNaN, 1e30f, -1e30f}) {
        Rig rig;
        rig.p[pid::lfoRate(1)] = rate;
        rig.p[pid::lfoRate(2)] = rate;
        rig.p[pid::lfoSync(2)] = 1.0f;
        rig.clock.songPosition = 3.3;
        for (int i = 0; i < 4; ++i) rig.run();
        for (int k = 10; k < 16; ++k) EXPECT_TRUE(std::isfinite(rig.mods.s[k])) << rate << " state " << k;
    }
}

// ---------------------------------------------------------------- follower

TEST(Follower, ThresholdRangeAndSpeed) {
    struct Case {
        float threshold, range, level, out;
    };
    // Threshold knob t maps to −96 + 96 · t dB and range knob r to 2 + 40 · r dB. The output is
    // (level − threshold) / range, clamped to 0 .. 1: knob 0.5 at −37 dB gives 11 / 22 = 0.5.
    const Case cases[] = {
        {0.5f, 0.5f, -60.0f, 0.0f}, // threshold -48 dB, range 22 dB
        {0.5f, 0.5f, -48.0f, 0.0f},  {0.5f, 0.5f, -37.0f, 0.5f}, {0.5f, 0.5f, -26.0f, 1.0f},
        {0.5f, 0.5f, 0.0f, 1.0f},    {1.0f, 0.0f, -1.0f, 0.0f},  // threshold 0 dB, range 2 dB
        {1.0f, 0.0f, 1.0f, 0.5f},    {0.0f, 1.0f, -75.0f, 0.5f}, // -96 dB, 42 dB
        {0.5f, 0.5f, -200.0f, 0.0f}, {0.5f, 0.5f, kNaN, 0.0f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.p[pid::AudioInThreshold] = c.threshold;
        rig.p[pid::AudioInRange] = c.range;
        rig.p[pid::AudioInSpeed] = 0.0f; // follows at once
        rig.mods.s[16] = 0.7f;
        EXPECT_NEAR(rig.run(128, c.level)[8], c.out, 1e-6f) << c.level;
    }
}

TEST(Follower, SmoothingFreezingAndReset) {
    Rig rig;
    rig.p[pid::AudioInSpeed] = 0.5f;
    // Speed 0.5 moves halfway per chunk: 0 → 0.5 → 0.75, then silence halves 0.75 to 0.375.
    EXPECT_EQ(rig.run(128, 0.0f)[8], 0.5f);
    EXPECT_EQ(rig.run(128, 0.0f)[8], 0.75f);
    EXPECT_EQ(rig.run(128, -200.0f)[8], 0.375f);
    rig.p[pid::AudioInSpeed] = 1.0f;
    // Speed 1 freezes the value at any level.
    for (float level : {0.0f, -200.0f, -30.0f}) EXPECT_EQ(rig.run(128, level)[8], 0.375f);
    // resetFollower brings it to 0, where speed 1 then holds it.
    resetFollower(rig.mods);
    EXPECT_EQ(rig.run(128, 0.0f)[8], 0.0f);
}

TEST(Follower, StaysInRangeWithStoredSpeedsOutsideIt) {
    // Stored speeds outside 0 .. 1 or NaN, with the level alternating between 0 dB and silence,
    // must keep the output within 0 .. 1.
    for (float speed : {2.0f, -1.0f, kNaN}) {
        Rig rig;
        rig.p[pid::AudioInSpeed] = speed;
        for (int i = 0; i < 200; ++i) {
            const float out = rig.run(128, i % 2 ? 0.0f : -200.0f)[8];
            ASSERT_GE(out, 0.0f) << speed;
            ASSERT_LE(out, 1.0f) << speed;
        }
    }
}

// ---------------------------------------------------------------- everything at once

TEST(Modulators, ExtremeSnapshotsAndPositionsStayFinite) {
    // Every parameter set to NaN, ±1e30 or 3 is run with positions up to ±1e300 and 65536 steps
    // per beat. After three chunks none of mods.s[0] to s[16] may be NaN; infinities are not
    // checked.
    for (float fill : {kNaN, 1e30f, -1e30f, 3.0f}) {
        for (double position : {0.0, -1e300, 1e300, 1e12}) {
            Rig rig;
            std::fill(rig.p.begin(), rig.p.end(), fill);
            rig.clock.songPosition = position;
            rig.clock.stepRates[0] = 65536.0;
            for (int i = 0; i < 3; ++i) rig.run();
            for (int k = 0; k < 17; ++k)
                ASSERT_FALSE(std::isnan(rig.mods.s[k])) << fill << " @ " << position << " state " << k;
        }
    }
}

} // namespace
} // namespace trvl
