#include <gtest/gtest.h>

#include <cmath>

#include "modules/vst3/param_mapping.h"

using trvl::vst3::countSteps;
using trvl::vst3::ParamMapping;
using trvl::vst3::toNormalized;
using trvl::vst3::toPlain;

TEST(Vst3ParamMapping, ContinuousRangesMapLinearly) {
    const ParamMapping m{2, 0.0, 1.0, 1.0, 0};
    const ParamMapping wide{9, -2.0, 6.0, 0.0, 0};
    const struct {
        const ParamMapping& m;
        double plain, normalized;
    } rows[] = {{m, 0.0, 0.0},     {m, 0.25, 0.25},   {m, 1.0, 1.0},
                {wide, -2.0, 0.0}, {wide, 0.0, 0.25}, {wide, 6.0, 1.0}};
    for (const auto& r : rows) {
        EXPECT_DOUBLE_EQ(toNormalized(r.m, r.plain), r.normalized);
        EXPECT_DOUBLE_EQ(toPlain(r.m, r.normalized), r.plain);
    }
    // Out of range and NaN never leave the range.
    EXPECT_EQ(toNormalized(m, 7.0), 1.0);
    EXPECT_EQ(toNormalized(m, -1.0), 0.0);
    EXPECT_EQ(toNormalized(m, NAN), 0.0);
    EXPECT_EQ(toPlain(wide, 2.0), 6.0);
    EXPECT_EQ(toPlain(wide, NAN), -2.0);
    EXPECT_EQ(toNormalized(ParamMapping{1, 1.0, 1.0, 1.0, 0}, 1.0), 0.0); // empty range
}

// Stepped: plain values on the grid, normalised values k / steps, equal bins when reading back.
TEST(Vst3ParamMapping, SteppedRangesUseEqualBins) {
    const ParamMapping routing{10, 0.0, 1.4, 0.0, 7};
    for (int k = 0; k <= 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(toPlain(routing, k / 7.0), 0.2 * k, 1e-12);
        EXPECT_NEAR(toNormalized(routing, 0.2 * k), k / 7.0, 1e-12);
    }
    // Bin edges: [k/8, (k+1)/8) is step k; 1.0 is the last step.
    EXPECT_NEAR(toPlain(routing, 0.124), 0.0, 1e-12);
    EXPECT_NEAR(toPlain(routing, 0.126), 0.2, 1e-12);
    EXPECT_NEAR(toPlain(routing, 0.999), 1.4, 1e-12);
    // A plain value between steps goes to the nearest.
    EXPECT_NEAR(toNormalized(routing, 0.29), 1.0 / 7.0, 1e-12);
    const ParamMapping toggle{123, 0.0, 1.0, 0.0, 1};
    EXPECT_EQ(toPlain(toggle, 0.49), 0.0);
    EXPECT_EQ(toPlain(toggle, 0.5), 1.0);
}

TEST(Vst3ParamMapping, StepsAreCountedFromDistinctTexts) {
    // Routing: names change at 0.1, 0.3, ... (trunc(5v + 0.5)): 8 texts, 7 steps.
    auto routing = [](double v, std::string& text) {
        text = std::to_string(static_cast<int>(std::trunc(5.0 * v + 0.5)));
        return true;
    };
    EXPECT_EQ(countSteps(0.0, 1.4, routing), 7);
    auto length = [](double v, std::string& text) {
        text = std::to_string(static_cast<int>(std::rint(60.0 * v)) + 4) + " steps";
        return true;
    };
    EXPECT_EQ(countSteps(0.0, 1.0, length), 60);
    auto none = [](double, std::string&) { return false; };
    EXPECT_EQ(countSteps(0.0, 1.0, none), 0);
}
