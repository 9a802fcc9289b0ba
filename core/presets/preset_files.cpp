#include "core/presets/preset_files.h"

#include "core/presets/fxp.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

#ifdef _WIN32

namespace {

// The folder part of a path with its trailing separator (or drive), where the temporary file goes.
std::wstring folderPrefix(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"/\\");
    if (cut != std::wstring::npos) return path.substr(0, cut + 1);
    if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
    return {};
}

// Creates a new, empty file beside the target that no other writer has; its name goes to tempPath.
HANDLE createTemporaryBeside(const std::wstring& target, std::wstring& tempPath) {
    static LONG counter = 0;
    const std::wstring prefix = folderPrefix(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[64];
        std::swprintf(name, sizeof name / sizeof name[0], L"~tarvello5-%lu-%ld.tmp", GetCurrentProcessId(),
                      InterlockedIncrement(&counter));
        tempPath = prefix + name;
        HANDLE file = CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

bool writePresetFileAt(const std::string& path, const PresetRecord& record) {
    const std::vector<uint8_t> bytes = writeFxp(record);
    const std::wstring target = toWidePath(path);
    if (target.empty()) return false;
    // Written beside the target and moved over it, so a full disk or a crash half-way leaves
    // the old file as it was.
    std::wstring temp;
    HANDLE file = createTemporaryBeside(target, temp);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

#else

namespace {

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Creates a new, empty file beside the target that no other writer has; its name goes to tempPath.
int createTemporaryBeside(const std::string& target, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    const size_t cut = target.find_last_of('/');
    const std::string prefix = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath =
            prefix + ".tarvello5-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

bool writePresetFileAt(const std::string& path, const PresetRecord& record) {
    if (path.empty()) return false;
    const std::vector<uint8_t> bytes = writeFxp(record);
    // A link is followed, as writing through it would, so the file it names is replaced.
    std::string target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    // Written beside the target and renamed over it, so a full disk or a crash half-way leaves
    // the old file as it was.
    std::string temp;
    const int fd = createTemporaryBeside(target, temp);
    if (fd < 0) return false;
    // A file saved over keeps its permissions (best effort: some file systems have none).
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
    bool ok = writeAll(fd, bytes.data(), bytes.size());
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

#endif

} // namespace trvl
