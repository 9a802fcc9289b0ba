// Preset file dialogs on this platform; not written yet, so every dialog is cancelled at once.
#ifndef _WIN32
#include "editor/preset_dialog.h"

namespace trvl {

std::unique_ptr<PresetDialog> startOpenPresetDialog(void*, const std::string&) {
    return std::make_unique<FinishedDialog>(DialogState::Cancelled, std::string());
}

std::unique_ptr<PresetDialog> startSavePresetDialog(void*, const std::string&, const std::string&) {
    return std::make_unique<FinishedDialog>(DialogState::Cancelled, std::string());
}

std::string defaultPresetFolder() { return {}; }

} // namespace trvl
#endif
