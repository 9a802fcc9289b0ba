// The frame as a whole: the layout transform, whole frames at any window size, the status line.
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace trvl::test {
namespace {

TEST(EditorLayout, CanvasScaleAndOrigin) {
    struct Case {
        float w, h, scale, originX, originY;
    };
    const Case cases[] = {
        {1280, 800, 1.0f, 0, 0},
        {1600, 800, 1.0f, 160, 0},
        {1920, 1200, 1.5f, 0, 0},
        {1280, 1000, 1.0f, 0, 100},
        // 800 x 0.3f rounds up to 240.0000153 in float, so the floor lands one pixel lower.
        {200, 100, 0.3f, -92, -71},
    };
    HeadlessEditor editor;
    for (const Case& c : cases) {
        ImGui::GetIO().DisplaySize = ImVec2(c.w, c.h);
        editor.frame();
        EXPECT_FLOAT_EQ(editor.ui->layoutScale, c.scale) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(editor.ui->originX, c.originX) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(editor.ui->originY, c.originY) << c.w << "x" << c.h;
    }
}

TEST(EditorLayout, FramesCopyTheValuesAndRepeatExactly) {
    HeadlessEditor editor;
    editor.plugin->values.set(250, 0.25f);
    editor.frame();
    EXPECT_EQ(editor.ui->shownValues[250], 0.25f);
    // Every texture comes from fixed seeds: two frames of the same state draw the same vertices.
    const auto vertices = [] {
        const ImDrawList* dl = ImGui::GetDrawData()->CmdLists[0];
        return std::vector<ImDrawVert>(dl->VtxBuffer.begin(), dl->VtxBuffer.end());
    };
    const std::vector<ImDrawVert> first = vertices();
    editor.frame();
    const std::vector<ImDrawVert> second = vertices();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(ImDrawVert)), 0);
}

TEST(EditorLayout, StatusMessageDisappearsInTheFirstFrameAfterItsTime) {
    HeadlessEditor editor;
    editor.frame();
    editor.ui->setStatus("Loaded Deep Pad", 3.0);
    const double until = editor.ui->statusUntil;
    while (ImGui::GetTime() + 0.25 <= until) {
        editor.frame(0.25f);
        ASSERT_EQ(editor.ui->statusText, "Loaded Deep Pad") << ImGui::GetTime();
    }
    editor.frame(0.25f); // the clock now passes statusUntil
    EXPECT_GT(ImGui::GetTime(), until);
    EXPECT_EQ(editor.ui->statusText, "");
}

} // namespace
} // namespace trvl::test
