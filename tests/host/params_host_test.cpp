// The parameter extension as a host sees it through clap_entry.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

using namespace trvl::test;

namespace {

// One expected parameter: id, display name and module, whether the host should see it as stepped,
// and default and maximum as float, widened to double when compared; every minimum is checked
// against 0, so no minimum is stored.
struct Expected {
    uint32_t id;
    std::string name, module;
    bool stepped;
    float def, max;
};

// The slot rows as the product documents them: "position name (id N)".
const char* kSlotRows =
    "23 FX1 Type (id 3); 24 FX1 Bypass (id 123); 25 FX1 Knob 1 (id 18); "
    "26 FX1 Knob 1 Mod Amount (id 19); 27 FX1 Knob 1 Mod Source (id 20); 28 FX1 Knob 2 (id 21); "
    "29 FX1 Knob 2 Mod Amount (id 22); 30 FX1 Knob 2 Mod Source (id 23); 31 FX1 Knob 3 (id 24); "
    "32 FX1 Knob 3 Mod Amount (id 25); 33 FX1 Knob 3 Mod Source (id 26); 34 FX1 Knob 4 (id 27); "
    "35 FX1 Knob 4 Mod Amount (id 28); 36 FX1 Knob 4 Mod Source (id 29); 37 FX1 Knob 5 (id 30); "
    "38 FX1 Knob 5 Mod Amount (id 31); 39 FX1 Knob 5 Mod Source (id 32); 40 FX1 Volume (id 108); "
    "41 FX1 Pan (id 109); 42 FX2 Type (id 4); 43 FX2 Bypass (id 124); 44 FX2 Knob 1 (id 33); "
    "45 FX2 Knob 1 Mod Amount (id 34); 46 FX2 Knob 1 Mod Source (id 35); 47 FX2 Knob 2 (id 36); "
    "48 FX2 Knob 2 Mod Amount (id 37); 49 FX2 Knob 2 Mod Source (id 38); 50 FX2 Knob 3 (id 39); "
    "51 FX2 Knob 3 Mod Amount (id 40); 52 FX2 Knob 3 Mod Source (id 41); 53 FX2 Knob 4 (id 42); "
    "54 FX2 Knob 4 Mod Amount (id 43); 55 FX2 Knob 4 Mod Source (id 44); 56 FX2 Knob 5 (id 45); "
    "57 FX2 Knob 5 Mod Amount (id 46); 58 FX2 Knob 5 Mod Source (id 47); 59 FX2 Volume (id 110); "
    "60 FX2 Pan (id 111); 61 FX3 Type (id 5); 62 FX3 Bypass (id 125); 63 FX3 Knob 1 (id 48); "
    "64 FX3 Knob 1 Mod Amount (id 49); 65 FX3 Knob 1 Mod Source (id 50); 66 FX3 Knob 2 (id 51); "
    "67 FX3 Knob 2 Mod Amount (id 52); 68 FX3 Knob 2 Mod Source (id 53); 69 FX3 Knob 3 (id 54); "
    "70 FX3 Knob 3 Mod Amount (id 55); 71 FX3 Knob 3 Mod Source (id 56); 72 FX3 Knob 4 (id 57); "
    "73 FX3 Knob 4 Mod Amount (id 58); 74 FX3 Knob 4 Mod Source (id 59); 75 FX3 Knob 5 (id 60); "
    "76 FX3 Knob 5 Mod Amount (id 61); 77 FX3 Knob 5 Mod Source (id 62); 78 FX3 Volume (id 112); "
    "79 FX3 Pan (id 113); 80 FX4 Type (id 6); 81 FX4 Bypass (id 126); 82 FX4 Knob 1 (id 63); "
    "83 FX4 Knob 1 Mod Amount (id 64); 84 FX4 Knob 1 Mod Source (id 65); 85 FX4 Knob 2 (id 66); "
    "86 FX4 Knob 2 Mod Amount (id 67); 87 FX4 Knob 2 Mod Source (id 68); 88 FX4 Knob 3 (id 69); "
    "89 FX4 Knob 3 Mod Amount (id 70); 90 FX4 Knob 3 Mod Source (id 71); 91 FX4 Knob 4 (id 72); "
    "92 FX4 Knob 4 Mod Amount (id 73); 93 FX4 Knob 4 Mod Source (id 74); 94 FX4 Knob 5 (id 75); "
    "95 FX4 Knob 5 Mod Amount (id 76); 96 FX4 Knob 5 Mod Source (id 77); 97 FX4 Volume (id 114); "
    "98 FX4 Pan (id 115); 99 FX5 Type (id 7); 100 FX5 Bypass (id 127); 101 FX5 Knob 1 (id 78); "
    "102 FX5 Knob 1 Mod Amount (id 79); 103 FX5 Knob 1 Mod Source (id 80); 104 FX5 Knob 2 (id 81); "
    "105 FX5 Knob 2 Mod Amount (id 82); 106 FX5 Knob 2 Mod Source (id 83); 107 FX5 Knob 3 (id 84); "
    "108 FX5 Knob 3 Mod Amount (id 85); 109 FX5 Knob 3 Mod Source (id 86); 110 FX5 Knob 4 (id 87); "
    "111 FX5 Knob 4 Mod Amount (id 88); 112 FX5 Knob 4 Mod Source (id 89); 113 FX5 Knob 5 (id 90); "
    "114 FX5 Knob 5 Mod Amount (id 91); 115 FX5 Knob 5 Mod Source (id 92); 116 FX5 Volume (id 116); "
    "117 FX5 Pan (id 117); 118 FX6 Type (id 8); 119 FX6 Bypass (id 128); 120 FX6 Knob 1 (id 93); "
    "121 FX6 Knob 1 Mod Amount (id 94); 122 FX6 Knob 1 Mod Source (id 95); 123 FX6 Knob 2 (id 96); "
    "124 FX6 Knob 2 Mod Amount (id 97); 125 FX6 Knob 2 Mod Source (id 98); 126 FX6 Knob 3 (id 99); "
    "127 FX6 Knob 3 Mod Amount (id 100); 128 FX6 Knob 3 Mod Source (id 101); 129 FX6 Knob 4 (id 102); "
    "130 FX6 Knob 4 Mod Amount (id 103); 131 FX6 Knob 4 Mod Source (id 104); 132 FX6 Knob 5 (id 105); "
    "133 FX6 Knob 5 Mod Amount (id 106); 134 FX6 Knob 5 Mod Source (id 107); 135 FX6 Volume (id 118); "
    "136 FX6 Pan (id 119)";

// Builds the 137 expected parameters in get_info index order: 23 written out by hand, then 114
// parsed from kSlotRows, which holds 19 rows for each of six slots.
std::vector<Expected> expectedTable() {
    std::vector<Expected> t = {
        {2, "Dry / Wet", "Master", false, 1.0f, 1.0f},
        {9, "Master Volume", "Master", false, 0.5f, 1.0f},
        {10, "Routing", "Master", true, 0.0f, 1.4f},
        {17, "Swing", "Master", false, 0.0f, 1.0f},
        {11, "LFO 1 Rate", "LFO 1", false, 0.5f, 1.0f},
        {12, "LFO 1 Type", "LFO 1", true, 0.0f, 0.4375f},
        {13, "LFO 1 Sync", "LFO 1", true, 0.0f, 1.0f},
        {14, "LFO 2 Rate", "LFO 2", false, 0.5f, 1.0f},
        {15, "LFO 2 Type", "LFO 2", true, 0.0f, 0.4375f},
        {16, "LFO 2 Sync", "LFO 2", true, 0.0f, 1.0f},
        {120, "Audio In Threshold", "Audio In", false, 0.5f, 1.0f},
        {121, "Audio In Range", "Audio In", false, 0.5f, 1.0f},
        {122, "Audio In Speed", "Audio In", false, 0.5f, 1.0f},
        {199, "Sequencer 1 Speed", "Sequencer 1", true, 0.666666687f, 1.0f},
        {200, "Sequencer 1 Length", "Sequencer 1", true, 0.200000018f, 1.0f},
        {299, "Sequencer 2 Speed", "Sequencer 2", true, 0.666666687f, 1.0f},
        {300, "Sequencer 2 Length", "Sequencer 2", true, 0.200000018f, 1.0f},
        {399, "Sequencer 3 Speed", "Sequencer 3", true, 0.666666687f, 1.0f},
        {400, "Sequencer 3 Length", "Sequencer 3", true, 0.200000018f, 1.0f},
        {499, "Sequencer 4 Speed", "Sequencer 4", true, 0.666666687f, 1.0f},
        {500, "Sequencer 4 Length", "Sequencer 4", true, 0.200000018f, 1.0f},
        {1114, "Graphic 1 Speed", "Graphic 1", true, 0.222222224f, 1.0f},
        {1115, "Graphic 2 Speed", "Graphic 2", true, 0.222222224f, 1.0f},
    };
    // Group 1 is the position, group 2 the full name starting with "FXn", group 3 that "FXn"
    // prefix used as the module, group 4 the id; the lazy name match stops before " (id", so "24
    // FX1 Bypass (id 123)" gives name "FX1 Bypass", module "FX1" and id 123.
    const std::string rows = kSlotRows;
    const std::regex row(R"((\d+) ((FX\d) [^(]*?) \(id (\d+)\))");
    for (auto it = std::sregex_iterator(rows.begin(), rows.end(), row); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2], module = (*it)[3];
        // The length check comes first because name.size() - s.size() is unsigned and would wrap
        // for a name shorter than the suffix.
        const auto ends = [&](const std::string& s) {
            return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
        };
        // Type, Bypass and Mod Source rows are stepped with default 0; knobs, mod amounts, volume
        // and pan are continuous with default 0.5; only Type has a maximum below 1, at 0.9375.
        const bool stepped = ends(" Type") || ends(" Bypass") || ends(" Mod Source");
        const float def = (ends(" Type") || ends(" Bypass") || ends(" Mod Source")) ? 0.0f : 0.5f;
        const float max = ends(" Type") ? 0.9375f : 1.0f;
        // Each row's position must equal the table size before it is added, so the rows must
        // appear in order with no gaps, the first being 23 right after the 23 hand-written
        // entries.
        EXPECT_EQ(std::stoi((*it)[1]), static_cast<int>(t.size()));
        t.push_back({static_cast<uint32_t>(std::stoul((*it)[4])), name, module, stepped, def, max});
    }
    return t;
}

// Members initialise in declaration order, so host exists before the harness and the harness
// before params asks it for the extension; each test gets a fresh instance.
class ParamsHost : public ::testing::Test {
protected:
    TestHost host;
    PluginHarness h{host};
    const clap_plugin_params_t* params = h.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
};

} // namespace

TEST_F(ParamsHost, ListsEveryParameterWithExactInfo) {
    ASSERT_NE(params, nullptr);
    const auto expected = expectedTable();
    // The table covers 137 entries but the plugin reports 138; index 137 is the master bypass,
    // checked separately below.
    ASSERT_EQ(expected.size(), 137u);
    ASSERT_EQ(params->count(h.plugin()), 138u);
    for (uint32_t i = 0; i < 137; ++i) {
        clap_param_info_t info;
        // Filling with 0xAB makes any byte the plugin leaves unwritten show up as a mismatch; the
        // last-byte check of name relies on this.
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(params->get_info(h.plugin(), i, &info));
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(info.id, e.id);
        EXPECT_STREQ(info.name, e.name.c_str());
        EXPECT_STREQ(info.module, e.module.c_str());
        // Every table parameter is automatable; the stepped bit is added only for the stepped
        // rows.
        EXPECT_EQ(info.flags, static_cast<uint32_t>(CLAP_PARAM_IS_AUTOMATABLE) |
                                  (e.stepped ? static_cast<uint32_t>(CLAP_PARAM_IS_STEPPED) : 0u));
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, static_cast<double>(e.max));
        EXPECT_EQ(info.default_value, static_cast<double>(e.def));
        EXPECT_EQ(info.name[sizeof info.name - 1], '\0'); // zeroed before filling
    }
    clap_param_info_t bypass{};
    ASSERT_TRUE(params->get_info(h.plugin(), 137, &bypass));
    EXPECT_EQ(bypass.id, 5000u);
    // 49 is 1 + 16 + 32, which in CLAP's parameter flags sets stepped, bypass and automatable.
    EXPECT_EQ(bypass.flags, 49u);
    EXPECT_STREQ(bypass.name, "Bypass");
    EXPECT_STREQ(bypass.module, "Master");
    EXPECT_EQ(bypass.max_value, 1.0);
    EXPECT_EQ(bypass.default_value, 0.0);
    // An index one past the end, the largest index and a null output are all refused.
    EXPECT_FALSE(params->get_info(h.plugin(), 138, &bypass));
    EXPECT_FALSE(params->get_info(h.plugin(), 0xFFFFFFFFu, &bypass));
    EXPECT_FALSE(params->get_info(h.plugin(), 0, nullptr));
}

// get_value answers only for ids in the parameter table: 0, 1, 250, 1117 and 4999 fall in gaps or
// on non-parameter ids and are refused.
TEST_F(ParamsHost, GetValueKnowsTableMembership) {
    double v = -1;
    EXPECT_FALSE(params->get_value(h.plugin(), 0, &v));
    EXPECT_FALSE(params->get_value(h.plugin(), 1, &v));
    EXPECT_FALSE(params->get_value(h.plugin(), 250, &v)); // a sequencer step: not a parameter
    EXPECT_FALSE(params->get_value(h.plugin(), 1117, &v));
    EXPECT_FALSE(params->get_value(h.plugin(), 4999, &v));
    ASSERT_TRUE(params->get_value(h.plugin(), 200, &v));
    EXPECT_EQ(v, static_cast<double>(0.2f)); // the "Empty Preset" value, not the default
    ASSERT_TRUE(params->get_value(h.plugin(), 9, &v));
    // The current value 0.495 differs from the declared default 0.5, so get_value reports the
    // loaded preset, not the info.
    EXPECT_EQ(v, static_cast<double>(0.495f));
    ASSERT_TRUE(params->get_value(h.plugin(), 5000, &v));
    EXPECT_EQ(v, 0.0);
    // A null output pointer is refused.
    EXPECT_FALSE(params->get_value(h.plugin(), 9, nullptr));
}

TEST_F(ParamsHost, TextToValueReadsPlainNumbers) {
    struct Case {
        clap_id id;
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {2, "0.25", true, 0.25},    {2, "75%", true, 1.0},    {2, "abc", false, 0},
        {2, "  0.5 dB", true, 0.5}, {2, "-3", true, 0.0},     {10, "9", true, static_cast<double>(1.4f)},
        {5000, "0.4", true, 0.0},   {5000, "0.5", true, 1.0}, {1, "0.5", false, 0},
        {250, "0.5", false, 0},     {6000, "1", false, 0},    {2, "0x0.8", true, 0.5},
        {2, "inf", true, 1.0},      {2, "-", false, 0},       {2, ".", false, 0},
        {2, " .5e", true, 0.5},     {2, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " for id " + std::to_string(c.id));
        // v is preset to -7 and only checked when the call reports success.
        double v = -7;
        EXPECT_EQ(params->text_to_value(h.plugin(), c.id, c.text, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    double v;
    // A null text pointer is refused.
    EXPECT_FALSE(params->text_to_value(h.plugin(), 2, nullptr, &v));
}

// Bypass text switches at 0.5: 0.5 is "On" and 0.49 is "Off"; other parameters print a percentage.
TEST_F(ParamsHost, ValueToTextHandlesBypassSizesAndUnknownIds) {
    char buf[64];
    ASSERT_TRUE(params->value_to_text(h.plugin(), 5000, 0.5, buf, sizeof buf));
    EXPECT_STREQ(buf, "On");
    ASSERT_TRUE(params->value_to_text(h.plugin(), 5000, 0.49, buf, sizeof buf));
    EXPECT_STREQ(buf, "Off");
    ASSERT_TRUE(params->value_to_text(h.plugin(), 2, 0.25, buf, sizeof buf));
    EXPECT_STREQ(buf, "25%");
    // A size of 0 is refused, while a size of 1 succeeds and writes only the terminator.
    EXPECT_FALSE(params->value_to_text(h.plugin(), 2, 0.25, buf, 0));
    char one[1] = {'x'};
    ASSERT_TRUE(params->value_to_text(h.plugin(), 5000, 1.0, one, 1));
    EXPECT_EQ(one[0], '\0');
    char three[3];
    ASSERT_TRUE(params->value_to_text(h.plugin(), 2, 1.0, three, 3));
    // With size 3, two characters fit before the terminator.
    EXPECT_STREQ(three, "10"); // "100%" truncated
    // Ids 1 and 5001 are not parameters, and a null buffer is refused.
    EXPECT_FALSE(params->value_to_text(h.plugin(), 1, 0.5, buf, sizeof buf));
    EXPECT_FALSE(params->value_to_text(h.plugin(), 5001, 0.5, buf, sizeof buf));
    EXPECT_FALSE(params->value_to_text(h.plugin(), 2, 0.5, nullptr, 8));
}

// For each parameter, text for an out-of-range input must match text for the range end it clamps
// to: c[1] is a fraction of max_value, so for Routing 1.5 must print like 1.4 and -0.25 like 0.
TEST_F(ParamsHost, ValueToTextOfAValueOutsideTheRangeShowsTheNearestEnd) {
    // What the value would be if the host set it: limited to the range, NaN at the minimum.
    const double outside[][2] = {{1.5, 1.0},       {1e300, 1.0}, {HUGE_VAL, 1.0},
                                 {-HUGE_VAL, 0.0}, {-0.25, 0.0}, {std::nan(""), 0.0}};
    const uint32_t count = params->count(h.plugin());
    // The condition i + 1 < count skips the final entry, the bypass.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(h.plugin(), i, &info));
        for (const auto& c : outside) {
            SCOPED_TRACE(std::string(info.name) + " at " + std::to_string(c[0]));
            char got[64], expected[64];
            ASSERT_TRUE(params->value_to_text(h.plugin(), info.id, c[0], got, sizeof got));
            ASSERT_TRUE(
                params->value_to_text(h.plugin(), info.id, c[1] * info.max_value, expected, sizeof expected));
            EXPECT_STREQ(got, expected);
        }
    }
}

// flush applies input events outside process: parameter 2 is set, and a note-off on key 62 sets
// 125, the FX3 Bypass, to 1.0; keys 60 to 65 map to ids 123 to 128.
TEST_F(ParamsHost, FlushAppliesInputEventsAndDrainsNothingWhenIdle) {
    InputEvents in;
    in.add(paramEvent(2, 0.3));
    in.add(noteEvent(CLAP_EVENT_NOTE_OFF, 62, 0.0));
    OutputEvents out;
    params->flush(h.plugin(), in.get(), out.get());
    double v;
    ASSERT_TRUE(params->get_value(h.plugin(), 2, &v));
    EXPECT_EQ(v, static_cast<double>(0.3f));
    ASSERT_TRUE(params->get_value(h.plugin(), 125, &v));
    EXPECT_EQ(v, 1.0);
    // Only the note-driven change is reported; the host-set value of parameter 2 is not echoed.
    ASSERT_EQ(out.size(), 1u); // the note's switch change, reported to the host
    EXPECT_EQ(out.as<clap_event_param_value_t>(0).param_id, 125u);
    params->flush(h.plugin(), nullptr, nullptr); // absent queues are fine
}
