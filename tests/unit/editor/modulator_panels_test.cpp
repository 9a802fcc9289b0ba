// The sequencer rows and the envelope rows driven through ImGui's input queue as a person uses
// them; what the host is told (values, events, dirty notices) shows what each gesture did.
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "core/params/param_text.h"
#include "editor/panels/envelope_shape.h"
#include "editor/panels/step_patterns.h"
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trvl::test {
namespace {

// The modulators panel and the envelope editor where the main layout puts them.
constexpr float kPanelX = 20, kRowsY = 68, kWidth = 834, kEnvelopesY = 220;
constexpr float kCellsX = kPanelX + 160, kCellsW = kWidth - 160;

float rowTop(int k) { return kRowsY + 10 + 38.0f * static_cast<float>(k); }

// Centre of step cell i of a row with `cells` cells.
float cellX(int i, int cells) {
    const float q = (kCellsW - 6) / static_cast<float>(cells);
    return kCellsX + 4 + static_cast<float>(i) * q + (q - 2) / 2;
}

// The y inside a row's cells that paints `level` percent (ImGui floors the mouse position, so
// the tests use levels that fall on whole units).
float levelY(int k, int level) { return rowTop(k) + 31 - 0.28f * static_cast<float>(level); }

void setPattern(HeadlessEditor& editor, int n, int length, int level) {
    editor.plugin->values.set(pid::seqLength(n), patternStepsValue(length));
    for (int i = 0; i < 64; ++i) editor.plugin->values.set(pid::seqStep(n, i), stepLevelValue(level));
    editor.frame();
}

std::vector<int> levels(HeadlessEditor& editor, int n, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(stepLevel(editor.plugin->values.get(pid::seqStep(n, i))));
    return out;
}

// Clicks entry `index` of the menu that is open. At scale 1 a menu opens 1 pixel right of the
// click that opened it, its entries 19 pixels apart from 8 pixels down: the real-window tests
// (scripts/gui-modulators-test.sh) click the entries there.
void pickMenuItem(HeadlessEditor& editor, int index) {
    ImGuiWindow* popup = editor.popupWindow();
    ASSERT_NE(popup, nullptr);
    const float f = popup->CalcFontSize();
    if (editor.ui->layoutScale == 1.0f) {
        EXPECT_EQ(f, 15.0f);
        EXPECT_EQ(popup->Pos.x, ImGui::GetIO().MousePos.x + 1);
        EXPECT_EQ(popup->Pos.y, ImGui::GetIO().MousePos.y);
    }
    const ImVec2 at(popup->Pos.x + 20, popup->Pos.y + 8 + static_cast<float>(index) * (f + 4) + f / 2);
    ImGui::GetIO().AddMousePosEvent(at.x, at.y);
    editor.frame();
    editor.press();
    editor.release();
    editor.frame();
}

TEST(SequencerPanel, OneDragPaintsEveryCellItCrosses) {
    HeadlessEditor editor;
    setPattern(editor, 2, 16, 100);
    const std::vector<int> row1 = levels(editor, 1, 64), row3 = levels(editor, 3, 64);
    const int dirtyBefore = editor.host.dirtyNotices;
    editor.moveTo(cellX(2, 16), levelY(1, 50));
    editor.press();
    for (int i = 3; i <= 6; ++i) editor.moveTo(cellX(i, 16), levelY(1, 50));
    editor.moveTo(cellX(7, 16), levelY(1, 25));
    editor.moveTo(cellX(11, 16), levelY(1, 75));      // a jump: the cells between keep their levels
    editor.moveTo(cellX(12, 16), rowTop(1) - 40);     // above the row: clamped to 100
    EXPECT_EQ(editor.host.dirtyNotices, dirtyBefore); // painting tells the host only at the end
    editor.release();

    EXPECT_EQ(levels(editor, 2, 16),
              (std::vector<int>{100, 100, 50, 50, 50, 50, 50, 25, 100, 100, 100, 75, 100, 100, 100, 100}));
    EXPECT_EQ(editor.plugin->values.get(pid::seqStep(2, 2)), stepLevelValue(50));
    EXPECT_EQ(editor.host.dirtyNotices, dirtyBefore + 1);
    EXPECT_TRUE(editor.drain().empty());    // step levels are not host parameters: no gestures
    EXPECT_EQ(levels(editor, 1, 64), row1); // the other rows are untouched
    EXPECT_EQ(levels(editor, 3, 64), row3);
}

TEST(SequencerPanel, RightDragClearsAndCellsPastTheLengthIgnoreTheMouse) {
    HeadlessEditor editor;
    setPattern(editor, 4, 6, 80);
    editor.moveTo(cellX(1, 16), levelY(3, 90));
    editor.press(ImGuiMouseButton_Right);
    editor.moveTo(cellX(2, 16), levelY(3, 20));
    editor.moveTo(cellX(9, 16), levelY(3, 20)); // an outline cell: not part of the pattern
    editor.release(ImGuiMouseButton_Right);
    EXPECT_EQ(levels(editor, 4, 16),
              (std::vector<int>{80, 0, 0, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80}));
    EXPECT_EQ(editor.plugin->values.get(pid::seqStep(4, 1)), stepLevelValue(0));

    // 40 steps make 40 narrower cells.
    setPattern(editor, 4, 40, 80);
    editor.moveTo(cellX(39, 40), levelY(3, 25));
    editor.press();
    editor.release();
    EXPECT_EQ(levels(editor, 4, 40)[39], 25);
    EXPECT_EQ(levels(editor, 4, 40)[38], 80);
}

TEST(SequencerPanel, LengthDragAddsAStepPerSixUnitsWithOneGesture) {
    HeadlessEditor editor;
    setPattern(editor, 1, 16, 50);
    EditorUi& ui = *editor.ui;
    const float t = rowTop(0);
    const float u = kPanelX + ui.textWidth(ui.semibold12, "SEQ 1") + 3;
    const std::string rate = paramText(ui.shownValues, pid::seqSpeed(1), ui.shownValues[pid::seqSpeed(1)]);
    const float lengthX = u + ui.textWidth(ui.regular10, rate.c_str()) + 6 + 4;
    float y = t + 10;
    editor.moveTo(lengthX, y);
    editor.press();
    for (int i = 0; i < 5; ++i) editor.moveTo(lengthX, y -= 1);
    EXPECT_EQ(patternSteps(editor.plugin->values.get(pid::seqLength(1))), 16); // 5 units: not yet
    editor.moveTo(lengthX, y -= 1);
    EXPECT_EQ(patternSteps(editor.plugin->values.get(pid::seqLength(1))), 17);
    editor.moveTo(lengthX, y -= 14); // 2 steps more, 2 units left over
    EXPECT_EQ(patternSteps(editor.plugin->values.get(pid::seqLength(1))), 19);
    editor.release();

    const std::vector<HostEvent> events = editor.drain();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, HostEventKind::GestureBegin);
    EXPECT_EQ(events[1].kind, HostEventKind::ValueChange);
    EXPECT_EQ(events[1].value, patternStepsValue(17));
    EXPECT_EQ(events[2].value, patternStepsValue(19));
    EXPECT_EQ(events[3].kind, HostEventKind::GestureEnd);
    for (const HostEvent& e : events) EXPECT_EQ(e.paramId, static_cast<uint32_t>(pid::seqLength(1)));

    // The two units left over count in the next drag: four more add a step.
    editor.moveTo(lengthX, y = t + 10);
    editor.press();
    editor.moveTo(lengthX, y -= 3);
    EXPECT_EQ(patternSteps(editor.plugin->values.get(pid::seqLength(1))), 19);
    editor.moveTo(lengthX, y -= 1);
    EXPECT_EQ(patternSteps(editor.plugin->values.get(pid::seqLength(1))), 20);
    // Downwards it stops at 4 steps.
    editor.moveTo(lengthX, y += 600);
    editor.release();
    EXPECT_EQ(patternSteps(editor.plugin->values.get(pid::seqLength(1))), 4);
}

// Places the window tests (scripts/gui-modulators-test.sh) press at scale 1 with the Empty Preset.
TEST(SequencerPanel, WindowTestPlacesLieOnTheirControls) {
    HeadlessEditor editor;
    EditorUi& ui = *editor.ui;
    const float u = kPanelX + ui.textWidth(ui.semibold12, "SEQ 2") + 3;
    const float lengthX = u + ui.textWidth(ui.regular10, "1/16") + 6;
    EXPECT_EQ(paramText(ui.shownValues, pid::seqSpeed(2), ui.shownValues[pid::seqSpeed(2)]), "1/16");
    EXPECT_EQ(patternSteps(ui.shownValues[pid::seqLength(2)]), 16);
    EXPECT_LT(lengthX + 3, 92.0f); // the length control of SEQ 2 spans x = 92
    EXPECT_GT(lengthX + ui.textWidth(ui.regular10, "\u00b7 16") + 6 - 3, 92.0f);
}

TEST(SequencerPanel, StepLengthPopupSetsTheRate) {
    HeadlessEditor editor;
    EditorUi& ui = *editor.ui;
    const float u = kPanelX + ui.textWidth(ui.semibold12, "SEQ 3") + 3;
    editor.click(u + 5, rowTop(2) + 10);
    editor.frame();
    pickMenuItem(editor, 6);
    EXPECT_FALSE(editor.popupOpen());
    EXPECT_EQ(editor.plugin->values.get(pid::seqSpeed(3)), rateChoiceValue(6));
    const std::vector<HostEvent> events = editor.drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, HostEventKind::GestureBegin);
    EXPECT_EQ(events[1].paramId, static_cast<uint32_t>(pid::seqSpeed(3)));
    EXPECT_EQ(events[1].value, rateChoiceValue(6));
    EXPECT_EQ(events[2].kind, HostEventKind::GestureEnd);
}

TEST(SequencerPanel, OperationsMenuRewritesThePattern) {
    struct Case {
        int op;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {4, {40, 10, 20, 30}}, {5, {20, 30, 40, 10}},  {6, {40, 30, 20, 10}},
        {3, {90, 80, 70, 60}}, {12, {10, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        HeadlessEditor editor;
        setPattern(editor, 3, 4, 77);
        for (int i = 0; i < 4; ++i)
            editor.plugin->values.set(pid::seqStep(3, i), stepLevelValue(10 * (i + 1)));
        const int dirtyBefore = editor.host.dirtyNotices;
        editor.click(kPanelX + 132 + 8, rowTop(2) + 10);
        editor.frame();
        pickMenuItem(editor, c.op);
        EXPECT_EQ(levels(editor, 3, 5),
                  (std::vector<int>{c.expected[0], c.expected[1], c.expected[2], c.expected[3], 77}))
            << c.op;
        EXPECT_EQ(editor.host.dirtyNotices, dirtyBefore + 1) << c.op;
        EXPECT_TRUE(editor.drain().empty());
    }
}

TEST(SequencerPanel, TargetListNamesTheModulatedKnobs) {
    HeadlessEditor editor;
    EditorUi& ui = *editor.ui;
    EXPECT_EQ(ui.targetList(0, 2), "no targets");
    const auto modulate = [&](int slot, int knob, float depth, int source) {
        ui.shownValues[pid::fxModAmount(slot, knob)] = depth;
        ui.shownValues[pid::fxModSource(slot, knob)] = modSourceValue(source);
    };
    ui.shownValues[pid::fxType(1)] = effectTypeValue(2); // Delay
    ui.shownValues[pid::fxType(3)] = effectTypeValue(8); // Filter
    ui.shownValues[pid::fxType(4)] = effectTypeValue(8);
    modulate(1, 2, 0.75f, 6);  // FX1 Delay
    modulate(1, 5, 0.75f, 6);  // "n/a" on a delay
    modulate(3, 1, 0.2f, 6);   // FX3 Cutoff
    modulate(3, 2, 0.504f, 6); // |2d - 1| = 0.008: too little
    modulate(3, 3, 0.49f, 6);  // a negative depth counts too
    modulate(4, 4, 1.0f, 6);
    modulate(2, 1, 1.0f, 6); // slot 2 holds no effect
    modulate(4, 1, 1.0f, 2);
    EXPECT_EQ(ui.targetList(6, 2), "\u2192 FX1 Delay, FX3 Cutoff +2");
    EXPECT_EQ(ui.targetList(6, 1), "\u2192 FX1 Delay +3");
    EXPECT_EQ(ui.targetList(6, 9), "\u2192 FX1 Delay, FX3 Cutoff, FX3 Poles, FX4 Filter Type");
    EXPECT_EQ(ui.targetList(2, 2), "\u2192 FX4 Cutoff");
    EXPECT_EQ(ui.targetList(8, 1), "no targets");
}

// ---------------------------------------------------------------- envelopes

constexpr float kGraphX = kPanelX + 160, kGraphW = kWidth - 160;
float graphTop(int e) { return kEnvelopesY + 10 + 74.0f * static_cast<float>(e); }

// Layout position of an envelope point of envelope e.
ImVec2 pointPos(int e, EnvelopePoint p) {
    const float top = graphTop(e) + 4, bottom = graphTop(e) + 66;
    return ImVec2(kGraphX + static_cast<float>(p.x) * kGraphW / 16384.0f,
                  (0.5f - static_cast<float>(p.y) / 65534.0f) * (bottom - top) + top);
}

EnvelopeShape hostShape(HeadlessEditor& editor, int e) {
    float stored[kEnvelopeValues];
    for (int i = 0; i < kEnvelopeValues; ++i) stored[i] = editor.plugin->values.get(pid::envelopeData(e) + i);
    return shapeFromValues(stored);
}

void setFlat(HeadlessEditor& editor, int e) {
    EnvelopeShape flat;
    applyShapeOp(flat, 0);
    for (int i = 0; i < kEnvelopeValues; ++i)
        editor.plugin->values.set(pid::envelopeData(e) + i, shapeValue(flat, i));
    editor.frame();
}

void dragFromTo(HeadlessEditor& editor, ImVec2 from, ImVec2 to, int button = 0) {
    editor.moveTo(from.x, from.y);
    editor.press(button);
    editor.moveTo((from.x + to.x) / 2, (from.y + to.y) / 2);
    editor.moveTo(to.x, to.y);
    editor.release(button);
}

TEST(EnvelopeEditor, ClickAddsDragMovesRightClickDeletes) {
    HeadlessEditor editor;
    setFlat(editor, 0);
    setFlat(editor, 1);
    const int dirtyBefore = editor.host.dirtyNotices;

    // Three clicks on empty graph space add three points.
    for (EnvelopePoint p :
         {EnvelopePoint{4096, 16384}, EnvelopePoint{12288, -16384}, EnvelopePoint{8192, 32767}}) {
        const ImVec2 at = pointPos(0, p);
        editor.click(at.x, at.y);
    }
    EnvelopeShape s = hostShape(editor, 0);
    ASSERT_EQ(s.count, 5);
    const int xs[] = {0, 4096, 8192, 12288, 16384};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(s.points[static_cast<size_t>(i)].x, xs[i], 13) << i;
    EXPECT_NEAR(s.points[1].y, 16384, 530);
    EXPECT_EQ(editor.host.dirtyNotices, dirtyBefore + 3); // one per gesture

    // Drag the middle point; it cannot pass its right neighbour.
    dragFromTo(editor, pointPos(0, s.points[2]), pointPos(0, {15000, -32767}));
    s = hostShape(editor, 0);
    ASSERT_EQ(s.count, 5);
    EXPECT_EQ(s.points[2].x, s.points[3].x);
    EXPECT_EQ(s.points[2].y, -32767);

    // A right-click near a point deletes it; on empty space it does nothing.
    const ImVec2 first = pointPos(0, s.points[1]);
    editor.moveTo(first.x + 3, first.y + 3);
    editor.press(ImGuiMouseButton_Right);
    editor.release(ImGuiMouseButton_Right);
    EXPECT_EQ(hostShape(editor, 0).count, 4);
    const ImVec2 empty = pointPos(0, {2000, -30000});
    editor.moveTo(empty.x, empty.y);
    editor.press(ImGuiMouseButton_Right);
    editor.release(ImGuiMouseButton_Right);
    EXPECT_EQ(hostShape(editor, 0).count, 4);

    EXPECT_TRUE(editor.drain().empty());      // envelope points are not host parameters
    EXPECT_EQ(hostShape(editor, 1).count, 2); // the other envelope is untouched
    EXPECT_EQ(editor.ui->envDragEnvelope, -1);
    EXPECT_EQ(editor.ui->envDragPoint, -1);
}

TEST(EnvelopeEditor, EndPointsMoveOnlyUpAndDownAndTwoPointsStay) {
    HeadlessEditor editor;
    setFlat(editor, 1);
    dragFromTo(editor, pointPos(1, {16384, 0}), pointPos(1, {9000, 32767}));
    dragFromTo(editor, pointPos(1, {0, 0}), pointPos(1, {5000, -32767}));
    EnvelopeShape s = hostShape(editor, 1);
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.points[0], (EnvelopePoint{0, -32767}));
    EXPECT_EQ(s.points[1], (EnvelopePoint{16384, 32767}));
    const ImVec2 end = pointPos(1, s.points[1]);
    editor.moveTo(end.x, end.y);
    editor.press(ImGuiMouseButton_Right);
    editor.release(ImGuiMouseButton_Right);
    EXPECT_EQ(hostShape(editor, 1).count, 2);
}

TEST(EnvelopeEditor, AFullShapeTakesNoMorePoints) {
    HeadlessEditor editor;
    EnvelopeShape full;
    for (int i = 0; i < kEnvelopeMaxPoints; ++i)
        full.points[static_cast<size_t>(i)] = {i * 129, (i % 2) * 20000 - 10000};
    full.count = kEnvelopeMaxPoints;
    for (int i = 0; i < kEnvelopeValues; ++i)
        editor.plugin->values.set(pid::envelopeData(0) + i, shapeValue(full, i));
    editor.frame();
    const ImVec2 at = pointPos(0, {8000, 32000}); // far from every point
    dragFromTo(editor, at, pointPos(0, {9000, -32000}));
    EnvelopeShape s = hostShape(editor, 0);
    EXPECT_EQ(s.count, kEnvelopeMaxPoints);
    EXPECT_EQ(s.points, full.points);
}

TEST(EnvelopeEditor, ShapeMenuAndCycleLength) {
    HeadlessEditor editor;
    setFlat(editor, 0);
    editor.click(kPanelX + 132 + 8, graphTop(0) + 19 + 8);
    editor.frame();
    pickMenuItem(editor, 5); // "Double"
    EnvelopeShape s = hostShape(editor, 0);
    ASSERT_EQ(s.count, 4);
    EXPECT_EQ(s.points[1], (EnvelopePoint{8192, 0}));
    EXPECT_EQ(s.points[2], (EnvelopePoint{8192, 0}));

    EditorUi& ui = *editor.ui;
    editor.click(kPanelX + ui.textWidth(ui.semibold12, "ENV 2") + 3 + 5, graphTop(1) + 27);
    editor.frame();
    pickMenuItem(editor, 9);
    EXPECT_EQ(editor.plugin->values.get(pid::graphicSpeed(1)), 1.0f);
    const std::vector<HostEvent> events = editor.drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].paramId, static_cast<uint32_t>(pid::graphicSpeed(1)));
}

} // namespace
} // namespace trvl::test
