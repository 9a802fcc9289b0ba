// The knob widget: its formulas as tables, and knobs of a real frame turned, reset and modulated
// through ImGui's input queue; the host side (events queued for the host) shows what happened.
#include "core/params/param_ids.h"
#include "editor/fonts_style.h"
#include "editor/panels/knob.h"
#include "editor/panels/slot_strip.h"
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace trvl::test {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(KnobFormulas, AngleSweeps270DegreesClockwiseFromLowerLeft) {
    EXPECT_FLOAT_EQ(knobAngle(0), 3 * kPi / 4);
    EXPECT_FLOAT_EQ(knobAngle(0.5f), 3 * kPi / 2); // straight up on screen
    EXPECT_FLOAT_EQ(knobAngle(1), 9 * kPi / 4);
}

TEST(KnobFormulas, ModulationRangeAndLiveDot) {
    struct Case {
        float value, depth, output;
        bool shown;
        float low, high, live;
    };
    const Case cases[] = {
        {0.3f, 0.3f, 0.0f, true, 0.0f, 0.3f, 0.3f},  // -40 %: the low end clamps at 0
        {0.3f, 0.3f, 0.5f, true, 0.0f, 0.3f, 0.1f},  //   the dot follows the output
        {0.3f, 0.7f, -1.0f, true, 0.3f, 0.7f, 0.0f}, // +40 %, bipolar at -1: dot below the ring
        {0.3f, 0.7f, 1.0f, true, 0.3f, 0.7f, 0.7f},  //
        {0.9f, 1.0f, 1.0f, true, 0.9f, 1.0f, 1.0f},  // the high end clamps at 1
        {0.5f, 0.4f, 0.5f, true, 0.3f, 0.5f, 0.4f},
    };
    float outputs[9] = {};
    // Inside the dead zone the depth is not zero, but no ring is drawn.
    for (float d : {0.5015f, 0.4985f, 0.5f})
        EXPECT_FALSE(knobModulation(0.5f, 1, true, d, 0, outputs).shown) << d;
    EXPECT_TRUE(knobModulation(0.5f, 1, true, 0.5025f, 0, outputs).shown);
    for (const Case& c : cases) {
        outputs[7] = c.output;
        const KnobModulation m = knobModulation(c.value, 1.0f, true, c.depth, 7.0f / 8, outputs);
        EXPECT_EQ(m.source, 7);
        EXPECT_EQ(m.shown, c.shown) << c.value << " " << c.depth;
        EXPECT_NEAR(m.low, c.low, 1e-6f) << c.value << " " << c.depth;
        EXPECT_NEAR(m.high, c.high, 1e-6f) << c.value << " " << c.depth;
        EXPECT_NEAR(m.live, c.live, 1e-6f) << c.value << " " << c.depth << " " << c.output;
    }
    // Not modulatable: no depth whatever the stored values say.
    const KnobModulation none = knobModulation(0.3f, 1.0f, false, 1.0f, 1.0f, outputs);
    EXPECT_FALSE(none.shown);
    EXPECT_EQ(none.live, 0.3f);
    // A broken modulator output only keeps the dot on the value.
    outputs[7] = NAN;
    EXPECT_EQ(knobModulation(0.3f, 1.0f, true, 0.7f, 7.0f / 8, outputs).live, 0.3f);
}

// A frame with a Delay in slot 1: four knobs, the first at id 18 with depth 19 and source 20.
struct KnobFixture : ::testing::Test {
    KnobFixture() {
        editor.plugin->values.set(pid::fxType(1), 2.0f / 32);
        editor.plugin->values.set(kKnob, 0.3f);
        editor.plugin->values.set(kKnob + 1, 0.5f);
        SlotKnobPlace places[5];
        slotKnobLayout(2, 20, 407, 148, 679, places);
        centre = editor.at(places[0].cx, places[0].cy);
        editor.frame();
        editor.drain();
    }
    void moveToKnob() {
        ImGui::GetIO().AddMousePosEvent(centre.x, centre.y);
        editor.frame();
    }
    // Press, move vertically in steps, release.
    void drag(int button, float dy, int steps = 4) {
        moveToKnob();
        editor.press(button);
        for (int i = 0; i < steps; ++i) editor.moveBy(0, dy / static_cast<float>(steps));
        editor.release(button);
    }
    float value(int id) const { return editor.plugin->values.get(id); }

    static constexpr int kKnob = pid::fxKnob(1, 1);
    HeadlessEditor editor;
    ImVec2 centre;
};

// Every gesture is balanced, and its values lie between its begin and end.
void expectOneGesture(const std::vector<HostEvent>& events, uint32_t id, size_t minValues) {
    ASSERT_GE(events.size(), 2 + minValues);
    EXPECT_EQ(events.front().kind, HostEventKind::GestureBegin);
    EXPECT_EQ(events.back().kind, HostEventKind::GestureEnd);
    for (const HostEvent& e : events) EXPECT_EQ(e.paramId, id);
    for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].kind, HostEventKind::ValueChange) << i;
}

TEST_F(KnobFixture, LeftDragTurnsTheValueWithOneGesture) {
    drag(0, -40); // 200 units of travel cover the whole range
    EXPECT_NEAR(value(kKnob), 0.5f, 1e-5f);
    const auto events = editor.drain();
    expectOneGesture(events, kKnob, 4);
    for (size_t i = 2; i + 1 < events.size(); ++i) EXPECT_GT(events[i].value, events[i - 1].value);
    EXPECT_NEAR(events[events.size() - 2].value, 0.5, 1e-5);
    EXPECT_EQ(value(kKnob + 1), 0.5f); // the depth is untouched
    EXPECT_GE(editor.host.dirtyNotices, 1);

    drag(0, 400); // far down: clamped at 0
    EXPECT_EQ(value(kKnob), 0.0f);
    editor.drain();
    drag(0, 0);
    expectOneGesture(editor.drain(), kKnob, 0); // a click: begin and end only
}

TEST_F(KnobFixture, ShiftIsTenTimesSlowerAndActsAtOnce) {
    moveToKnob();
    editor.press(0);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, true);
    editor.frame();
    editor.moveBy(0, -40);
    EXPECT_NEAR(value(kKnob), 0.32f, 1e-5f);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, false);
    editor.frame();
    editor.moveBy(0, -20);
    EXPECT_NEAR(value(kKnob), 0.42f, 1e-5f);
    editor.moveBy(30, 0); // sideways changes nothing
    EXPECT_NEAR(value(kKnob), 0.42f, 1e-5f);
    editor.release(0);
}

TEST_F(KnobFixture, DoubleClickResetsTheValueButNotTheDepthInOneGesture) {
    editor.plugin->values.set(kKnob + 1, 0.8f);
    editor.frame();
    moveToKnob();
    editor.press(0);
    editor.release(0);
    editor.drain(); // the first click: an empty gesture
    editor.press(0);
    editor.release(0);
    EXPECT_EQ(value(kKnob), 0.5f); // FX1 Knob 1's default
    EXPECT_EQ(value(kKnob + 1), 0.8f);
    const auto events = editor.drain();
    expectOneGesture(events, kKnob, 1);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].value, 0.5);
}

TEST_F(KnobFixture, RightDragAndCtrlDragSetTheDepthWithItsSign) {
    drag(1, -20); // up: +10 %
    EXPECT_NEAR(value(kKnob + 1), 0.6f, 1e-5f);
    EXPECT_EQ(value(kKnob), 0.3f);
    expectOneGesture(editor.drain(), kKnob + 1, 1);
    EXPECT_FALSE(editor.popupOpen()); // it moved: a drag, not a click

    drag(1, 60); // down past the centre: negative depth
    EXPECT_NEAR(value(kKnob + 1), 0.3f, 1e-5f);
    editor.drain();

    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    editor.frame();
    drag(0, -10, 2);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    editor.frame();
    EXPECT_NEAR(value(kKnob + 1), 0.35f, 1e-5f);
    expectOneGesture(editor.drain(), kKnob + 1, 1);
}

TEST_F(KnobFixture, RightDragOnAKnobWithoutModulationTurnsIt) {
    const ImVec2 level = editor.at(20 + 43.5f, 679 + 26); // FX1 Volume, not modulatable
    editor.plugin->values.set(pid::fxVolume(1), 0.5f);
    ImGui::GetIO().AddMousePosEvent(level.x, level.y);
    editor.frame();
    editor.press(1);
    editor.moveBy(0, -20);
    editor.release(1);
    EXPECT_NEAR(value(pid::fxVolume(1)), 0.6f, 1e-5f);
    EXPECT_FALSE(editor.popupOpen());
}

// The swatch of source i in the open popup, in pixels (its vertices carry the source's colour).
ImVec2 swatchCentre(HeadlessEditor& editor, int source) {
    ImGuiWindow* popup = editor.popupWindow();
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    if (popup)
        for (const ImDrawVert& v : popup->DrawList->VtxBuffer)
            if (v.col == modulatorColor[source]) {
                x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x);
                y0 = std::min(y0, v.pos.y), y1 = std::max(y1, v.pos.y);
            }
    return ImVec2((x0 + x1) / 2, (y0 + y1) / 2);
}

TEST_F(KnobFixture, RightClickPicksASourceAndGivesAFirstDepth) {
    struct Case {
        float depthBefore;
        float depthAfter;
    };
    for (const Case c : {Case{0.5f, 0.625f}, Case{0.7f, 0.7f}}) {
        editor.plugin->values.set(kKnob + 1, c.depthBefore);
        editor.frame();
        drag(1, 0, 1);
        ASSERT_TRUE(editor.popupOpen());
        editor.frame();
        editor.drain();
        const ImVec2 swatch = swatchCentre(editor, 7);
        editor.clickPixel(ImVec2(swatch.x + 20, swatch.y)); // on "LFO 2", right of its swatch
        EXPECT_FALSE(editor.popupOpen());
        EXPECT_EQ(value(kKnob + 2), 7.0f / 8);
        EXPECT_EQ(value(kKnob + 1), c.depthAfter);
        const auto events = editor.drain();
        // One complete gesture for the source, another for a first depth.
        ASSERT_EQ(events.size(), c.depthBefore == 0.5f ? 6u : 3u);
        EXPECT_EQ(events[1].paramId, static_cast<uint32_t>(kKnob + 2));
        EXPECT_EQ(events[1].value, 0.875);
    }
}

TEST_F(KnobFixture, NoModulationResetsOnlyTheDepth) {
    editor.plugin->values.set(kKnob + 1, 0.8f);
    editor.plugin->values.set(kKnob + 2, 0.25f);
    drag(1, 0, 1);
    ASSERT_TRUE(editor.popupOpen());
    editor.frame();
    // The item under the last source's row, past the separator.
    const ImVec2 last = swatchCentre(editor, 8), pitch(0, last.y - swatchCentre(editor, 7).y);
    const float separator = ImGui::GetStyle().ItemSpacing.y + 1;
    editor.clickPixel(ImVec2(last.x + 20, last.y + pitch.y + separator));
    EXPECT_FALSE(editor.popupOpen());
    EXPECT_EQ(value(kKnob + 1), 0.5f);
    EXPECT_EQ(value(kKnob + 2), 0.25f);
}

TEST_F(KnobFixture, ThreePixelsOfTravelMakeARightPressADrag) {
    drag(1, 2, 1); // still a click, though the depth followed the mouse
    EXPECT_TRUE(editor.popupOpen());
    EXPECT_NEAR(value(kKnob + 1), 0.5f - 0.01f, 1e-5f);
    editor.key(ImGuiKey_Escape);
    drag(1, -3, 1);
    EXPECT_FALSE(editor.popupOpen());
    EXPECT_NEAR(value(kKnob + 1), 0.5f + 0.005f, 1e-5f);
}

// A slow frame delivers the move onto the knob together with the press: that is a click there,
// not a drag from where the pointer was.
TEST_F(KnobFixture, APressInTheFrameOfTheMoveIgnoresTheMove) {
    for (const int button : {1, 0}) {
        ImGui::GetIO().AddMousePosEvent(centre.x, centre.y + 80);
        editor.frame();
        ImGui::GetIO().AddMousePosEvent(centre.x, centre.y);
        editor.press(button);
        editor.release(button);
        EXPECT_EQ(value(kKnob), 0.3f);
        EXPECT_EQ(value(kKnob + 1), 0.5f);
        EXPECT_EQ(editor.popupOpen(), button == 1);
        editor.key(ImGuiKey_Escape);
    }
}

TEST_F(KnobFixture, EachKnobDrawsOnlyItsOwnPopup) {
    drag(1, 0, 1);
    ASSERT_TRUE(editor.popupOpen());
    editor.frame();
    // One popup window, owned by the knob's identity scope (slot strip 500, knob 18).
    int popups = 0;
    for (ImGuiWindow* w : editor.context->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) ++popups;
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(editor.context->OpenPopupStack.Size, 1);
    EXPECT_EQ(editor.ui->popupSourceParam, kKnob + 2);
    EXPECT_EQ(editor.ui->popupDepthParam, kKnob + 1);
}

TEST_F(KnobFixture, AGestureEndsWhenItsKnobVanishesOrTheEditorCloses) {
    moveToKnob();
    editor.press(0);
    editor.moveBy(0, -10);
    editor.plugin->values.set(pid::fxType(1), 0); // the host switches the slot off mid-drag
    editor.frame();
    editor.frame();
    EXPECT_EQ(editor.ui->dragParam, -1);
    expectOneGesture(editor.drain(), kKnob, 1);
    editor.release(0);
    EXPECT_TRUE(editor.drain().empty());

    editor.plugin->values.set(pid::fxType(1), 2.0f / 32);
    editor.frame();
    editor.press(0);
    editor.moveBy(0, -10);
    editor.ui.reset();
    expectOneGesture(editor.drain(), kKnob, 1);
    editor.ui = std::make_unique<EditorUi>(*editor.plugin, nullptr); // for the fixture's tear-down
}

TEST_F(KnobFixture, AModulatedKnobDrawsItsRingInTheSourceColour) {
    const auto ringVertices = [&](ImU32 colour) {
        int count = 0;
        const ImDrawList* dl = ImGui::GetDrawData()->CmdLists[0];
        for (const ImDrawVert& v : dl->VtxBuffer)
            if (v.col == colour && std::hypot(v.pos.x - centre.x, v.pos.y - centre.y) < 30) ++count;
        return count;
    };
    editor.frame();
    EXPECT_EQ(ringVertices(modulatorColor[7]), 0); // depth 0.5: no ring
    editor.plugin->values.set(kKnob + 1, 0.7f);
    editor.plugin->values.set(kKnob + 2, 7.0f / 8);
    editor.frame();
    EXPECT_GT(ringVertices(modulatorColor[7]), 20);
    EXPECT_EQ(ringVertices(modulatorColor[6]), 0);
}

} // namespace
} // namespace trvl::test
