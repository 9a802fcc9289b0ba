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

bool stderrIsTerminal();

// Resident memory of this process in bytes, when the system tells.
std::optional<uint64_t> residentBytes();

} // namespace trvl::tool
