// The editor's user interface drawn without a window: a context, the fonts, whole frames.
#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace trvl {
namespace {

struct HeadlessEditor {
    explicit HeadlessEditor(float width, float height) : plugin(nullptr) {
        context = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
        ImGui::GetIO().DisplaySize = ImVec2(width, height);
        ui = std::make_unique<EditorUi>(plugin, nullptr);
        ui->buildFonts(1.0f);
    }
    ~HeadlessEditor() {
        ui.reset();
        ImGui::DestroyContext(context);
    }
    void frame() {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ui->drawFrame();
        ImGui::Render();
    }
    PluginInstance plugin;
    ImGuiContext* context = nullptr;
    std::unique_ptr<EditorUi> ui;
};

TEST(EditorLayout, CanvasScaleAndOrigin) {
    struct Case {
        float w, h, scale, originX, originY;
    };
    const Case cases[] = {
        {1280, 800, 1.0f, 0, 0},
        {1600, 800, 1.0f, 160, 0},
        {1920, 1200, 1.5f, 0, 0},
        // 800 x 0.3f rounds up to 240.0000153 in float, so the floor lands one pixel lower.
        {200, 100, 0.3f, -92, -71},
    };
    for (const Case& c : cases) {
        HeadlessEditor editor(c.w, c.h);
        editor.frame();
        EXPECT_FLOAT_EQ(editor.ui->layoutScale, c.scale) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(editor.ui->originX, c.originX) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(editor.ui->originY, c.originY) << c.w << "x" << c.h;
    }
}

} // namespace
} // namespace trvl
