// EditorUi: the editor's user interface, one per open window. Draws the whole 1280 x 800 layout
// canvas into one Dear ImGui window each frame; the platform window owns it and calls it with the
// window's ImGui context current.
#pragma once

#include "core/params/param_values.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ImFont;

namespace trvl {

struct PluginInstance;

class EditorUi {
public:
    EditorUi(PluginInstance& plugin, void* windowHandle);
    ~EditorUi();
    EditorUi(const EditorUi&) = delete;
    EditorUi& operator=(const EditorUi&) = delete;

    // Rebuilds the font set, the metrics list and the style for the scale.
    void buildFonts(float scale);
    // One complete frame, between the back-ends' NewFrame and ImGui::Render.
    void drawFrame();
    // Actions that must run after the frame (file dialogs); the queue is left empty.
    std::vector<std::function<void()>> takePendingActions();
    // Loads a preset file (dropped on the window or chosen in a dialog) and reports the outcome.
    void loadPresetFile(const std::string& path);

    PluginInstance& plugin;
    void* windowHandle = nullptr;

    float fontScale = 1.0f;
    float layoutScale = 1.0f;
    float originX = 0.0f, originY = 0.0f;
    float shownValues[kParamCount] = {};

    std::string statusText;
    double statusUntil = 0.0;
    std::vector<std::function<void()>> pendingActions;
    std::string lastFolder;
    char nameBuffer[64] = {};
    bool renaming = false;
    bool focusName = false;

    void setStatus(const std::string& text, double seconds);
};

} // namespace trvl
