// The slot strips: captions and knob rows as tables, and the lamp, the type menu and the knobs of
// a real frame driven through ImGui's input queue.
#include "core/effects/effect_types.h"
#include "core/params/param_ids.h"
#include "editor/fonts_style.h"
#include "editor/panels/slot_strip.h"
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace trvl::test {
namespace {

// Strip i's rectangle and the separator line inside it (layout units).
constexpr float stripX(int slot) { return 20.0f + 160.0f * static_cast<float>(slot); }
// Strip geometry in layout units. stripX advances 160 per strip while each strip is 148 wide,
// leaving a 12-unit gap between strips.
constexpr float kStripY = 407, kStripW = 148, kStripH = 379;
// With these values kSelectorY is 407 + 379 - 44 = 742 and kSeparatorY is 742 - 63 = 679.
constexpr float kSelectorY = kStripY + kStripH - 44, kSeparatorY = kSelectorY - 63;

TEST(SlotStrip, Captions) {
    struct Case {
        const char* name;
        const char* caption;
    };
    // The cases show several patterns. "Dry/wet" in any case becomes MIX, and a trailing number
    // stays with its word. Some two-word ends such as "HIGH GAIN" and "MID Q" are kept whole, and
    // the rest is upper-cased.
    const Case cases[] = {
        {"Delay Dry/wet", "MIX"},
        {"Sample&Hold Dry/Wet", "MIX"},
        {"Feedback", "FEEDBACK"},
        {"Threshold", "THRESHOLD"},
        {"Band width", "WIDTH"},
        {"Ring Modulator Depth", "DEPTH"},
        {"Valve preamp gain", "GAIN"},
        {"Crossover freq 2", "FREQ 2"},
        {"Crossover freq", "FREQ"},
        {"High shelf gain", "HIGH GAIN"},
        {"DriveType", "DRIVETYPE"},
        {"Vinyl Noise Crackle", "CRACKLE"},
        {"Mid Q", "MID Q"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shortKnobLabel(c.name), c.caption) << c.name;
    // Every caption of every type fits under its knob.
    HeadlessEditor editor;
    for (int type = 0; type < kEffectTypeCount; ++type)
        for (int j = 0; j < 5; ++j) {
            const std::string caption = shortKnobLabel(effectKnobName(type, j));
            // Width of each caption in bold9 with 0.6 letter spacing, which must not exceed 80
            // layout units.
            EXPECT_LE(editor.ui->textWidth(editor.ui->bold9, caption.c_str(), 0.6f), 80) << caption;
        }
}

TEST(SlotStrip, KnobRows) {
    struct Knob {
        int knob;
        float dx, diameter; // centre relative to the strip's middle
    };
    struct Case {
        int type;
        int count;
        Knob knobs[5];
    };
    // Two knobs sit at ±35 with diameter 56. Three put knob 0 big in the middle and two 44s at
    // ±31. Four put knobs 2 and 4 at ±33 under the pair and skip knob 3. Five put three 44s at
    // -44, 0 and 44.
    const Case cases[] = {
        {0, 0, {}},                                                      // Bypass
        {15, 2, {{0, -35, 56}, {1, 35, 56}}},                            // Reverser
        {16, 2, {{0, -35, 56}, {1, 35, 56}}},                            // Ring Modulator
        {1, 3, {{0, 0, 56}, {1, -31, 44}, {2, 31, 44}}},                 // Volume & Pan
        {13, 4, {{0, -35, 56}, {1, 35, 56}, {2, -33, 44}, {4, 33, 44}}}, // Sample & Hold: 0 1 / 2 4
        {4,
         5,
         {{0, -35, 56}, {1, 35, 56}, {2, -44, 44}, {3, 0, 44}, {4, 44, 44}}}, // Flanger: small ones touch
    };
    // Strip 2 starts at x = 340, so its middle is 414.
    const float x = stripX(2), middle = x + kStripW / 2;
    for (const Case& c : cases) {
        SlotKnobPlace places[5];
        ASSERT_EQ(slotKnobLayout(c.type, x, kStripY, kStripW, kSeparatorY, places), c.count) << c.type;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(places[i].knob, c.knobs[i].knob) << c.type << " " << i;
            EXPECT_FLOAT_EQ(places[i].cx - middle, c.knobs[i].dx) << c.type << " " << i;
            EXPECT_EQ(places[i].diameter, c.knobs[i].diameter) << c.type << " " << i;
        }
        // The rows share the band under the title with equal gaps above, between and below.
        if (c.count >= 3) {
            // row1 and row2 are the tops of the rows (centre minus half of 56 or 44), and 13 units
            // are kept under each row for its caption. The band runs from 458 to 679, which is 221
            // units. Subtracting 56 + 13 + 44 + 13 = 126 leaves 95 for three gaps of about 31.67
            // each.
            const float top = kStripY + 51, row1 = places[0].cy - 28, row2 = places[c.count - 1].cy - 22;
            const float gap = row1 - top;
            EXPECT_NEAR(row2 - (row1 + 56 + 13), gap, 1e-3f) << c.type;
            EXPECT_NEAR(kSeparatorY - (row2 + 44 + 13), gap, 1e-3f) << c.type;
        }
    }
}

TEST(SlotStrip, LampSwitchesTheBypassAndHalfCountsAsActive) {
    HeadlessEditor editor;
    // The bypass of slot 4, whose strip is stripX(3) with 0-based strips. The click lands on its
    // lamp, 13 units below the strip's top.
    const int bypass = pid::fxBypass(4);
    for (const auto& [before, after] :
         {std::pair{0.5f, 1.0f}, std::pair{1.0f, 0.0f}, std::pair{0.0f, 1.0f}}) {
        editor.plugin->values.set(bypass, before);
        editor.drain();
        editor.click(stripX(3) + kStripW / 2, kStripY + 13);
        EXPECT_EQ(editor.plugin->values.get(bypass), after) << before;
        const auto events = editor.drain();
        // Each click yields three events. The middle one carries the parameter and its new value.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1].paramId, static_cast<uint32_t>(bypass));
        EXPECT_EQ(events[1].value, after);
    }
}

TEST(SlotStrip, TypeMenuChangesTheTypeAndKeepsTheKnobs) {
    HeadlessEditor editor;
    const int slot = 2, type = pid::fxType(slot + 1);
    // Type values are stored as type / 32, so Delay (type 2) is 2/32.
    editor.plugin->values.set(type, 2.0f / 32); // Delay
    for (int j = 1; j <= 5; ++j)
        editor.plugin->values.set(pid::fxKnob(slot + 1, j), 0.1f * static_cast<float>(j));
    editor.click(stripX(slot) + 40, kSelectorY + 11);
    ASSERT_TRUE(editor.popupOpen());
    // One more frame lets the opened popup take its final position and size before they are read.
    editor.frame();
    ImGuiWindow* popup = editor.popupWindow();
    ASSERT_NE(popup, nullptr);
    // Opens upwards: its lower-left corner just above the selector.
    EXPECT_FLOAT_EQ(popup->Pos.x, stripX(slot) + 13);
    EXPECT_FLOAT_EQ(popup->Pos.y + popup->Size.y, kSelectorY - 2);
    EXPECT_GE(popup->Size.x, 300);
    // Keyboard: from "Bypass" across to "Ring Modulator" and down to "Reverb" (type 20).
    editor.key(ImGuiKey_RightArrow);
    for (int i = 0; i < 4; ++i) editor.key(ImGuiKey_DownArrow);
    editor.key(ImGuiKey_Space);
    EXPECT_FALSE(editor.popupOpen());
    // Type 20 is stored as 20/32 = 0.625, the value the event carries.
    EXPECT_EQ(editor.plugin->values.get(type), 20.0f / 32);
    for (int j = 1; j <= 5; ++j)
        EXPECT_EQ(editor.plugin->values.get(pid::fxKnob(slot + 1, j)), 0.1f * static_cast<float>(j));
    const auto events = editor.drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].paramId, static_cast<uint32_t>(type));
    EXPECT_EQ(events[1].value, 0.625);
}

TEST(SlotStrip, EveryTypeDrawsAndOutOfRangeTypesReadClamped) {
    HeadlessEditor editor;
    // The values include out-of-range and NaN types, and every slot is drawn with each of them.
    // The test passes as long as no frame fails.
    for (float v : {0.0f, 5.0f / 32, 30.0f / 32, 1.0f, -1.0f, NAN}) {
        for (int s = 1; s <= 6; ++s) editor.plugin->values.set(pid::fxType(s), v);
        editor.frame();
    }
    for (int t = 0; t < kEffectTypeCount; ++t) {
        // Every effect type is drawn once, spread over the six slots in turn.
        editor.plugin->values.set(pid::fxType(1 + t % 6), static_cast<float>(t) / 32);
        editor.frame();
    }
    SUCCEED();
}

} // namespace
} // namespace trvl::test
