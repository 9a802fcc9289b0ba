#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace trvl::test {

std::string executableDir() {
#ifdef _WIN32
    char buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string p(buf, n);
    return p.substr(0, p.find_last_of("\\/"));
#else
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.find_last_of('/'));
#endif
}

std::string modulePath() {
#ifdef _WIN32
    return executableDir() + "\\Tarvello5.clap";
#else
    return executableDir() + "/Tarvello5.clap";
#endif
}

} // namespace trvl::test
