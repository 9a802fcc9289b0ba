// The header bar: logo, factory preset browser and renaming, Load and Save, the global bypass,
// the host's tempo and the song position.
#include "core/plugin/plugin_instance.h"
#include "core/presets/factory_bank.h"
#include "editor/editor_ui.h"
#include "editor/fonts_style.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace trvl {

namespace {

constexpr int kLastFactoryRow = 268;

} // namespace

std::string barBeatText(double beats) {
    if (!std::isfinite(beats)) beats = 0;
    beats = std::clamp(beats, -4e9, 4e9); // keeps bar and beat within int
    const double bar = std::floor(beats * 0.25);
    const double beat = std::floor(beats - 4 * bar);
    char text[32];
    std::snprintf(text, sizeof text, "\u00b7 %d.%d", static_cast<int>(bar) + 1, static_cast<int>(beat) + 1);
    return text;
}

PresetNameLayout EditorUi::presetNameLayout() const {
    PresetNameLayout layout;
    layout.shown = plugin.presetName.empty() ? std::string("(no name)") : plugin.presetName;
    layout.category = categoryOf(layout.shown);
    if (!layout.category.empty()) {
        layout.tagWidth = textWidth(semibold11, layout.category.c_str()) + 14;
        layout.nameX = 273 + layout.tagWidth;
    }
    return layout;
}

void EditorUi::loadFactoryPreset(int row) {
    if (row < 0 || row > kLastFactoryRow) return;
    plugin.applyPreset(factoryPreset(row));
    plugin.factoryIndex = row;
}

void EditorUi::Header() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = layoutScale;
    constexpr float line = 24.5f;
    dl->AddLine(toPixels(0, 50), toPixels(1280, 50), colPanelHi, s);

    // Logo.
    drawText(display18, 20, line, colText, "TARVELLO", 0, 0, 2);
    drawText(display18, 22 + textWidth(display18, "TARVELLO", 2), line, rgba(255, 122, 89), "5");

    // Preset box with the previous and next buttons.
    dl->AddRectFilled(toPixels(229, 6.5f), toPixels(637, 42.5f), colPanel, 9 * s);
    dl->AddRect(toPixels(229, 6.5f), toPixels(637, 42.5f), colEdge, 9 * s, 0, s);
    const int current = plugin.factoryIndex;
    if (pillButton("##prev", 233, 10.5f, 28, 28, "\u2039"))
        loadFactoryPreset(current < 1 ? kLastFactoryRow : current - 1);
    if (pillButton("##next", 605, 10.5f, 28, 28, "\u203a"))
        loadFactoryPreset(current < 0 || current >= kLastFactoryRow ? 0 : current + 1);

    // Category tag and name; the tag rule applies to the shown text. Whatever their length, they
    // stop short of the next button.
    const PresetNameLayout name = presetNameLayout();
    const float nameX = name.nameX;
    const float nameWidth = std::max(599 - nameX, 24.0f);
    dl->PushClipRect(toPixels(267, 6.5f), toPixels(599, 42.5f), true);
    if (!name.category.empty()) {
        dl->AddRect(toPixels(267, 14.5f), toPixels(267 + name.tagWidth, 34.5f), rgba(106, 78, 34), 5 * s, 0,
                    s);
        drawText(semibold11, 267, line, rgba(255, 181, 71), name.category.c_str(), 0.5f, name.tagWidth);
    }
    if (!renaming) drawText(semibold14, nameX, line, colText, name.shown.c_str());
    dl->PopClipRect();

    if (renaming) {
        ImGui::PushFont(semibold14);
        const float fontHeight = ImGui::GetFontSize() / s; // the window font scale makes it layout units x s
        ImGui::SetCursorScreenPos(toPixels(nameX - 6, 21.5f - fontHeight / 2));
        ImGui::SetNextItemWidth((nameWidth + 6) * s);
        if (focusName) {
            ImGui::SetKeyboardFocusHere();
            focusName = false;
        }
        ImGui::InputText("##name", nameBuffer, sizeof(nameBuffer), ImGuiInputTextFlags_AutoSelectAll);
        const bool done = ImGui::IsItemDeactivated();
        ImGui::PopFont();
        if (done) {
            plugin.setPresetName(nameBuffer);
            plugin.factoryIndex = -1;
            renaming = false;
        }
    } else {
        ImGui::SetCursorScreenPos(toPixels(nameX, 10.5f));
        if (ImGui::InvisibleButton("##presetname", ImVec2(std::max(nameWidth * s, 1.0f), 28 * s)))
            ImGui::OpenPopup("presets");
        // The second click of a double-click lands while the popup from the first is open.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
            ImGui::IsMouseDoubleClicked(0)) {
            ImGui::ClosePopupsExceptModals();
            copyNameToBuffer();
            renaming = true;
            focusName = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Click: factory presets. Double-click: rename.");
    }
    presetsPopup();

    if (pillButton("##load", 922, 9.5f, 60, 30, "Load"))
        pendingActions.emplace_back([this] { loadPresetAction(); });
    if (pillButton("##save", 996, 9.5f, 60, 30, "Save"))
        pendingActions.emplace_back([this] { savePresetAction(); });
    const bool bypassed = plugin.bypass.load(std::memory_order_relaxed) >= 0.5f;
    if (pillButton("##bypassall", 1070, 9.5f, 75, 30, "Bypass", bypassed)) plugin.setBypass(!bypassed);

    // Tempo and song position.
    const double tempo = plugin.hostTempo.load(std::memory_order_relaxed);
    if (tempo > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f BPM", tempo);
        drawText(semibold13, 1159, line, colText, text);
        // Steady while the tempo changes, and never under the tempo text.
        const float w = std::max(textWidth(semibold13, "000.0 BPM"), textWidth(semibold13, text));
        const std::string position =
            barBeatText(plugin.engine.display.position.load(std::memory_order_relaxed));
        drawText(regular13, 1163 + w, line, colTextDim, position.c_str());
    } else {
        drawText(regular13, 1159, line, colTextDim, "no tempo");
    }
}

// The factory rows grouped by category; each group keeps the open state the user gave it, and
// the first time it is shown it is open only if it holds the current preset.
void EditorUi::presetsPopup() {
    const float s = layoutScale;
    ImGui::SetNextWindowPos(toPixels(229, 44));
    ImGui::SetNextWindowSizeConstraints(ImVec2(408 * s, 0), ImVec2(408 * s, 520 * s));
    if (!ImGui::BeginPopup("presets")) return;
    ImGui::SetWindowFontScale(layoutScale / fontScale);
    const int current = plugin.factoryIndex;
    const std::string currentCategory =
        current >= 0 ? categoryOf(factoryPreset(current).name) : std::string("\x01no group");
    std::string group = "\x01none"; // matches no category
    bool open = false;
    for (int row = 0; row < factoryCount(); ++row) {
        const char* name = factoryRow(row).name;
        std::string label = categoryOf(name);
        if (label.empty()) label = "Other";
        if (label != group) {
            if (open) ImGui::TreePop();
            group = label;
            ImGui::SetNextItemOpen(current >= 0 && currentCategory == label, ImGuiCond_Once);
            open = ImGui::TreeNode(label.c_str());
        }
        if (!open) continue;
        ImGui::PushID(row);
        if (ImGui::Selectable(name, row == current)) {
            loadFactoryPreset(row);
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    if (open) ImGui::TreePop();
    ImGui::EndPopup();
}

} // namespace trvl
