// The few operating-system services the tool needs, one spelling for Linux and Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace trvl::tool {

// The command line as UTF-8 (on Windows from the wide command line, so any path works).
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Folder of the running executable, without a trailing separator.
std::string executableDirectory();

std::string joinPath(const std::string& directory, const std::string& name);
std::string absolutePath(const std::string& path);

// fopen with a UTF-8 path.
std::FILE* openFile(const std::string& path, const char* mode);
bool isRegularFile(const std::string& path);

// The whole file; a runtime failure naming the path when it cannot be read or holds more
// than maxBytes.
std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t maxBytes);

// Creates or truncates the file and writes the bytes; a runtime failure naming the path.
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Creates the folder and any missing parents; a runtime failure when it cannot.
void makeDirectories(const std::string& path);

// Sets a variable of this process's environment, where a loaded module's getenv sees it.
void setEnvironment(const std::string& name, const std::string& value);

bool stderrIsTerminal();

// Resident memory of this process in bytes, when the system tells.
std::optional<uint64_t> residentBytes();

// CPU time of the calling thread in nanoseconds where the system counts it finely (Linux);
// elsewhere a steady wall clock, which on a quiet machine is the same.
int64_t threadTimeNanoseconds();
// Page faults the calling thread has taken (Linux) or the process has (Windows), when the
// system tells.
std::optional<uint64_t> pageFaults();

} // namespace trvl::tool
