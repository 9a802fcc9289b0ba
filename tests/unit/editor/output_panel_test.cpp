// The routing, dry/wet and output panel: the diagram's wiring against the engine's, the meter's
// ballistics and texts as tables, and its controls driven through ImGui's input queue.
#include "core/engine/audio_engine.h"
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "editor/panels/output_panel.h"
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trvl::test {
namespace {

// Outer rectangle of the output panel in layout units; the click and drag positions below are
// offsets from it.
constexpr float kPanelX = 980, kPanelY = 407, kPanelW = 280, kPanelH = 379;

// Each routing text lists slots 1 to 6. Going by the diagram test below, "-" chains slots in
// series and "||" puts branches side by side.
TEST(OutputPanel, RoutingTexts) {
    const char* const expected[kRoutingCount] = {
        "1-2-3-4-5-6",    "(1-2 || 3-4)-5-6",           "(1 || 2 || 3 || 4)-5-6", "1-2-3-4 || 5-6",
        "1-2-3 || 4-5-6", "1 || 2 || 3 || 4 || 5 || 6", "1-2 || 3-4 || 5-6",      "1-(2-3 || 4-5)-6",
    };
    for (int r = 0; r < kRoutingCount; ++r) EXPECT_EQ(routingText(r), expected[r]) << r;
}

// The diagram shows what the engine runs: slots with distinct power-of-two gains give each
// routing's sum of products exactly, computed here from the diagram's shape.
TEST(OutputPanel, DiagramShapesWireTheSlotsAsTheEngineDoes) {
    // Distinct powers of two keep every product and sum exact in float, so the test can compare
    // with EXPECT_EQ. Index 0 is unused because slots run from 1. Each volume is stored as half
    // its gain, which makes the expected gain equal gain[s].
    const float gain[7] = {0, 2.0f, 0.5f, 4.0f, 0.25f, 8.0f, 0.125f};
    ParamValues values;
    values.set(pid::DryWet, 1.0f);
    values.set(pid::MasterVolume, 0.5f);
    for (int s = 1; s <= 6; ++s) {
        values.set(pid::fxVolume(s), gain[s] / 2);
        values.set(pid::fxPan(s), 0.5f);
    }
    AudioEngine engine(&values);
    engine.activate(48000.0);
    std::vector<float> in(64, 0.25f), outL(64), outR(64);
    for (int r = 0; r < kRoutingCount; ++r) {
        const RoutingShape& shape = routingShape(r);
        // Multiplies the gains of the listed slots; an empty list gives 1.
        const auto chain = [&](const int* slots, int count) {
            float g = 1;
            for (int i = 0; i < count; ++i) g *= gain[slots[i]];
            return g;
        };
        // For routing 1, "(1-2 || 3-4)-5-6", the head is empty (1), the branches give 2*0.5 +
        // 4*0.25 = 2 and the tail 8*0.125 = 1. The last sample is then expected at 0.25 * 2 = 0.5.
        float expected = chain(shape.head, shape.headCount);
        if (shape.branchCount > 0) {
            float sum = 0;
            for (int b = 0; b < shape.branchCount; ++b) sum += chain(shape.branch[b], shape.branchSize[b]);
            expected *= sum;
        }
        expected *= chain(shape.tail, shape.tailCount);
        // One engine serves every routing: only the Routing value changes between blocks.
        values.set(pid::Routing, routingValue(r));
        engine.processBlock(in.data(), in.data(), outL.data(), outR.data(), 64, TransportInfo{});
        EXPECT_EQ(outL.back(), 0.25f * expected) << "routing " << r;
    }
}

// Going by the table, the scale is not linear. The bottom quarter spans 24 dB (-48 to -24), the
// next quarter 12 dB and the top half another 12 dB.
TEST(OutputPanel, MeterScaleAndSegments) {
    struct Case {
        float fraction, db;
    };
    for (const Case c : {Case{0, -48}, Case{0.125f, -36}, Case{0.25f, -24}, Case{0.5f, -12},
                         Case{0.6f, -9.6f}, Case{0.75f, -6}, Case{0.95f, -1.2f}, Case{1, 0}})
        EXPECT_NEAR(meterScaleDb(c.fraction), c.db, 1e-5f) << c.fraction;

    // Thresholds: -48, -43.2, -38.4, -33.6, -28.8, -24 ... -12 at k = 10, -1.2 at k = 19.
    struct Lit {
        float level, hold;
        std::vector<int> segments;
    };
    // The bar lights every segment up to the level; the hold lights only the single segment it
    // falls in.
    const Lit cases[] = {
        {-96, -96, {}},           // silence
        {-50, -50, {}},           // below the scale: neither bar nor hold
        {-30, -50, {0, 1, 2, 3}}, // a hold under -48 adds nothing
        {-30, -12, {0, 1, 2, 3, 10}},
        {-96, -1, {19}}, // only the hold, in the top segment
        {-96, 3, {19}},  // a hold above full scale stays in the top segment
        {0, -96, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    };
    for (const Lit& c : cases) {
        std::vector<int> lit;
        for (int k = 0; k < 20; ++k)
            if (meterSegmentLit(c.level, c.hold, k)) lit.push_back(k);
        EXPECT_EQ(lit, c.segments) << c.level << " " << c.hold;
    }
}

// meterBallistics updates level, hold and the hold deadline in place from one linear peak per
// frame. Peak 0.501187 is -6 dB and sets the hold until 0.1 + 1.2 = 1.3. Without new peaks the bar
// falls 40 dB per second, so 4 dB per 0.1 s frame. A peak of 2 reads +6.02 dB, infinity caps at
// 200 dB, and NaN adds nothing, so the bar falls to 196.
TEST(OutputPanel, MeterFallsFortyDbPerSecondAndHoldsPeaksFor1point2Seconds) {
    float level = -96, hold = -96;
    double until = 0;
    struct Frame {
        double now;
        float dt, peak, level, hold;
    };
    const Frame frames[] = {
        {0.1, 0.1f, 0.501187f, -6.0f, -6.0f},
        {0.2, 0.1f, 0.0f, -10.0f, -6.0f},
        {1.2, 0.1f, 0.0f, -14.0f, -6.0f},
        {1.29, 0.09f, 0.0f, -17.6f, -6.0f},  // held until 1.3
        {1.31, 0.02f, 0.0f, -18.4f, -18.4f}, // past: the hold drops to the bar and holds there
        {2.5, 0.1f, 0.0f, -22.4f, -18.4f},
        {2.52, 0.02f, 0.0f, -23.2f, -23.2f},
        {2.6, 0.08f, 0.1f, -20.0f, -20.0f}, // a peak at or above the hold renews it
        {2.7, 0.1f, 2.0f, 6.0206f, 6.0206f},
        {2.8, 0.1f, INFINITY, 200.0f, 200.0f}, // broken audio stays finite
        {2.9, 0.1f, NAN, 196.0f, 200.0f},
    };
    for (const Frame& f : frames) {
        meterBallistics(level, hold, until, f.peak, f.now, f.dt);
        EXPECT_NEAR(level, f.level, 1e-3f) << f.now;
        EXPECT_NEAR(hold, f.hold, 1e-3f) << f.now;
    }
}

// Values print with one decimal and a U+2212 minus, and -0.04 prints without a sign. -90 dB and
// below, and NaN, print a dash.
TEST(OutputPanel, PeakText) {
    struct Case {
        float db;
        const char* text;
    };
    const Case cases[] = {
        {-0.04f, " \u00b7 peak 0.0"}, {-12.34f, " \u00b7 peak \u221212.3"},
        {3.25f, " \u00b7 peak 3.2"},  {-89.9f, " \u00b7 peak \u221289.9"},
        {-90, " \u00b7 peak \u2013"}, {-96, " \u00b7 peak \u2013"},
        {NAN, " \u00b7 peak \u2013"},
    };
    for (const Case& c : cases) EXPECT_EQ(peakText(c.db), c.text) << c.db;
}

// Draining after the set discards earlier events, so each click's gesture is checked alone.
TEST(OutputPanel, ArrowsWrapAroundTheRoutings) {
    HeadlessEditor editor;
    struct Case {
        int from;
        float buttonX;
        int to;
    };
    // Previous and next arrows sit 60 and 35 units in from the panel's right edge, each clicked 11
    // units further right.
    const float prev = kPanelX + kPanelW - 60 + 11, next = kPanelX + kPanelW - 35 + 11;
    for (const Case c : {Case{0, prev, 7}, Case{7, next, 0}, Case{3, prev, 2}, Case{3, next, 4}}) {
        editor.plugin->values.set(pid::Routing, routingValue(c.from));
        editor.drain();
        editor.click(c.buttonX, kPanelY + 21);
        EXPECT_EQ(routingIndex(editor.plugin->values.get(pid::Routing)), c.to) << c.from;
        const auto events = editor.drain();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1].value, static_cast<double>(routingValue(c.to)));
    }
}

TEST(OutputPanel, DiagramPopupPicksARouting) {
    HeadlessEditor editor;
    // The popup opens at a fixed offset under the diagram, not at the mouse, as the two position
    // checks require.
    editor.click(kPanelX + 100, kPanelY + 90);
    ASSERT_TRUE(editor.popupOpen());
    editor.frame();
    ImGuiWindow* popup = editor.popupWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_FLOAT_EQ(popup->Pos.x, kPanelX + 13);
    EXPECT_FLOAT_EQ(popup->Pos.y, kPanelY + 41 + 103 + 2);
    // The choice is made through ImGui keyboard navigation, and it has to close the popup.
    for (int i = 0; i < 5; ++i) editor.key(ImGuiKey_DownArrow);
    editor.key(ImGuiKey_Space);
    EXPECT_FALSE(editor.popupOpen());
    EXPECT_EQ(editor.plugin->values.get(pid::Routing), 1.0f); // routing 5
}

TEST(OutputPanel, FaderDragsFineWithShiftAndResetsOnDoubleClick) {
    HeadlessEditor editor;
    const int id = pid::MasterVolume;
    editor.plugin->values.set(id, 0.25f);
    editor.frame();
    // The fader travel is 379 - 50 - 154 = 175 units, and the cap sits at bottom - value * travel.
    const float top = kPanelY + 154, bottom = kPanelY + kPanelH - 50, x = kPanelX + 172;
    const float capY = bottom - 0.25f * (bottom - top);
    editor.moveTo(x, capY);
    editor.press();
    // Up 35 units is a fifth of the travel, taking 0.25 to 0.45. With Shift the same 35 units add
    // only 0.02, a tenth as much.
    editor.moveBy(0, -35); // a fifth of the travel
    EXPECT_NEAR(editor.plugin->values.get(id), 0.45f, 1e-5f);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, true);
    editor.frame();
    editor.moveBy(0, -35);
    EXPECT_NEAR(editor.plugin->values.get(id), 0.47f, 1e-5f);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, false);
    editor.release();
    auto events = editor.drain();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().kind, HostEventKind::GestureBegin);
    EXPECT_EQ(events.back().kind, HostEventKind::GestureEnd);

    editor.doubleClick(x, bottom - 0.47f * (bottom - top));
    EXPECT_EQ(editor.plugin->values.get(id), 0.5f); // Master Volume's default
    events = editor.drain();
    // Every begin must arrive while no gesture is open, and every gesture must be closed once the
    // events are drained.
    int open = 0;
    for (const HostEvent& e : events) {
        if (e.kind == HostEventKind::GestureBegin) {
            EXPECT_EQ(open++, 0) << "nested gesture";
        } else if (e.kind == HostEventKind::GestureEnd) {
            --open;
        }
    }
    EXPECT_EQ(open, 0);
}

TEST(OutputPanel, MeterTakesThePeaksFromTheEngine) {
    HeadlessEditor editor;
    // The display peaks are atomics. A frame takes each one and leaves 0, so a peak is counted
    // only once.
    auto& display = editor.plugin->engine.display;
    display.peakLeft = 0.5f;
    display.peakRight = 0.25f;
    editor.frame();
    EXPECT_EQ(display.peakLeft.load(), 0.0f); // taken
    EXPECT_EQ(display.peakRight.load(), 0.0f);
    // Linear 0.5 is -6.0206 dB on the left and 0.25 is -12.0412 dB on the right, and each hold
    // starts at its peak.
    EXPECT_NEAR(editor.ui->meterLevel[0], -6.0206f, 1e-3f);
    EXPECT_NEAR(editor.ui->meterHold[1], -12.0412f, 1e-3f);
    // A 0.5 s frame drops the bar 20 dB at 40 dB per second. The hold stays, being within its 1.2
    // s.
    editor.frame(0.5f);
    EXPECT_NEAR(editor.ui->meterLevel[0], -26.0206f, 1e-3f);
    EXPECT_NEAR(editor.ui->meterHold[0], -6.0206f, 1e-3f);
}

} // namespace
} // namespace trvl::test
