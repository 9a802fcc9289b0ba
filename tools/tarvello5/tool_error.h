// Failures of the host tool, carrying the process exit code they end with.
#pragma once

#include <stdexcept>
#include <string>

namespace trvl::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct ToolError : std::runtime_error {
    ToolError(int code, const std::string& message) : std::runtime_error(message), exitCode(code) {}
    int exitCode;
};

// The user asked for something the tool cannot do as asked (bad option, bad value).
inline ToolError usageError(const std::string& message) { return ToolError(kExitUsage, message); }

// Something failed while doing it (file, module, plug-in call).
inline ToolError failure(const std::string& message) { return ToolError(kExitFailure, message); }

} // namespace trvl::tool
