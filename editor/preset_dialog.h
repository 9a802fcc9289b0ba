// The preset file dialogs. On Windows they are the system's modal common dialogs, finished by the
// time the call returns. On Linux a helper program (zenity, kdialog) or the editor's own browser
// stays open while the editor keeps drawing, so every dialog is an object the editor asks once per
// frame until the user has chosen or cancelled.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace trvl {

class EditorUi;

enum class DialogState { Open, Chosen, Cancelled };

class PresetDialog {
public:
    virtual ~PresetDialog() = default;
    // Open while the user is still choosing; Chosen with the UTF-8 path written to path; or
    // Cancelled. Called on the GUI thread after each frame; never blocks.
    virtual DialogState poll(std::string& path) = 0;
    // Draws the dialog inside the editor's frame; only a dialog drawn by the editor itself does.
    virtual void draw(EditorUi&) {}
};

// A dialog whose answer is known when it starts: a modal dialog, or one that could not open.
class FinishedDialog final : public PresetDialog {
public:
    FinishedDialog(DialogState state, std::string path) : state_(state), path_(std::move(path)) {}
    DialogState poll(std::string& path) override {
        path = path_;
        return state_;
    }

private:
    DialogState state_;
    std::string path_;
};

// The open dialog (.fxp and .fxb files) and the save dialog (.fxp, proposing proposedName) for an
// owner window (the editor's platform window, may be null) starting in folder (may be empty).
// Never null: a dialog that cannot start answers Cancelled.
std::unique_ptr<PresetDialog> startOpenPresetDialog(void* owner, const std::string& folder);
std::unique_ptr<PresetDialog> startSavePresetDialog(void* owner, const std::string& folder,
                                                    const std::string& proposedName);

// "Tarvello5 Presets" in the user's Documents folder, created with its parents when missing;
// empty when the user has no Documents folder.
std::string defaultPresetFolder();

#ifndef _WIN32
// A chosen save path whose file name has no extension gets ".fxp", unless a file of that name
// exists: the user agreed to replace the name as typed, not another file.
std::string withDefaultExtension(const std::string& path);
#else
// What a modal dialog answered: the chosen path (UTF-8), or chosen false when cancelled.
struct DialogChoice {
    std::string path;
    bool chosen = false;
};

// The common file dialogs, owned by the top-level window of the editor window owner (may be
// null), starting in folder (none when empty). The save dialog proposes proposedName, cut to
// the dialog's 1039 units, and adds ".fxp" to a name typed without an extension.
DialogChoice openPresetDialog(void* owner, const std::string& folder);
DialogChoice savePresetDialog(void* owner, const std::string& folder, const std::string& proposedName);

// UTF-8 to UTF-16 and back with the system's conversions (invalid sequences become U+FFFD);
// an empty text stays empty.
std::wstring toWide(const std::string& text);
std::string toNarrow(const std::wstring& text);
#endif

} // namespace trvl
