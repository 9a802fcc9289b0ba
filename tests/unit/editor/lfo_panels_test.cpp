// The LFO, input and swing panels: the waveform preview as a table, the waveform and sync
// buttons through ImGui's input, checked by what the host is told.
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "editor/panels/lfo_panels.h"
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trvl::test {
namespace {

// Each case feeds lfoPreview a waveform index and a phase in [0, 1) and expects the drawn value
// within 1e-5. Wave 5 flips from 1 to -1 exactly at phase 0.5, as the cases at 0.49 and 0.5 check.
// For wave 7 the value holds from 0 to 0.12 and has changed by 0.125, so those cases sit on both
// sides of that step.
TEST(LfoPanels, WaveformPreview) {
    struct Case {
        int wave;
        float phase, value;
    };
    const Case cases[] = {
        {0, 0.25f, 1.0f},       {1, 0.25f, -1.0f},  {2, 0.0f, -1.0f},  {2, 0.75f, 0.5f},
        {3, 0.75f, -0.5f},      {4, 0.0f, 1.0f},    {4, 0.5f, -1.0f},  {4, 0.75f, 0.0f},
        {5, 0.0f, 1.0f},        {5, 0.49f, 1.0f},   {5, 0.5f, -1.0f},  {5, 0.99f, -1.0f},
        {6, 0.05f, 0.9270510f}, {6, 0.25f, 1.0f},   {6, 0.75f, -1.0f}, {7, 0.0f, 0.3f},
        {7, 0.12f, 0.3f},       {7, 0.125f, -0.7f}, {7, 0.3f, 0.9f},   {7, 0.4f, -0.2f},
        {7, 0.5f, 0.5f},        {7, 0.7f, -0.9f},   {7, 0.8f, 0.1f},   {7, 0.99f, 0.7f},
        {12, 0.5f, 0.5f}, // above 7: Random
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(lfoPreview(c.wave, c.phase), c.value, 1e-5f) << c.wave << " at " << c.phase;
    }
}

// The cases place values on a 96 dB scale that ends at 0 dB, so threshold 0.75 is -24 dB and 2/96
// is 2 dB. The band's top lies 2 dB above the threshold at range 0 and 22 dB above it at range
// 0.5. A top past 0 dB is clamped to 1, and a NaN threshold gives an empty band at 0.
TEST(LfoPanels, InputMeterAndFollowerBand) {
    struct Case {
        float threshold, range, low, high;
    };
    const Case cases[] = {
        {0.75f, 0.5f, 0.75f, 1.0f - 2.0f / 96.0f}, // -24 dB and -2 dB
        {0.75f, 1.0f, 0.75f, 1.0f},                // +18 dB: clamped at the top
        {0.0f, 0.0f, 0.0f, 2.0f / 96.0f},          // -96 dB and -94 dB
        {1.0f, 0.0f, 1.0f, 1.0f},
        {std::nanf(""), 0.5f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const FollowerBand band = followerBand(c.threshold, c.range);
        EXPECT_NEAR(band.low, c.low, 1e-6f) << c.threshold << " " << c.range;
        EXPECT_NEAR(band.high, c.high, 1e-6f) << c.threshold << " " << c.range;
    }
    // The meter uses the same 96 dB scale: -48 dB is the midpoint, and values outside -96..0 dB
    // clamp to 0 or 1.
    EXPECT_EQ(inputMeterFraction(-200.0f), 0.0f);
    EXPECT_EQ(inputMeterFraction(-48.0f), 0.5f);
    EXPECT_EQ(inputMeterFraction(6.0f), 1.0f);
}

// The swing panel's knob: one gesture, dragged up from 0 by a tenth of its 200-unit travel.
TEST(LfoPanels, SwingKnobTurnsTheSwing) {
    // Starting from a stored swing of 0 makes the expected 0.1 the whole change made by the drag.
    HeadlessEditor editor;
    editor.plugin->values.set(pid::Swing, 0.0f);
    editor.moveTo(1150 + 55, 236 + 49.5f);
    editor.press();
    // Four 5-unit moves give 20 units, which is a tenth of the 200-unit travel.
    for (int i = 0; i < 4; ++i) editor.moveBy(0, -5);
    editor.release();
    EXPECT_NEAR(editor.plugin->values.get(pid::Swing), 0.1f, 1e-5f);
    const auto events = editor.drain();
    // Only the first event (the gesture's begin, naming Swing) and the last (its end) are pinned;
    // the changes between them may number one or more.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().paramId, static_cast<uint32_t>(pid::Swing));
    EXPECT_EQ(events.front().kind, HostEventKind::GestureBegin);
    EXPECT_EQ(events.back().kind, HostEventKind::GestureEnd);
}

// Each case stores a waveform value for one LFO, clicks its next (right) or previous (left) arrow,
// and expects the stored wave index. Stepping from 0 back goes to 7 and from 7 forward goes to 0.
// A stored 0.9 reads as index 14 and shows as 7, so forward wraps to 0 and back gives 6.
TEST(LfoPanels, WaveformButtonsWrapAndSyncToggles) {
    struct Case {
        int lfo;
        float stored;
        bool next;
        int wave;
    };
    const Case cases[] = {
        {1, lfoWaveValue(0), false, 7},
        {1, lfoWaveValue(7), true, 0},
        {2, lfoWaveValue(3), true, 4},
        {2, lfoWaveValue(3), false, 2},
        {1, 0.9f, true, 0},
        {2, 0.9f, false, 6}, // 14 shows as 7
    };
    for (const Case& c : cases) {
        HeadlessEditor editor;
        // The panels of LFO 1 and LFO 2 start 200 units apart; each arrow sits 20 units in from
        // one edge of a 192-unit strip at y = 200.
        const float x = c.lfo == 1 ? 868 : 1068;
        editor.plugin->values.set(pid::lfoType(c.lfo), c.stored);
        editor.frame();
        editor.click(c.next ? x + 192 - 20 : x + 20, 200);
        EXPECT_EQ(editor.plugin->values.get(pid::lfoType(c.lfo)), lfoWaveValue(c.wave))
            << c.lfo << " " << c.stored;
        const auto events = editor.drain();
        // A click is one complete gesture: begin, value change, end, so events[1] carries the new
        // wave.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1].paramId, static_cast<uint32_t>(pid::lfoType(c.lfo)));
        EXPECT_EQ(events[1].value, lfoWaveValue(c.wave));
    }

    // Three clicks on LFO 2's sync button toggle it 1, 0, 1; LFO 1's sync must keep its starting
    // value throughout.
    HeadlessEditor editor;
    const float otherSync = editor.plugin->values.get(pid::lfoSync(1));
    for (float expected : {1.0f, 0.0f, 1.0f}) {
        editor.click(1068 + 100, 168);
        EXPECT_EQ(editor.plugin->values.get(pid::lfoSync(2)), expected);
        const auto events = editor.drain();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].kind, HostEventKind::GestureBegin);
        EXPECT_EQ(events[1].value, expected);
        EXPECT_EQ(events[2].kind, HostEventKind::GestureEnd);
    }
    EXPECT_EQ(editor.plugin->values.get(pid::lfoSync(1)), otherSync);
}

} // namespace
} // namespace trvl::test
