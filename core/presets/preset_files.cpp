#include "core/presets/preset_files.h"

#include "core/presets/fxp.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace trvl {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

#ifdef _WIN32
std::wstring toWidePath(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
    return wide;
}

FileHandle openFile(const std::string& path, const wchar_t* mode) {
    const std::wstring wide = toWidePath(path);
    if (wide.empty()) return nullptr;
    return FileHandle(_wfopen(wide.c_str(), mode));
}

// Size of an open file, or -1 when it is not a plain file (a folder, a device).
int64_t regularFileSize(std::FILE* f) {
    struct _stat64 st {};
    if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
    return st.st_size;
}
#else
FileHandle openFile(const std::string& path, const char* mode) {
    if (path.empty()) return nullptr;
    return FileHandle(std::fopen(path.c_str(), mode));
}

int64_t regularFileSize(std::FILE* f) {
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}
#endif

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

} // namespace

std::string pathStem(std::string_view path) {
    size_t nameStart = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (isSeparator(path[i])) nameStart = i + 1;
#ifdef _WIN32
    // "C:name.fxp" names a file relative to the drive's current folder.
    if (nameStart == 0 && path.size() >= 2 && path[1] == ':') nameStart = 2;
#endif
    const std::string_view name = path.substr(nameStart);
    if (name == "." || name == "..") return std::string(name);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

bool readPresetFileAt(const std::string& path, std::vector<PresetRecord>& presets, std::string& error) {
    presets.clear();
#ifdef _WIN32
    FileHandle file = openFile(path, L"rb");
#else
    FileHandle file = openFile(path, "rb");
#endif
    if (!file) {
        error = "cannot open the file";
        return false;
    }
    const int64_t size = regularFileSize(file.get());
    if (size < 0) {
        error = "cannot open the file";
        return false;
    }
    // The size is known before any byte is read, so a huge file costs nothing.
    if (static_cast<uint64_t>(size) > kMaxPresetFileSize) {
        error = "the file is too big";
        return false;
    }

    // Read to the end rather than trusting the size: the file may change meanwhile.
    std::vector<uint8_t> data(static_cast<size_t>(size) + 1);
    size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            if (data.size() > kMaxPresetFileSize) {
                error = "the file is too big";
                return false;
            }
            data.resize(std::min<size_t>(data.size() * 2, kMaxPresetFileSize + 1));
        }
        const size_t got = std::fread(data.data() + used, 1, data.size() - used, file.get());
        used += got;
        if (got == 0) break;
    }
    if (std::ferror(file.get())) {
        error = "cannot open the file";
        return false;
    }
    file.reset();

    presets = readPresetFile(data.data(), used, &error);
    if (presets.size() == 1 && presets.front().name.empty()) presets.front().name = pathStem(path);
    return !presets.empty();
}

bool writePresetFileAt(const std::string& path, const PresetRecord& record) {
    const std::vector<uint8_t> bytes = writeFxp(record);
#ifdef _WIN32
    FileHandle file = openFile(path, L"wb");
#else
    FileHandle file = openFile(path, "wb");
#endif
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Closing flushes the buffer, which is where a full disk shows up.
    return std::fclose(file.release()) == 0 && written;
}

} // namespace trvl
