// The preset file dialogs on Windows: the system's common dialogs, modal, with the editor's
// top-level window as owner. They run as a deferred action after the frame, so the timer ticks
// their message loop delivers find the frame guard set and draw nothing.
#ifdef _WIN32
#include "editor/preset_dialog.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commdlg.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

namespace trvl {

namespace {

constexpr DWORD kFileBufferUnits = 1040;

// The filter lists: pairs of a shown name and its patterns, the list ending in an empty name.
constexpr wchar_t kOpenFilter[] = L"Tarvello5 presets (*.fxp;*.fxb)\0*.fxp;*.fxb\0All files\0*.*\0";
constexpr wchar_t kSaveFilter[] = L"Tarvello5 preset (*.fxp)\0*.fxp\0";

HWND ownerOf(void* editorWindow) {
    return editorWindow ? GetAncestor(static_cast<HWND>(editorWindow), GA_ROOT) : nullptr;
}

// Shows one of the two dialogs. The buffer holds the proposed name on the way in and the chosen
// path on the way out.
DialogChoice runDialog(void* editorWindow, const std::string& folder, const std::wstring& proposal,
                       bool save) {
    wchar_t file[kFileBufferUnits] = {};
    const size_t units = std::min<size_t>(proposal.size(), kFileBufferUnits - 1);
    std::copy_n(proposal.data(), units, file);
    const std::wstring initialFolder = toWide(folder);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = ownerOf(editorWindow);
    ofn.lpstrFilter = save ? kSaveFilter : kOpenFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = kFileBufferUnits;
    ofn.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    if (save) {
        ofn.lpstrDefExt = L"fxp";
        ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
    } else {
        ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    }
    const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!chosen) return {};
    return {toNarrow(file), true};
}

} // namespace

std::wstring toWide(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

std::string toNarrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

DialogChoice openPresetDialog(void* owner, const std::string& folder) {
    return runDialog(owner, folder, std::wstring(), false);
}

DialogChoice savePresetDialog(void* owner, const std::string& folder, const std::string& proposedName) {
    return runDialog(owner, folder, toWide(proposedName), true);
}

std::unique_ptr<PresetDialog> startOpenPresetDialog(void* owner, const std::string& folder) {
    DialogChoice choice = openPresetDialog(owner, folder);
    return std::make_unique<FinishedDialog>(choice.chosen ? DialogState::Chosen : DialogState::Cancelled,
                                            std::move(choice.path));
}

std::unique_ptr<PresetDialog> startSavePresetDialog(void* owner, const std::string& folder,
                                                    const std::string& proposedName) {
    DialogChoice choice = savePresetDialog(owner, folder, proposedName);
    return std::make_unique<FinishedDialog>(choice.chosen ? DialogState::Chosen : DialogState::Cancelled,
                                            std::move(choice.path));
}

std::string defaultPresetFolder() {
    PWSTR documents = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents);
    std::wstring folder;
    if (SUCCEEDED(found) && documents) folder = std::wstring(documents) + L"\\Tarvello5 Presets";
    // The shell hands out its string even when it fails.
    CoTaskMemFree(documents);
    if (folder.empty()) return {};
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(folder), ignored);
    return toNarrow(folder);
}

} // namespace trvl
#endif
