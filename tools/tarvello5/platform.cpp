/*
 * Gives the tool the same set of platform calls on Windows and POSIX: arguments, executable
 * folder, paths, file tests, folder creation, environment, and memory and timing figures. On
 * Windows, strings cross between UTF-8 and UTF-16 at each call, so the rest of the program handles
 * only UTF-8. On POSIX the strings are passed to the system as they are. The shared part at the
 * end reads and writes whole files through openFile, with a closer that runs on every exit path.
 */
#include "tools/tarvello5/platform.h"

#include "tools/tarvello5/tool_error.h"

#include <cerrno>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <windows.h>
// windows.h first: psapi.h needs its types
#include <io.h>
#include <psapi.h>
#include <shellapi.h>
#include <stdlib.h>
#else
#include <climits>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace trvl::tool {

#ifdef _WIN32

namespace {

// Passes the explicit length, so n counts no terminator and nothing is trimmed. Empty input
// returns early because a count of zero would be taken as failure.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// n counts the terminator, so n of 1 (empty text) or 0 (failure) gives an empty string.
std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

} // namespace

// Rebuilds the arguments from the wide command line so non-ASCII arguments survive. If that fails,
// the narrow argv is used unchanged.
std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide == nullptr) {
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
    LocalFree(wide);
    return args;
}

std::string executableDirectory() {
    // n equal to the buffer size means the path was cut short, so the current folder "." is
    // returned instead.
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return ".";
    buffer.resize(n);
    const size_t cut = buffer.find_last_of(L"\\/");
    // A name with no separator resolves to the current folder.
    if (cut == std::wstring::npos) return ".";
    buffer.resize(cut);
    return narrow(buffer.c_str());
}

std::string joinPath(const std::string& directory, const std::string& name) {
    return directory + "\\" + name;
}

std::string absolutePath(const std::string& path) {
    const std::wstring wide = widen(path);
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // On failure or truncation the path comes back unchanged.
    if (n == 0 || n >= buffer.size()) return path;
    buffer.resize(n);
    return narrow(buffer.c_str());
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

bool isRegularFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void makeDirectories(const std::string& path) {
    std::wstring wide = widen(path);
    // Forward slashes become backslashes, and trailing separators are dropped, keeping at least
    // one character.
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    while (wide.size() > 1 && wide.back() == L'\\') wide.pop_back();
    if (wide.empty()) return;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
        throw failure(path + " exists and is not a folder");
    }
    // Parents are created first by recursion: "C:\a\b" calls itself for "C:\a", and that call
    // stops before "C:".
    const size_t cut = wide.find_last_of(L'\\');
    // Stop at a drive ("C:") or the root of a share.
    if (cut != std::wstring::npos && cut > 0 && wide[cut - 1] != L':' && wide[cut - 1] != L'\\')
        makeDirectories(narrow(wide.substr(0, cut).c_str()));
    // ERROR_ALREADY_EXISTS is accepted because the folder may appear between the attribute check
    // and this call.
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw failure("cannot create the folder " + path);
}

void setEnvironment(const std::string& name, const std::string& value) {
    // _wputenv_s changes the C runtime's copy, which the module's getenv reads, and the
    // process environment as well.
    if (_wputenv_s(widen(name).c_str(), widen(value).c_str()) != 0)
        throw failure("cannot set " + name + " in the environment");
}

// Returns the process's working set size, or nullopt if the query fails.
std::optional<uint64_t> residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return std::nullopt;
    return static_cast<uint64_t>(counters.WorkingSetSize);
}

int64_t threadTimeNanoseconds() {
    // GetThreadTimes advances in scheduler ticks (up to 16 ms), far too coarse for one block.
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Counter ticks are turned into nanoseconds through a double: at 10 MHz, 25,000,000 ticks give
    // 2.5e9. This is elapsed time, so only the difference between two calls means anything.
    return static_cast<int64_t>(static_cast<double>(now.QuadPart) * 1e9 /
                                static_cast<double>(frequency.QuadPart));
}

// Counts page faults for the whole process, unlike the POSIX version, which counts the calling
// thread's.
std::optional<uint64_t> pageFaults() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return std::nullopt;
    return static_cast<uint64_t>(counters.PageFaultCount);
}

#else

std::vector<std::string> utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string executableDirectory() {
    std::string buffer(PATH_MAX, '\0');
    // readlink does not write a terminator. A result that fills the buffer may be cut short, so
    // "." is returned.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return ".";
    buffer.resize(static_cast<size_t>(n));
    const size_t cut = buffer.find_last_of('/');
    if (cut == std::string::npos) return ".";
    // An executable at the root gives "/" rather than an empty string.
    if (cut == 0) return "/";
    buffer.resize(cut);
    return buffer;
}

std::string joinPath(const std::string& directory, const std::string& name) { return directory + "/" + name; }

std::string absolutePath(const std::string& path) {
    // With a null buffer, realpath allocates with malloc, hence the free. A path that cannot be
    // resolved, such as one that does not exist, is returned unchanged.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string out(resolved);
    free(resolved);
    return out;
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void makeDirectories(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed.empty()) return;
    struct stat info {};
    if (stat(trimmed.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return;
        throw failure(path + " exists and is not a folder");
    }
    const size_t cut = trimmed.find_last_of('/');
    // cut > 0 stops "/a" from recursing into an empty parent.
    if (cut != std::string::npos && cut > 0) makeDirectories(trimmed.substr(0, cut));
    // EEXIST is accepted because the folder may appear between stat and mkdir.
    if (mkdir(trimmed.c_str(), 0777) != 0 && errno != EEXIST)
        throw failure("cannot create the folder " + path + ": " + std::strerror(errno));
}

void setEnvironment(const std::string& name, const std::string& value) {
    if (setenv(name.c_str(), value.c_str(), 1) != 0)
        throw failure("cannot set " + name + " in the environment");
}

// The second field of statm is resident pages: 2000 pages of 4096 bytes give 8,192,000 bytes.
std::optional<uint64_t> residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return std::nullopt;
    unsigned long long size = 0, resident = 0;
    const int fields = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    if (fields != 2) return std::nullopt;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return std::nullopt;
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(page);
}

int64_t threadTimeNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Returns 2 s and 5 ns as 2,000,000,005.
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::optional<uint64_t> pageFaults() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
    // Adds the calling thread's minor and major faults.
    return static_cast<uint64_t>(usage.ru_minflt) + static_cast<uint64_t>(usage.ru_majflt);
}

#endif

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The closer frees the handle on every early throw. On success the handle is released to a
    // direct fclose, so its result can be checked.
    std::unique_ptr<std::FILE, FileCloser> file(openFile(path, "wb"));
    if (!file) throw failure("cannot create " + path);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        throw failure("cannot write " + path);
    // Closing flushes the buffer, which is where a full disk shows up.
    if (std::fclose(file.release()) != 0) throw failure("cannot finish writing " + path);
}

std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t maxBytes) {
    // Refused before opening, so a folder or missing path gets the same message.
    if (!isRegularFile(path)) throw failure("cannot open " + path);
    std::unique_ptr<std::FILE, FileCloser> file(openFile(path, "rb"));
    if (!file) throw failure("cannot open " + path);
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    for (;;) {
        const size_t got = std::fread(block, 1, sizeof(block), file.get());
        if (got == 0) break;
        // The limit is checked before appending, so a file of exactly maxBytes is accepted. With
        // maxBytes 65,536, a 70,000-byte file fails on the second block of 4464 bytes.
        if (bytes.size() + got > maxBytes) throw failure(path + " is too big");
        bytes.insert(bytes.end(), block, block + got);
    }
    // fread returning 0 means either end of file or an error; ferror tells the two apart.
    if (std::ferror(file.get())) throw failure("cannot read " + path);
    return bytes;
}

} // namespace trvl::tool
