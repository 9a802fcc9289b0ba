// The editor's own file browser, for desktops without a file chooser program: a modal panel drawn
// inside the editor's frame with its fonts and colours. It lists the folders and the .fxp/.fxb files
// of one folder and has a name field (a name or a path, typed or taken from the list).
#pragma once
#ifndef _WIN32

#include "editor/preset_dialog.h"

#include <string>
#include <vector>

namespace trvl {

class FileBrowser final : public PresetDialog {
public:
    struct Entry {
        std::string name;
        bool folder = false;
    };

    // Starts in folder (the current directory when it is empty or unreadable); for saving, the
    // name field holds proposedName.
    FileBrowser(const std::string& folder, bool saving, const std::string& proposedName);

    DialogState poll(std::string& path) override;
    void draw(EditorUi& ui) override;

    // What the panel shows and does; draw calls these for the user's clicks and keys.
    const std::string& folder() const { return folder_; }
    // "..", then the folders, then the preset files, each group sorted by name.
    const std::vector<Entry>& entries() const { return entries_; }
    void enterFolder(const std::string& path);
    // A double-click on an entry: a folder opens, a file is chosen.
    void activate(size_t index);
    // The Open/Save button or Return: the name field taken relative to the folder. A folder opens;
    // for loading a missing file does nothing; for saving an existing file asks first.
    void accept();
    void cancel() { state_ = DialogState::Cancelled; }
    // The pending replace question of a save, answered.
    bool askingToReplace() const { return !replacePath_.empty(); }
    void answerReplace(bool replace);
    std::string name() const { return nameBuffer_; }
    void setName(const std::string& text);

private:
    void choose(const std::string& path);

    bool saving_;
    std::string folder_;
    std::vector<Entry> entries_;
    int selected_ = -1;
    std::string replacePath_;
    DialogState state_ = DialogState::Open;
    std::string chosen_;
    bool opened_ = false;
    bool focusName_ = true;
    char nameBuffer_[1024] = {};
};

} // namespace trvl

#endif
