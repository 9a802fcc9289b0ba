/*
 * Splits a text/uri-list into lines, trims each, skips blank and comment lines, and passes the
 * rest to filePath. filePath accepts only file: URIs for this machine and percent-decodes them.
 * parseUriList keeps the non-empty results in list order.
 */
#ifndef _WIN32
#include "editor/uri_list.h"

#include <cctype>

namespace trvl {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of one file URI; empty when it is not one of ours or does not decode.
std::string filePath(std::string_view uri, std::string_view hostName) {
    constexpr std::string_view scheme = "file:";
    // The scheme is compared case-insensitively, so "FILE:" and "File:" match as well.
    if (uri.size() < scheme.size()) return {};
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return {};
    uri.remove_prefix(scheme.size());
    if (uri.substr(0, 2) == "//") {
        uri.remove_prefix(2);
        const size_t slash = uri.find('/');
        if (slash == std::string_view::npos) return {};
        const std::string_view host = uri.substr(0, slash);
        if (!host.empty() && host != "localhost" && (hostName.empty() || host != hostName)) return {};
        uri.remove_prefix(slash);
    }
    // Without the "//" form the rest must itself start with '/': "file:/tmp/a" passes and
    // "file:tmp/a" does not.
    if (uri.empty() || uri.front() != '/') return {};
    std::string path;
    for (size_t i = 0; i < uri.size(); ++i) {
        const char c = uri[i];
        if (c == '?' || c == '#') break; // a query or fragment names no part of a file
        if (c != '%') {
            path += c;
            continue;
        }
        // A '%' needs two more characters. For "a%4", i is 1, i + 2 is 3, which reaches the size,
        // and the whole URI is dropped.
        if (i + 2 >= uri.size()) return {};
        const int hi = hexValue(uri[i + 1]), lo = hexValue(uri[i + 2]);
        if (hi < 0 || lo < 0) return {};
        // For example "%20" gives 2 * 16 + 0 = 32, a space. An encoded NUL ("%00") rejects the
        // whole URI.
        const char decoded = static_cast<char>(hi * 16 + lo);
        if (decoded == '\0') return {};
        path += decoded;
        i += 2;
    }
    return path;
}

} // namespace

std::vector<std::string> parseUriList(std::string_view text, std::string_view hostName) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line needs no newline; after it, text is left empty and the loop ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Some sources end the list with a NUL.
        while (!line.empty() && line.back() == '\0') line.remove_suffix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        std::string path = filePath(line, hostName);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace trvl
#endif
