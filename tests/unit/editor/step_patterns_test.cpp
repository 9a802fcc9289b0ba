// The step sequencer formulas: stored values, the pattern operations as a table of cases, and the
// playhead's step against the step the engine actually plays.
#include "core/engine/clock.h"
#include "core/engine/modulators.h"
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "core/params/param_values.h"
#include "editor/panels/step_patterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace trvl {
namespace {

// Every step beyond the given list holds -7, a value no operation writes. A -7 surviving there
// shows that steps past the pattern length were left alone.
StepLevels levelsOf(std::initializer_list<int> list) {
    StepLevels out{};
    out.fill(-7); // marks steps no operation may touch
    size_t i = 0;
    for (int v : list) out[i++] = v;
    return out;
}

TEST(StepPatterns, StoredValuesRoundTrip) {
    // Each written value must read back as the same level, length or rate choice.
    for (int level = 0; level <= 100; ++level) EXPECT_EQ(stepLevel(stepLevelValue(level)), level) << level;
    for (int length = 4; length <= 64; ++length)
        EXPECT_EQ(patternSteps(patternStepsValue(length)), length) << length;
    for (int i = 0; i < kRateChoices; ++i) EXPECT_EQ(rateChoice(rateChoiceValue(i)), i) << i;
    // Outside the written range the reading is clamped; the operations write only [2/3, 1].
    const struct {
        float stored;
        int level;
    } levels[] = {{0.0f, 0},
                  {0.5f, 0},
                  {1.0f, 100},
                  {1.5f, 100},
                  {-3.0f, 0},
                  {std::numeric_limits<float>::quiet_NaN(), 0},
                  {std::numeric_limits<float>::infinity(), 100}};
    for (const auto& c : levels) EXPECT_EQ(stepLevel(c.stored), c.level) << c.stored;
    // patternSteps clamps to 1..64.
    EXPECT_EQ(patternSteps(-1.0f), 1);
    EXPECT_EQ(patternSteps(2.0f), 64);
    // Worked through trunc(9v + 0.5): 1.0 gives 9.5, which is 9. 0.05 gives 0.95, which is 0. 0.06
    // gives 1.04, which is 1.
    EXPECT_EQ(rateChoice(1.0f), 9);
    EXPECT_EQ(rateChoice(0.05f), 0);
    EXPECT_EQ(rateChoice(0.06f), 1); // trunc(9v + 0.5)
    EXPECT_EQ(rateChoice(-1.0f), 0);
    EXPECT_EQ(rateChoice(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(StepPatterns, OperationsFollowTheirRules) {
    struct Case {
        int op;
        int length;
        StepLevels src, expected;
    };
    const StepLevels full8 = levelsOf({100, 100, 100, 100, 100, 100, 100, 100});
    // By the cases, op 0 zeroes, 1 fills with 100 and 2 sets 50. Op 3 gives 100 - x. 4 and 5
    // rotate right and left, and 6 reverses. 9 and 10 ramp up or down towards the first level,
    // rounding halves away from zero. 11 repeats the first half and 12 the first quarter. Any
    // other op returns the levels unchanged.
    const Case cases[] = {
        {0, 4, levelsOf({10, 20, 30, 40}), levelsOf({0, 0, 0, 0})},
        {1, 4, levelsOf({10, 20, 30, 40}), levelsOf({100, 100, 100, 100})},
        {2, 4, levelsOf({10, 20, 30, 40}), levelsOf({50, 50, 50, 50})},
        {3, 4, levelsOf({10, 20, 30, 100}), levelsOf({90, 80, 70, 0})},
        {4, 4, levelsOf({10, 20, 30, 40}), levelsOf({40, 10, 20, 30})},
        {5, 4, levelsOf({10, 20, 30, 40}), levelsOf({20, 30, 40, 10})},
        {6, 5, levelsOf({1, 2, 3, 4, 5}), levelsOf({5, 4, 3, 2, 1})},
        {9, 8, full8, levelsOf({0, 14, 29, 43, 57, 71, 86, 100})},
        {10, 8, full8, levelsOf({100, 86, 71, 57, 43, 29, 14, 0})},
        {9, 3, levelsOf({25, 25, 25}), levelsOf({0, 13, 25})}, // 12.5 rounds away from zero
        {10, 3, levelsOf({25, 25, 25}), levelsOf({25, 13, 0})},
        {9, 7, levelsOf({3, 3, 3, 3, 3, 3, 3}), levelsOf({0, 1, 1, 2, 2, 3, 3})}, // 3 x 1/6 = 0.5 exactly
        {9, 1, levelsOf({60}), levelsOf({60})},                                   // one step: m = 1
        {10, 1, levelsOf({60}), levelsOf({0})},
        {11, 5, levelsOf({1, 2, 3, 4, 5}), levelsOf({1, 2, 1, 2, 1})},
        {11, 8, levelsOf({1, 2, 3, 4, 5, 6, 7, 8}), levelsOf({1, 2, 3, 4, 1, 2, 3, 4})},
        {11, 3, levelsOf({1, 2, 3}), levelsOf({1, 1, 1})}, // 3 div 2 < 2
        {12, 4, levelsOf({1, 2, 3, 4}), levelsOf({1, 1, 1, 1})},
        {12, 7, levelsOf({1, 2, 3, 4, 5, 6, 7}), levelsOf({1, 1, 1, 1, 1, 1, 1})},
        {12, 8, levelsOf({1, 2, 3, 4, 5, 6, 7, 8}), levelsOf({1, 2, 1, 2, 1, 2, 1, 2})},
        {12, 12, levelsOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         levelsOf({1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3})},
        {13, 4, levelsOf({1, 2, 3, 4}), levelsOf({1, 2, 3, 4})}, // not an operation
        {-1, 4, levelsOf({1, 2, 3, 4}), levelsOf({1, 2, 3, 4})},
    };
    // A fixed seed keeps every run the same, and the generator is handed to each operation.
    std::mt19937 random(1);
    for (const Case& c : cases)
        EXPECT_EQ(patternOpLevels(c.op, c.src, c.length, random), c.expected)
            << "op " << c.op << " length " << c.length;

    StepLevels full64{};
    for (int i = 0; i < 64; ++i) full64[static_cast<size_t>(i)] = i;
    // Op 4 on all 64 steps wraps the last step to the front: step 0 takes 63 and step 63 takes 62.
    StepLevels shifted = patternOpLevels(4, full64, 64, random);
    EXPECT_EQ(shifted[0], 63);
    EXPECT_EQ(shifted[63], 62);
}

TEST(StepPatterns, RandomOperationsStayInRangeAndReachBothEnds) {
    std::mt19937 random(7);
    const StepLevels src = levelsOf({50, 50, 50, 50, 50, 50, 50, 50, 50, 50});
    std::vector<int> seen(101, 0);
    int ons = 0, offs = 0;
    // 2000 rounds of 10 steps is 20000 draws per operation. Each of the 101 levels should get
    // about 198 and must get more than 80. Op 8's on/off split should come near 10000 each.
    for (int round = 0; round < 2000; ++round) {
        const StepLevels r = patternOpLevels(7, src, 10, random);
        const StepLevels b = patternOpLevels(8, src, 10, random);
        for (int i = 0; i < 10; ++i) {
            ASSERT_GE(r[static_cast<size_t>(i)], 0);
            ASSERT_LE(r[static_cast<size_t>(i)], 100);
            ++seen[static_cast<size_t>(r[static_cast<size_t>(i)])];
            ASSERT_TRUE(b[static_cast<size_t>(i)] == 0 || b[static_cast<size_t>(i)] == 100);
            (b[static_cast<size_t>(i)] == 100 ? ons : offs)++;
        }
        EXPECT_EQ(r[10], -7); // beyond the pattern nothing changes
        EXPECT_EQ(b[10], -7);
    }
    for (int level = 0; level <= 100; ++level) EXPECT_GT(seen[static_cast<size_t>(level)], 80) << level;
    EXPECT_NEAR(ons, 10000, 400);
    EXPECT_NEAR(offs, 10000, 400);
}

TEST(StepPatterns, UniformLevelRejectsTheBiasedDraws) {
    // The level is the high half of draw x 101; a low half under 68 (= 2^32 mod 101) draws again.
    struct Case {
        std::vector<uint32_t> draws;
        int level;
        size_t used;
    };
    const Case cases[] = {
        {{0xFFFFFFFFu}, 100, 1},
        {{0x80000000u}, 50, 1},
        {{0u, 0xFFFFFFFFu}, 100, 2}, // low half 0
        {{42524428u}, 0, 1},         // x 101 = 2^32 - 68: low half 2^32 - 68, kept
        {{42524429u, 7u}, 0, 2},     // x 101 = 2^32 + 33: low half 33, drawn again
        {{42524429u, 0u, 85039000u}, 1, 3},
    };
    for (const Case& c : cases) {
        size_t next = 0;
        // The lambda hands out the table's draws in order, and next counts how many uniformLevel
        // consumed.
        const int level = uniformLevel([&] { return c.draws[next++]; });
        EXPECT_EQ(level, c.level) << c.draws[0];
        EXPECT_EQ(next, c.used) << c.draws[0];
    }
}

// The step lit by the playhead is the step the engine plays at the same song position.
TEST(StepPatterns, CurrentStepIsTheSoundingStep) {
    struct Case {
        double beats, stepsPerBeat;
        float swing;
        int length, step;
    };
    // Steps are beats x stepsPerBeat taken modulo the length, and full swing holds an odd step
    // back by half a step. For example, 2.5/4 beats at 4 per beat is 2.5 steps, which is step 2.
    const Case cases[] = {
        {1.3 / 4, 4, 1.0f, 16, 0}, // 1.3 steps with full swing: still step 0 (1.3 - 0.5 = 0.8)
        {1.3 / 4, 4, 0.0f, 16, 1}, {2.5 / 4, 4, 1.0f, 16, 2}, {16.0, 4, 0.0f, 16, 0}, {-0.05, 4, 0.0f, 4, 0},
        {-0.3, 4, 0.0f, 4, 3},     {-0.45, 4, 1.0f, 4, 2},    {-1e6, 1, 0.0f, 7, 6}, // -1e6 = -142857 x 7 - 1
        {1e30, 2, 0.0f, 16, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(currentStep(c.beats, c.stepsPerBeat, c.swing, c.length), c.step) << c.beats;

    // All parameters start at 0. Sequence 1 gives step i the level i, so the modulator output
    // tells which step sounded.
    std::vector<float> p(kParamCount, 0.0f);
    Clock clock;
    activateClock(clock, 48000.0);
    ModulatorState mods;
    for (int i = 0; i < 64; ++i) p[static_cast<size_t>(pid::seqStep(1, i))] = stepLevelValue(i);
    for (float swing : {0.0f, 0.3f, 1.0f})
        for (int length : {4, 7, 16, 64})
            for (int rate : {0, 3, 9}) {
                p[pid::Swing] = swing;
                p[pid::seqLength(1)] = patternStepsValue(length);
                clock.stepRates[0] = speedFactor(rateChoiceValue(rate));
                // The sweep covers negative and positive positions in 0.173-beat steps, so
                // positions fall at many offsets within a step.
                for (double beats = -37.0; beats < 37.0; beats += 0.173) {
                    clock.songPosition = beats;
                    updateModulators(mods, clock, p.data(), 128, -200.0f);
                    // The output reads as a level in -1..1, so (out + 1) x 50 recovers the level,
                    // which equals the step index.
                    const int sounding = static_cast<int>(std::lround((mods.outputs()[0] + 1.0f) * 50.0f));
                    ASSERT_EQ(currentStep(beats, clock.stepRates[0], swing, length), sounding)
                        << beats << " swing " << swing << " length " << length << " rate " << rate;
                }
            }
}

} // namespace
} // namespace trvl
