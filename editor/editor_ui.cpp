#include "editor/editor_ui.h"

#include "core/plugin/plugin_instance.h"
#include "editor/preset_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace trvl {

namespace {

// Copies text into a zero-terminated buffer, cut at a character boundary so that no partial
// UTF-8 sequence is left at the end.
void copyCut(char* out, size_t capacity, const std::string& text) {
    size_t n = std::min(text.size(), capacity - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

EditorUi::EditorUi(PluginInstance& plugin_, void* windowHandle_)
    : plugin(plugin_), windowHandle(windowHandle_) {
    copyNameToBuffer();
}

EditorUi::~EditorUi() {
    endLostDrag(true);
    releaseSharedFonts();
}

void EditorUi::copyNameToBuffer() { copyCut(nameBuffer, sizeof(nameBuffer), plugin.presetName); }

std::vector<std::function<void()>> EditorUi::takePendingActions() {
    std::vector<std::function<void()>> actions;
    actions.swap(pendingActions);
    return actions;
}

void EditorUi::setStatus(const std::string& text, double seconds) {
    statusText = text;
    statusUntil = ImGui::GetTime() + seconds;
}

} // namespace trvl
