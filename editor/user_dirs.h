// The user's Documents folder as the desktop names it: XDG_DOCUMENTS_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs (written by xdg-user-dirs-update), else $HOME/Documents.
#pragma once

#include <string>
#include <string_view>

namespace trvl {

// The file's text, or empty when it cannot be read; at most 64 KiB are read.
std::string readUserDirsFile(const std::string& path);

// The folder the XDG_DOCUMENTS_DIR line of a user-dirs.dirs text names: a quoted absolute path or
// "$HOME/...", with backslash escapes; $HOME is the only variable expanded. home + "/Documents"
// when the line is missing or malformed, and also when it names the home folder itself, which
// the desktop uses to mean "no Documents folder".
std::string documentsFolder(std::string_view userDirs, const std::string& home);

} // namespace trvl
