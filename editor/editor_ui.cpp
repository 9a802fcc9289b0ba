#include "editor/editor_ui.h"

#include "core/plugin/plugin_instance.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trvl {

EditorUi::EditorUi(PluginInstance& plugin_, void* windowHandle_)
    : plugin(plugin_), windowHandle(windowHandle_) {
    std::strncpy(nameBuffer, plugin.presetName.c_str(), sizeof(nameBuffer) - 1);
}

EditorUi::~EditorUi() = default;

void EditorUi::buildFonts(float scale) {
    fontScale = scale;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig config;
    config.SizePixels = 13.0f * scale;
    io.Fonts->AddFontDefault(&config);
    io.Fonts->Build();
}

void EditorUi::drawFrame() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    layoutScale = std::max(0.3f, std::min(display.y * 0.00125f, display.x * 0.00078125f));
    originY = std::floor((display.y - 800.0f * layoutScale) * 0.5f);
    originX = std::floor((display.x - 1280.0f * layoutScale) * 0.5f);
    plugin.values.copyTo(shownValues);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##trvl", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();
    ImGui::End();
}

std::vector<std::function<void()>> EditorUi::takePendingActions() {
    std::vector<std::function<void()>> actions;
    actions.swap(pendingActions);
    return actions;
}

void EditorUi::loadPresetFile(const std::string&) {
    setStatus("Loading preset files is not available yet", 4.0);
}

void EditorUi::setStatus(const std::string& text, double seconds) {
    statusText = text;
    statusUntil = ImGui::GetTime() + seconds;
}

} // namespace trvl
