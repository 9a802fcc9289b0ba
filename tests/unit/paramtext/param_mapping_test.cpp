/*
 * Tests the functions that turn a normalised parameter value into an index, a length, a factor or
 * a label, and back again. The index mappings are checked for rounding and clamping, and their
 * inverses must land on the same index. The tests also cover the speed factor's curve and limits,
 * gain to decibels with its floor, the name lookups with their fallbacks, and the exact LFO sync
 * lengths. Table cases stream their name and input when they fail.
 */
#include "core/params/param_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace trvl {
namespace {

// Used as an input to check that NaN maps to a fixed index or factor.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The expected values fit these rules. Effect type is v × 32 rounded half to even and clamped to
// 0..30: 1.5/32 gives 2, 2.5/32 gives 2, 1.0 gives 30. LFO wave is v × 16 with no upper clamp at
// 7, so 0.5 gives 8. Mod source is v × 8 clamped to 0..8, so 0.0625 gives 0 and 0.07 gives 1.
// Pattern length is 4 + 60v clamped to 1..64: -0.04 gives 1.6, which rounds to 2, and NaN gives 4.
// Routing is v × 5 clamped to 0..7. Step level is 300v − 200, capped at 2^30.
TEST(ParamMapping, IndicesRoundTiesToEvenAndClamp) {
    struct Case {
        const char* name;
        int (*f)(float);
        float v;
        int index;
    };
    const Case cases[] = {
        {"effect type", effectTypeIndex, 0.5f / 32.0f, 0},
        {"effect type", effectTypeIndex, 1.5f / 32.0f, 2},
        {"effect type", effectTypeIndex, 2.5f / 32.0f, 2},
        {"effect type", effectTypeIndex, 1.0f, 30},
        {"effect type", effectTypeIndex, -0.2f, 0},
        {"effect type", effectTypeIndex, kNaN, 0},
        {"lfo wave", lfoWaveIndex, 0.5f, 8},
        {"lfo wave", lfoWaveIndex, 1.0f / 32.0f, 0},
        {"lfo wave", lfoWaveIndex, 3.0f / 32.0f, 2},
        {"lfo wave", lfoWaveIndex, -1.0f, 0},
        {"mod source", modSourceIndex, 0.07f, 1},
        {"mod source", modSourceIndex, 0.0625f, 0},
        {"mod source", modSourceIndex, 0.1875f, 2},
        {"mod source", modSourceIndex, 1.0f, 8},
        {"mod source", modSourceIndex, 5.0f, 8},
        {"mod source", modSourceIndex, -1.0f, 0},
        {"pattern length", patternLength, 0.0f, 4},
        {"pattern length", patternLength, 0.200000018f, 16},
        {"pattern length", patternLength, 1.0f, 64},
        {"pattern length", patternLength, 2.0f, 64},
        {"pattern length", patternLength, -0.04f, 2},
        {"pattern length", patternLength, -1.0f, 1},
        {"pattern length", patternLength, kNaN, 4},
        {"routing", routingIndex, 0.0f, 0},
        {"routing", routingIndex, 0.09f, 0},
        {"routing", routingIndex, 0.3f, 2},
        {"routing", routingIndex, 1.4f, 7},
        {"routing", routingIndex, 3.0f, 7},
        {"routing", routingIndex, -1.0f, 0},
        {"step level", stepLevelPercent, 0.0f, -200},
        {"step level", stepLevelPercent, 1.0f, 100},
        {"step level", stepLevelPercent, 0.5f, -50},
        {"step level", stepLevelPercent, 1e30f, 1 << 30},
    };
    for (const Case& c : cases) EXPECT_EQ(c.f(c.v), c.index) << c.name << " " << c.v;
}

TEST(ParamMapping, InversesSelectTheirIndex) {
    for (int i = 0; i <= 30; ++i) EXPECT_EQ(effectTypeIndex(effectTypeValue(i)), i);
    for (int i = 0; i <= 7; ++i) EXPECT_EQ(lfoWaveIndex(lfoWaveValue(i)), i);
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(modSourceIndex(modSourceValue(i)), i);
    for (int n = 4; n <= 64; ++n) EXPECT_EQ(patternLength(patternLengthValue(n)), n);
    for (int i = 0; i <= 7; ++i) EXPECT_EQ(routingIndex(routingValue(i)), i);
    // The loop walks each inverse from its lowest to its highest index; the step level values are
    // level/300 + 2/3, which undo 300v − 200.
    EXPECT_EQ(routingValue(7), 1.4f); // the parameter's maximum
    for (int level = 0; level <= 100; ++level)
        EXPECT_EQ(stepLevelPercent(static_cast<float>(level) * 0.0033333334f + 0.6666667f), level);
}

// The values fit 2^(9v) / 16: 2/9 gives 2^2 / 16 = 0.25 and 2/3 gives 2^6 / 16 = 4. The exponent
// is capped at 20, so 3.0 gives 65536, and it floors at 0 for negative input and NaN.
TEST(ParamMapping, SpeedFactor) {
    EXPECT_EQ(speedFactor(0.0f), 1.0 / 16.0);
    EXPECT_EQ(speedFactor(2.0f / 9.0f), 0.25);
    EXPECT_EQ(speedFactor(2.0f / 3.0f), 4.0);
    EXPECT_EQ(speedFactor(1.0f), 32.0);
    EXPECT_EQ(speedFactor(3.0f), 65536.0); // 2^20 / 16 at most
    EXPECT_EQ(speedFactor(-1.0f), 1.0 / 16.0);
    EXPECT_EQ(speedFactor(kNaN), 1.0 / 16.0);
}

// This is 20·log10(gain) down to 1e-9, which is −180 dB. Anything smaller, including zero and
// negative gain, returns the −200 dB floor.
TEST(ParamMapping, GainToDb) {
    EXPECT_EQ(gainToDb(1.0), 0.0);
    EXPECT_NEAR(gainToDb(2.0), 6.0206, 1e-4);
    EXPECT_NEAR(gainToDb(1e-9), -180.0, 1e-9);
    EXPECT_EQ(gainToDb(0.99e-9), -200.0);
    EXPECT_EQ(gainToDb(0.0), -200.0);
    EXPECT_EQ(gainToDb(-1.0), -200.0);
}

// Out-of-range routing and modulator numbers give "?", while an out-of-range LFO wave falls back
// to "Sin". Index 8, which lfoWaveIndex(0.5) returns, therefore reads as "Sin".
TEST(ParamMapping, NameTables) {
    EXPECT_STREQ(routingName(0), "0: 1-2-3-4-5-6");
    EXPECT_STREQ(routingName(7), "7: 1-(2-3)|(4-5)-6");
    EXPECT_STREQ(routingName(8), "?");
    EXPECT_STREQ(routingName(-1), "?");
    EXPECT_STREQ(lfoWaveName(7), "Random");
    EXPECT_STREQ(lfoWaveName(8), "Sin");
    EXPECT_STREQ(lfoWaveName(-1), "Sin");
    EXPECT_STREQ(modulatorName(0), "Sequencer 1");
    EXPECT_STREQ(modulatorName(8), "Audio In");
    EXPECT_STREQ(modulatorName(9), "?");
}

TEST(ParamMapping, SyncLengthsAreTheNearestFloats) {
    // The fractions run from 1/64 up to 2/1, in the same order as kLfoSyncLengths. Each expected
    // length is the double quotient rounded once to float.
    const int fractions[kLfoSyncCount][2] = {{1, 64}, {1, 32}, {1, 24}, {1, 16}, {1, 12}, {3, 32},
                                             {1, 8},  {1, 6},  {3, 16}, {1, 4},  {1, 3},  {3, 8},
                                             {1, 2},  {2, 3},  {3, 4},  {1, 1},  {2, 1}};
    for (int i = 0; i < kLfoSyncCount; ++i)
        EXPECT_EQ(kLfoSyncLengths[i],
                  static_cast<float>(static_cast<double>(fractions[i][0]) / fractions[i][1]))
            << i;
}

} // namespace
} // namespace trvl
