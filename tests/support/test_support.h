// Shared helpers of the tests: loading the built module and a recording test host.
#pragma once

#include "core/plugin/clap_abi.h"

#include <string>

namespace trvl::test {

// Folder of the running test executable (the module is built beside it).
std::string executableDir();
std::string modulePath();

} // namespace trvl::test
