// The parameter table: membership, ranges and exact defaults.
#include "core/params/param_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include <set>
#include <thread>

using namespace trvl;

TEST(ParamTable, FindsOnlyTableIds) {
    // The listed ids are not rows of the table, including a negative id and ids past the last row,
    // so each lookup must return null; ids 2, 199 and 1115 are rows, and row 1115 also carries its
    // module name.
    for (int64_t id : {0, 1, 129, 198, 201, 264, 265, 600, 1113, 1116, 1117, -1, 5000})
        EXPECT_EQ(findParam(id), nullptr) << id;
    ASSERT_NE(findParam(2), nullptr);
    EXPECT_EQ(findParam(2)->name, "Dry / Wet");
    ASSERT_NE(findParam(199), nullptr);
    EXPECT_EQ(findParam(199)->name, "Sequencer 1 Speed");
    ASSERT_NE(findParam(1115), nullptr);
    EXPECT_EQ(findParam(1115)->name, "Graphic 2 Speed");
    EXPECT_EQ(findParam(1115)->module, "Graphic 2");
}

TEST(ParamTable, HasUniqueIdsAndZeroMinima) {
    const ParamTable& t = paramTable();
    // Checks every row: the table has 137 rows, each id appears once, each minimum is 0, no
    // default exceeds its maximum, and `position` maps each row's id back to that row's index.
    ASSERT_EQ(t.rows.size(), 137u);
    std::set<int32_t> ids;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        EXPECT_TRUE(ids.insert(t.rows[i].id).second) << t.rows[i].name;
        EXPECT_EQ(t.rows[i].minimum, 0.0f);
        // `position` is indexed by id, so this reads the reverse map and relies on every id being
        // non-negative.
        EXPECT_EQ(t.position[static_cast<size_t>(t.rows[i].id)], static_cast<int32_t>(i));
        EXPECT_LE(t.rows[i].defaultValue, t.rows[i].maximum);
    }
}

TEST(ParamTable, RangesAndDefaultsAreExactFloats) {
    // These compare exact float bit patterns. 1.39999998f is the float nearest 1.4, and 5 ×
    // 1.39999998 + 0.5 = 7.4999999, which truncates to 7, so the maximum reaches routing index 7.
    EXPECT_EQ(findParam(10)->maximum, 1.39999998f); // Routing reaches index 7
    EXPECT_EQ(static_cast<int>(5.0f * findParam(10)->maximum + 0.5f), 7);
    EXPECT_EQ(findParam(12)->maximum, 0.4375f);
    EXPECT_EQ(findParam(3)->maximum, 0.9375f);
    EXPECT_EQ(findParam(199)->defaultValue, 0.666666687f);
    EXPECT_EQ(findParam(200)->defaultValue, 0.200000018f);
    // The default of row 200 is one float step above 0.2f, not 0.2f itself.
    EXPECT_EQ(findParam(200)->defaultValue, std::nextafter(0.2f, 1.0f));
    EXPECT_EQ(findParam(1114)->defaultValue, 0.222222224f);
}

TEST(ParamTable, ClampsIntoRange) {
    const ParamInfo& routing = *findParam(10);
    // 5.0 is a double and the result is compared with 1.4f widened to double, so the clamp returns
    // the float maximum unchanged; NaN clamps to the minimum 0.
    EXPECT_EQ(clampToRange(routing, 5.0), static_cast<double>(1.4f));
    EXPECT_EQ(clampToRange(routing, -1.0f), 0.0f);
    EXPECT_EQ(clampToRange(routing, 0.6f), 0.6f);
    EXPECT_EQ(clampToRange(routing, std::nanf("")), 0.0f);
}

TEST(ParamTable, IsBuiltOnceWhicheverThreadComesFirst) {
    const ParamTable* seen[4] = {};
    std::thread threads[4];
    // Four threads ask for the table at once, and each must get the same address as a later call,
    // so it is built only once.
    for (int i = 0; i < 4; ++i) threads[i] = std::thread([&, i] { seen[i] = &paramTable(); });
    for (auto& t : threads) t.join();
    for (const ParamTable* s : seen) EXPECT_EQ(s, &paramTable());
}
