// Loading and saving preset files from the header and from dropped files. The dialogs are
// platform objects (preset_dialog.h); what happens with their answer is the same everywhere.
#include "core/plugin/plugin_instance.h"
#include "core/presets/preset_files.h"
#include "editor/editor_ui.h"
#include "editor/preset_dialog.h"

#include <chrono>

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

// Acts on a dialog just started. A modal dialog holds the UI clock still while it is open: the
// clock moves on at the next frame, by the whole time the dialog was open, so a message it led
// to is timed from there rather than from the frame before the dialog.
void pollStartedDialog(EditorUi& ui, std::chrono::steady_clock::time_point started) {
    const double until = ui.statusUntil;
    ui.pollPresetDialog();
    if (ui.statusUntil != until)
        ui.statusUntil += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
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
    const auto started = std::chrono::steady_clock::now();
    dialog = startOpenPresetDialog(windowHandle, presetFolder());
    dialogSaves = false;
    pollStartedDialog(*this, started);
}

void EditorUi::savePresetAction() {
    if (dialog) return;
    const auto started = std::chrono::steady_clock::now();
    dialog = startSavePresetDialog(windowHandle, presetFolder(), proposedPresetFileName(plugin.presetName));
    dialogSaves = true;
    pollStartedDialog(*this, started);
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
