// Loading and saving preset files from the header and from dropped files. The dialogs are
// platform objects (preset_dialog.h); what happens with their answer is the same everywhere.
#include "core/plugin/plugin_instance.h"
#include "core/presets/preset_files.h"
#include "editor/editor_ui.h"
#include "editor/preset_dialog.h"

namespace trvl {

namespace {

// The folder part of a path, without the trailing separator.
std::string parentFolder(const std::string& path) {
#ifdef _WIN32
    const size_t cut = path.find_last_of("/\\");
#else
    const size_t cut = path.find_last_of('/');
#endif
    if (cut == std::string::npos) return {};
    return path.substr(0, cut == 0 ? 1 : cut);
}

std::string fileName(const std::string& path) {
#ifdef _WIN32
    const size_t cut = path.find_last_of("/\\");
#else
    const size_t cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

std::string proposedPresetFileName(const std::string& presetName) {
    if (presetName.empty()) return "Tarvello5 preset.fxp";
    std::string name = presetName;
    for (char& c : name)
        if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|')
            c = '_';
    return name + ".fxp";
}

std::string EditorUi::presetFolder() const { return lastFolder.empty() ? defaultPresetFolder() : lastFolder; }

void EditorUi::loadPresetAction() {
    if (dialog) return; // one dialog at a time; the open one still answers
    dialog = startOpenPresetDialog(windowHandle, presetFolder());
    dialogSaves = false;
    pollPresetDialog();
}

void EditorUi::savePresetAction() {
    if (dialog) return;
    dialog = startSavePresetDialog(windowHandle, presetFolder(), proposedPresetFileName(plugin.presetName));
    dialogSaves = true;
    pollPresetDialog();
}

void EditorUi::pollPresetDialog() {
    if (!dialog) return;
    std::string path;
    const DialogState state = dialog->poll(path);
    if (state == DialogState::Open) return;
    dialog.reset();
    if (state != DialogState::Chosen) return;
    if (dialogSaves)
        savePresetFile(path);
    else
        loadPresetFile(path);
}

void EditorUi::loadPresetFile(const std::string& path) {
    std::vector<PresetRecord> presets;
    std::string error;
    if (!readPresetFileAt(path, presets, error) || presets.empty()) {
        setStatus("Cannot load: " + (error.empty() ? std::string("not an .fxp / .fxb file") : error), 4.0);
        return;
    }
    plugin.applyPreset(presets.front());
    plugin.factoryIndex = -1;
    copyNameToBuffer();
    lastFolder = parentFolder(path);
    if (presets.size() == 1)
        setStatus("Loaded " + presets.front().name, 3.0);
    else
        setStatus("Loaded the first of " + std::to_string(presets.size()) + " programs", 3.0);
}

void EditorUi::savePresetFile(const std::string& path) {
    PresetRecord record = plugin.currentPreset();
    if (record.name.empty()) record.name = pathStem(path);
    if (writePresetFileAt(path, record)) {
        lastFolder = parentFolder(path);
        setStatus("Saved " + fileName(path), 3.0);
    } else {
        setStatus("Cannot write the file", 3.0);
    }
}

} // namespace trvl
