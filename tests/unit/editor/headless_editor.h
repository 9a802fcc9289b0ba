// The editor's user interface without a window or GPU: its own ImGui context, the real fonts,
// whole frames driven through ImGui's input queue, and a host that records what it is told.
#pragma once

#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/keyboard_gate.h"
#include "tests/support/test_support.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <vector>

namespace trvl::test {

struct HeadlessEditor {
    explicit HeadlessEditor(float width = 1280, float height = 800, float scale = 1.0f) {
        plugin = std::make_unique<PluginInstance>(&host.host);
        plugin->plugin.init(&plugin->plugin);
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // As the real back-ends do: frames may pass 64k vertices.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        io.DisplaySize = ImVec2(width, height);
        ui = std::make_unique<EditorUi>(*plugin, nullptr);
        ui->buildFonts(scale);
        frame(); // a window that has been on screen, as before any real input
    }
    ~HeadlessEditor() {
        ui.reset();
        ImGui::DestroyContext(context);
    }
    HeadlessEditor(const HeadlessEditor&) = delete;
    HeadlessEditor& operator=(const HeadlessEditor&) = delete;

    void frame(float seconds = 1.0f / 60.0f) {
        ImGui::SetCurrentContext(context);
        ImGui::GetIO().DeltaTime = seconds;
        if (gate) gate->beforeNewFrame(ui->textFieldAsked());
        ImGui::NewFrame();
        ui->drawFrame();
        ImGui::Render();
        if (gate) gate->afterRender(ui->textFieldAsked());
        for (auto& action : ui->takePendingActions()) action();
    }
    // Pixel position of a layout point at the current transform.
    ImVec2 at(float x, float y) const { return ui->toPixels(x, y); }
    void moveTo(float x, float y) {
        ImGui::GetIO().AddMousePosEvent(at(x, y).x, at(x, y).y);
        frame();
    }
    // Press and release on separate frames, as a person's click arrives.
    void click(float x, float y) {
        moveTo(x, y);
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        frame();
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        frame();
    }
    // A button held across frames, for drags.
    void press(int button = 0) {
        ImGui::GetIO().AddMouseButtonEvent(button, true);
        frame();
    }
    void release(int button = 0) {
        ImGui::GetIO().AddMouseButtonEvent(button, false);
        frame();
    }
    void doubleClick(float x, float y) {
        click(x, y);
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        frame();
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        frame();
    }
    // Mouse input in pixels, one event per frame.
    void moveBy(float dx, float dy) {
        const ImVec2 p = ImGui::GetIO().MousePos;
        ImGui::GetIO().AddMousePosEvent(p.x + dx, p.y + dy);
        frame();
    }
    void clickPixel(ImVec2 p, int button = 0) {
        ImGui::GetIO().AddMousePosEvent(p.x, p.y);
        frame();
        press(button);
        release(button);
    }
    void key(ImGuiKey k) {
        ImGui::GetIO().AddKeyEvent(k, true);
        frame();
        ImGui::GetIO().AddKeyEvent(k, false);
        frame();
    }
    void type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }
    std::vector<HostEvent> drain() {
        std::vector<HostEvent> out;
        plugin->events.drain([&](const HostEvent& e) { out.push_back(e); });
        return out;
    }
    bool popupOpen() const { return context->OpenPopupStack.Size > 0; }
    // The open popup's window (null when none).
    ImGuiWindow* popupWindow() const {
        for (ImGuiWindow* w : context->Windows)
            if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) return w;
        return nullptr;
    }

    TestHost host;
    std::unique_ptr<PluginInstance> plugin;
    ImGuiContext* context = nullptr;
    std::unique_ptr<EditorUi> ui;
    // The platform windows' keyboard gate around each frame, when set.
    KeyboardGate* gate = nullptr;
};

} // namespace trvl::test
