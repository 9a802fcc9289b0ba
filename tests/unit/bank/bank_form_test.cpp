// The factory bank's stored form and the row lookups.
#include "core/presets/factory_bank.h"
#include "core/presets/factory_empty_preset.h"
#include "core/presets/factory_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace trvl;

namespace {

// Number of rows in the bank: rows 0 to 268, where row 0 is the Empty Preset.
constexpr int kRows = 269;

} // namespace

// Pins names at a few known rows. It then checks that each category covers one contiguous range of
// rows, so categories never interleave, and that no name is longer than 28 characters.
TEST(FactoryBankForm, HasTheNamesInOrderWithContiguousCategories) {
    ASSERT_EQ(factoryCount(), kRows);
    EXPECT_STREQ(factoryRow(0).name, "Empty Preset");
    EXPECT_STREQ(factoryRow(3).name, "AMP AMove");
    EXPECT_STREQ(factoryRow(250).name, "SNH Tops exciter");
    EXPECT_STREQ(factoryRow(268).name, "VINYL Space scratches");

    struct Range {
        const char* category;
        int first, last;
    } ranges[] = {{"Empty", 0, 0},     {"AMP", 1, 24},    {"DIST", 25, 44},    {"ECHO", 45, 57},
                  {"EXC", 58, 60},     {"FLT", 61, 119},  {"GLTCH", 120, 131}, {"GTR", 132, 134},
                  {"LOFI", 135, 158},  {"MOD", 159, 201}, {"PAN", 202, 212},   {"PITCH", 213, 223},
                  {"REMIX", 224, 239}, {"SEQ", 240, 249}, {"SNH", 250, 250},   {"SYN", 251, 255},
                  {"VINYL", 256, 268}};
    for (const Range& r : ranges)
        for (int row = r.first; row <= r.last; ++row) {
            EXPECT_EQ(categoryOf(factoryRow(row).name), r.category) << "row " << row;
            EXPECT_LE(std::strlen(factoryRow(row).name), 28u) << "row " << row;
        }
}

// Checks the stored form of every row. Each row lists 98 to 300 pairs, and ids rise strictly (so
// none repeats) and stay within 0..1115. Every value is finite and non-zero.
TEST(FactoryBankForm, EveryRowIsSortedUniqueNonZeroAndInRange) {
    size_t total = 0;
    for (int row = 0; row < kRows; ++row) {
        const FactoryRow& r = factoryRow(row);
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.pairs, nullptr);
        EXPECT_GE(r.count, 98u);
        EXPECT_LE(r.count, 300u);
        total += r.count;
        for (uint32_t i = 0; i < r.count; ++i) {
            const FactoryPair& p = r.pairs[i];
            EXPECT_GE(p.id, 0);
            EXPECT_LE(p.id, 1115);
            EXPECT_NE(p.value, 0.0f) << "id " << p.id;
            EXPECT_TRUE(std::isfinite(p.value)) << "id " << p.id;
            if (i > 0) {
                EXPECT_LT(r.pairs[i - 1].id, p.id) << "pairs out of order or repeated at " << i;
            }
        }
    }
    // 269 × 98 = 26362, so the total must be larger than the case where every row sits at the
    // minimum count. At least one row therefore holds more than 98 pairs.
    EXPECT_GT(total, 269u * 98u);
}

// Row 0 must match the separate Empty Preset table pair for pair, with exactly 146 entries.
TEST(FactoryBankForm, EmptyPresetIsExactlyTheListedRow) {
    const FactoryRow& r = factoryRow(0);
    ASSERT_EQ(r.count, 146u);
    ASSERT_EQ(r.count, std::size(kEmptyPresetPairs));
    for (uint32_t i = 0; i < r.count; ++i) {
        EXPECT_EQ(r.pairs[i].id, kEmptyPresetPairs[i].id);
        EXPECT_EQ(r.pairs[i].value, kEmptyPresetPairs[i].value);
    }
    // A few entries checked against their written decimals.
    const PresetRecord p = emptyPreset();
    EXPECT_EQ(p.name, "Empty Preset");
    EXPECT_EQ(p.values[2], 1.0f);
    EXPECT_EQ(p.values[9], 0.495f);
    EXPECT_EQ(p.values[29], 0.625f);
    EXPECT_EQ(p.values[120], 0.245f);
    EXPECT_EQ(p.values[399], 0.715f);
    EXPECT_EQ(p.values[417], 0.6667f);
    EXPECT_EQ(p.values[418], 0.0f);
    EXPECT_EQ(p.values[880], 1.0f);
    EXPECT_EQ(p.values[1115], 0.6667f);
    EXPECT_EQ(p.values[18], 0.0f); // FX1 Knob 1: its default is 0.5, but the row does not list it
}

// Compares every pair of rows from row 1 on, across categories too; row 0 is left out. Rows of
// different counts cannot be equal and are skipped. The inner loop stops at the first pair that
// differs.
TEST(FactoryBankForm, RowsOfOneCategoryAreAllDifferent) {
    for (int a = 1; a < kRows; ++a)
        for (int b = a + 1; b < kRows; ++b) {
            const FactoryRow& ra = factoryRow(a);
            const FactoryRow& rb = factoryRow(b);
            if (ra.count != rb.count) continue;
            bool same = true;
            for (uint32_t i = 0; same && i < ra.count; ++i)
                same = ra.pairs[i].id == rb.pairs[i].id && ra.pairs[i].value == rb.pairs[i].value;
            EXPECT_FALSE(same) << ra.name << " and " << rb.name << " hold the same values";
        }
}

TEST(FactoryBankLookup, RowsOutsideTheBankGiveTheEmptyPreset) {
    const PresetRecord empty = emptyPreset();
    // Covers negative rows and rows at or past the bank size. Each must give the Empty Preset's
    // name and exactly the values emptyPreset returns.
    for (int row : {-1, 269, -5, 100000}) {
        const PresetRecord p = factoryPreset(row);
        EXPECT_EQ(p.name, "Empty Preset") << row;
        EXPECT_EQ(p.values, empty.values) << row;
    }
}

// Checks that factoryPreset gives each listed id its row value and leaves every other slot at 0,
// not at the parameter's default.
TEST(FactoryBankLookup, UnlistedParametersLoadAsZeroNotAsTheirDefaults) {
    for (int row = 0; row < kRows; ++row) {
        const FactoryRow& r = factoryRow(row);
        const PresetRecord p = factoryPreset(row);
        EXPECT_EQ(p.name, r.name);
        std::vector<bool> listed(p.values.size(), false);
        for (uint32_t i = 0; i < r.count; ++i) {
            // Ids are used directly as indexes, which relies on the 0..1115 range checked in the
            // stored-form test.
            listed[static_cast<size_t>(r.pairs[i].id)] = true;
            EXPECT_EQ(p.values[static_cast<size_t>(r.pairs[i].id)], r.pairs[i].value);
        }
        for (size_t id = 0; id < p.values.size(); ++id)
            if (!listed[id]) {
                ASSERT_EQ(p.values[id], 0.0f) << r.name << " id " << id;
            }
    }
    // The Empty Preset lists no knob value, so FX1 Knob 1 (default 0.5) and the spare 1116 stay 0.
    EXPECT_EQ(factoryPreset(0).values[18], 0.0f);
    // Reading index 1116 means values holds at least 1117 slots. No row can list that index,
    // because ids stop at 1115.
    EXPECT_EQ(factoryPreset(0).values[1116], 0.0f);
}

// A category counts only when it is followed by a space. A name without a space, one that starts
// with a space, or an empty name gives an empty category.
TEST(FactoryBankLookup, CategoryIsTheTextBeforeTheFirstSpace) {
    EXPECT_EQ(categoryOf("AMP AMove"), "AMP");
    EXPECT_EQ(categoryOf("MOD - Pad Flavours"), "MOD");
    EXPECT_EQ(categoryOf("NoSpace"), ""); // no category at all
    EXPECT_EQ(categoryOf(" leading"), "");
    EXPECT_EQ(categoryOf(""), "");
}
