/*
 * Implements the in-frame preset browser. The constructor picks a start folder and lists it
 * through enterFolder. While the state is Open, draw runs each frame and turns clicks and keys
 * into activate, accept, cancel and answerReplace, and the first three lead to choose, which
 * either sets Chosen with the final path or, when saving onto an existing file, holds the path in
 * replacePath_ until answerReplace. poll reports the state and passes the path on only once it is
 * Chosen, and draw closes the popup on the frame the state leaves Open.
 */
#ifndef _WIN32
#include "editor/file_browser.h"

#include "editor/editor_ui.h"
#include "editor/fonts_style.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace trvl {

namespace fs = std::filesystem;

namespace {

// A folder of many thousands of files is listed only in part rather than stalling the editor.
constexpr size_t kMaxEntries = 5000;

// Matches the extension from the last dot, in any letter case, so "Bass.FXP" counts and
// "pad.fxp.bak" does not; a name with no dot is never a preset.
bool isPresetFile(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".fxp" || ext == ".fxb";
}

// An absolute name replaces the folder, and the root avoids a doubled slash, so ("/", "x") gives
// "/x" and ("/a", "x") gives "/a/x".
std::string joined(const std::string& folder, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// "/a/b/../c/." as "/a/c", without asking the file system (links stay as the user named them).
std::string tidy(const std::string& path) {
    std::string out = fs::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    // An empty path normalizes to an empty string, which is taken as the root; "/" itself survives
    // the loop because it needs more than one character to strip.
    return out.empty() ? "/" : out;
}

} // namespace

FileBrowser::FileBrowser(const std::string& folder, bool saving, const std::string& proposedName)
    : saving_(saving) {
    setName(proposedName);
    std::error_code error;
    std::string start = folder;
    // A failed check or a failed current_path falls through to the next choice rather than
    // throwing.
    if (start.empty() || !fs::is_directory(start, error)) start = fs::current_path(error).string();
    // If even the current directory is unknown, the browser starts at the root.
    if (start.empty()) start.assign(1, '/');
    enterFolder(start);
}

void FileBrowser::setName(const std::string& text) {
    // At most 1023 bytes are copied so the terminating zero always fits; when text is longer, n
    // steps back over UTF-8 continuation bytes, so a cut landing on the second byte of a two-byte
    // character drops that whole character.
    size_t n = std::min(text.size(), sizeof nameBuffer_ - 1);
    // A name cut to fit ends on a whole UTF-8 character.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(nameBuffer_, text.data(), n);
    nameBuffer_[n] = '\0';
}

// path is left untouched unless a file was chosen.
DialogState FileBrowser::poll(std::string& path) {
    if (state_ == DialogState::Chosen) path = chosen_;
    return state_;
}

void FileBrowser::enterFolder(const std::string& path) {
    const std::string target = tidy(path);
    std::error_code error;
    fs::directory_iterator it(target, fs::directory_options::skip_permission_denied, error);
    // folder_ and entries_ change only after a successful open, so a failed enterFolder leaves the
    // shown list valid.
    if (error) return; // an unreadable folder keeps the one shown
    std::vector<Entry> folders, files;
    // Stops after kMaxEntries folders and files combined; an error partway ends the walk but keeps
    // what was read.
    for (; it != fs::directory_iterator() && folders.size() + files.size() < kMaxEntries;
         it.increment(error)) {
        if (error) break;
        const std::string entryName = it->path().filename().string();
        if (entryName.empty() || entryName.front() == '.') continue; // hidden, as file choosers do
        std::error_code kindError;
        // A link to a folder lists as a folder; an entry whose kind cannot be read is kept only if
        // it has a preset extension.
        if (it->is_directory(kindError))
            folders.push_back({entryName, true});
        else if (isPresetFile(entryName))
            files.push_back({entryName, false});
    }
    // Letter case aside, as file managers sort.
    const auto byName = [](const Entry& a, const Entry& b) {
        // Compares bytes after tolower, so "apple" sorts before "Banana"; multi-byte characters
        // compare by their raw bytes.
        return std::lexicographical_compare(
            a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
            [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    folder_ = target;
    entries_.clear();
    // The root has no parent entry, so there index 0 is a real folder or file.
    if (folder_ != "/") entries_.push_back({"..", true});
    entries_.insert(entries_.end(), folders.begin(), folders.end());
    entries_.insert(entries_.end(), files.begin(), files.end());
    // The selection is reset because old indices pointed into the previous list.
    selected_ = -1;
}

void FileBrowser::activate(size_t index) {
    // Out-of-range indices are ignored.
    if (index >= entries_.size()) return;
    const Entry& entry = entries_[index];
    if (entry.folder)
        enterFolder(joined(folder_, entry.name));
    else
        choose(joined(folder_, entry.name));
}

void FileBrowser::accept() {
    // While a replace question waits, Return and the Save button do nothing.
    if (askingToReplace()) return;
    std::string typed = nameBuffer_;
    // An empty field acts on the list selection, so a selected folder opens on Return.
    if (typed.empty()) {
        if (selected_ >= 0) activate(static_cast<size_t>(selected_));
        return;
    }
    // Only a leading "~" or "~/" is expanded from HOME; "~name" stays literal, and without HOME
    // the tilde stays too.
    if (typed.front() == '~' && (typed.size() == 1 || typed[1] == '/')) {
        if (const char* home = std::getenv("HOME")) typed = home + typed.substr(1);
    }
    const std::string path = tidy(joined(folder_, typed));
    std::error_code error;
    // A typed folder opens instead of being chosen; the field is cleared only when that folder
    // could be listed, so a failed open keeps the text for correction.
    if (fs::is_directory(path, error)) {
        enterFolder(path);
        if (folder_ == path) setName({});
        return;
    }
    // Loading needs an existing path; saving may name a new file.
    if (!saving_ && !fs::exists(path, error)) return;
    choose(path);
}

void FileBrowser::choose(const std::string& path) {
    if (!saving_) {
        chosen_ = path;
        state_ = DialogState::Chosen;
        return;
    }
    // This panel asks before replacing, so the extension is added whatever exists.
    std::string target = path;
    // Only a file name with no dot at all gets ".fxp", so "pad" becomes "pad.fxp" while "pad.v2"
    // is kept as typed.
    if (fs::path(path).filename().string().find('.') == std::string::npos) target += ".fxp";
    std::error_code error;
    // symlink_status makes even a dangling link at the target count as existing, so it triggers
    // the question too.
    if (fs::exists(fs::symlink_status(target, error))) {
        replacePath_ = target;
        return;
    }
    chosen_ = target;
    state_ = DialogState::Chosen;
}

void FileBrowser::answerReplace(bool replace) {
    // Only a yes with a pending path chooses; either answer clears the question and sends focus
    // back to the name field.
    if (replace && !replacePath_.empty()) {
        chosen_ = replacePath_;
        state_ = DialogState::Chosen;
    }
    replacePath_.clear();
    focusName_ = true;
}

void FileBrowser::draw(EditorUi& ui) {
    // Nothing is drawn once an answer exists.
    if (state_ != DialogState::Open) return;
    constexpr const char* kId = "##trvlfiles";
    // The popup is opened once; opened_ keeps later frames from reopening it.
    if (!opened_) {
        ImGui::OpenPopup(kId);
        opened_ = true;
    }
    // Layout is in unscaled units: toPixels places points and s scales sizes.
    constexpr float x0 = 340, y0 = 150, w = 600, h = 470;
    const float s = ui.layoutScale;
    ImGui::SetNextWindowPos(ui.toPixels(x0, y0));
    ImGui::SetNextWindowSize(ImVec2(w * s, h * s));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImGui::ColorConvertU32ToFloat4(colScreen));
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, 0.45f));
    const bool open = ImGui::BeginPopupModal(kId, nullptr,
                                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                                 ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor(2);
    if (!open) {
        // Closed behind our back (never by the user): the answer is "cancelled".
        state_ = DialogState::Cancelled;
        return;
    }
    // Fonts are rasterized at fontScale while the layout uses layoutScale, so this factor
    // reconciles the two.
    ImGui::SetWindowFontScale(ui.layoutScale / ui.fontScale);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(ui.toPixels(x0, y0), ui.toPixels(x0 + w, y0 + h), colEdge, 0, 0, s);

    ui.drawText(ui.semibold14, x0 + 20, y0 + 24, colText, saving_ ? "Save preset" : "Load preset");
    // The folder, its start cut away when it is too long to show.
    std::string shown = folder_;
    const float room = w - 40;
    // Each pass drops four bytes (more if that lands inside a character) and prefixes an ellipsis;
    // after the first pass the cut also removes the previous three-byte ellipsis, so the path
    // shrinks one byte per pass until it fits or is four bytes or fewer.
    while (shown.size() > 4 && ui.textWidth(ui.regular11, shown.c_str()) > room) {
        size_t cut = 4;
        while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
        shown = "\u2026" + shown.substr(cut);
    }
    ui.drawText(ui.regular11, x0 + 20, y0 + 48, colTextDim, shown.c_str());

    // The list.
    constexpr float listTop = 62, listBottom = 372;
    ImGui::SetCursorScreenPos(ui.toPixels(x0 + 20, y0 + listTop));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(colPanel));
    ImGui::PushFont(ui.regular13);
    if (ImGui::BeginChild("##list", ImVec2((w - 40) * s, (listBottom - listTop) * s), true)) {
        ImGui::SetWindowFontScale(ui.layoutScale / ui.fontScale);
        // A double-click is acted on after the loop, since activate replaces the entries_ the loop
        // is walking.
        int activated = -1;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& entry = entries_[i];
            ImGui::PushID(static_cast<int>(i));
            ImGui::PushStyleColor(ImGuiCol_Text,
                                  ImGui::ColorConvertU32ToFloat4(entry.folder ? colTextDim : colText));
            // Folders other than ".." get a trailing slash to set them apart from files.
            const std::string label = entry.folder && entry.name != ".." ? entry.name + "/" : entry.name;
            if (ImGui::Selectable(label.c_str(), selected_ == static_cast<int>(i),
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
                selected_ = static_cast<int>(i);
                // Clicking a file fills the name field; clicking a folder only selects it.
                if (!entry.folder) setName(entry.name);
                if (ImGui::IsMouseDoubleClicked(0)) activated = static_cast<int>(i);
            }
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
        // The empty message shows when nothing but ".." is listed.
        if (entries_.empty() || (entries_.size() == 1 && entries_[0].name == ".."))
            ImGui::TextDisabled(saving_ ? "No presets here yet" : "No presets here");
        if (activated >= 0) {
            const bool wasFolder = entries_[static_cast<size_t>(activated)].folder;
            activate(static_cast<size_t>(activated));
            // A newly entered folder starts scrolled to the top.
            if (wasFolder) ImGui::SetScrollY(0);
        }
    }
    ImGui::EndChild();
    ImGui::PopFont();
    ImGui::PopStyleColor();

    // The name field: a file name or a path, relative to the folder shown.
    constexpr float fieldY = 392;
    ui.drawText(ui.regular13, x0 + 20, y0 + fieldY + 12, colTextDim, "Name");
    ImGui::PushFont(ui.regular13);
    ImGui::SetCursorScreenPos(ui.toPixels(x0 + 70, y0 + fieldY));
    ImGui::SetNextItemWidth((w - 90) * s);
    // Focus is not forced into the field while the replace question is shown.
    if (focusName_ && !askingToReplace()) {
        ImGui::SetKeyboardFocusHere();
        focusName_ = false;
    }
    const bool entered =
        ImGui::InputText("##filename", nameBuffer_, sizeof nameBuffer_, ImGuiInputTextFlags_EnterReturnsTrue);
    // The field keeps the keyboard, so Escape and Return always reach the panel.
    if (!ImGui::IsItemActive() && !ImGui::IsAnyItemActive()) focusName_ = true;
    ImGui::PopFont();

    constexpr float buttonY = 428;
    // While asking, the buttons become Replace and Cancel, and Escape declines the replace instead
    // of closing the panel.
    if (askingToReplace()) {
        const std::string fileName = fs::path(replacePath_).filename().string();
        const std::string question = "\u201c" + fileName + "\u201d exists. Replace it?";
        ui.drawText(ui.regular13, x0 + 20, y0 + buttonY + 15, rgba(255, 181, 71), question.c_str());
        if (ui.pillButton("##replace", x0 + w - 200, y0 + buttonY, 84, 30, "Replace")) answerReplace(true);
        if (ui.pillButton("##keep", x0 + w - 104, y0 + buttonY, 84, 30, "Cancel") ||
            ImGui::IsKeyPressed(ImGuiKey_Escape, false))
            answerReplace(false);
    } else {
        if (ui.pillButton("##accept", x0 + w - 200, y0 + buttonY, 84, 30, saving_ ? "Save" : "Open") ||
            entered)
            accept();
        if (ui.pillButton("##cancel", x0 + w - 104, y0 + buttonY, 84, 30, "Cancel") ||
            ImGui::IsKeyPressed(ImGuiKey_Escape, false))
            cancel();
    }
    // An answer given this frame closes the popup now; the next draw returns early.
    if (state_ != DialogState::Open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace trvl
#endif
