/*
 * Finds the Documents folder from the XDG user-dirs file. readUserDirsFile loads at most its first
 * 64 KiB. documentsFolder scans its XDG_DOCUMENTS_DIR lines and lets parseValue unquote and expand
 * each value. It falls back to the Documents folder under home when no usable value is found.
 */
#ifndef _WIN32
#include "editor/user_dirs.h"

#include <fstream>

namespace trvl {

std::string readUserDirsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives empty text, which documentsFolder turns into the
    // fallback.
    if (!in) return {};
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount trims the buffer to the bytes actually read, so a longer file is cut at 64 KiB.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

namespace {

// The quoted value of one line, with "$HOME" at its start expanded; empty when malformed.
std::string parseValue(std::string_view value, const std::string& home) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    if (value.size() < 2 || value.front() != '"') return {};
    value.remove_prefix(1);
    std::string out;
    bool closed = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            closed = true;
            break;
        }
        // A backslash takes the next character as it is, so \" stays inside the value; a lone
        // backslash at the very end is kept.
        if (c == '\\' && i + 1 < value.size()) {
            out += value[++i];
            continue;
        }
        out += c;
    }
    if (!closed) return {};
    // "$HOME" counts only as a whole first component. With home /home/u, "$HOME/Docs" gives
    // /home/u/Docs. "$HOMEX" must then be absolute, and since it starts with '$' it is refused.
    if (out.compare(0, 5, "$HOME") == 0 && (out.size() == 5 || out[5] == '/'))
        out = home + out.substr(5);
    else if (out.empty() || out.front() != '/')
        return {};
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

} // namespace

std::string documentsFolder(std::string_view userDirs, const std::string& home) {
    std::string found;
    while (!userDirs.empty()) {
        const size_t end = userDirs.find('\n');
        std::string_view line = userDirs.substr(0, end);
        userDirs = end == std::string_view::npos ? std::string_view() : userDirs.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR";
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() != '=') continue;
        line.remove_prefix(1);
        // A malformed last matching line sets found to empty even after a good one, which leads to
        // the fallback.
        found = parseValue(line, home); // the last line wins, as in the shell
    }
    std::string homeTrimmed = home;
    while (homeTrimmed.size() > 1 && homeTrimmed.back() == '/') homeTrimmed.pop_back();
    // A value equal to home itself, trailing slashes aside, is treated like no value at all.
    if (found.empty() || found == homeTrimmed) return homeTrimmed + "/Documents";
    return found;
}

} // namespace trvl
#endif
