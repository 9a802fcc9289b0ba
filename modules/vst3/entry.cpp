// The module's VST3 entry points. The core's clap_entry is exported beside them.
#include <string>

#include "modules/vst3/core_link.h"
#include "modules/vst3/factory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace Steinberg;

#ifdef _WIN32
#define TRVL_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define TRVL_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Created on the first GetPluginFactory call and not freed in this file; every call hands the host
// one more reference.
trvl::vst3::PluginFactory* gFactory = nullptr;

// Looks up the file of the module that holds this function by its address, so the path is that of
// this binary, not of the host.
std::string thisModulePath() {
#ifdef _WIN32
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&thisModulePath), &module))
        return {};
    // 32768 wide characters is the Windows limit for extended-length paths; a result equal to the
    // buffer size means the path was cut, so an empty path is returned.
    wchar_t wide[32768];
    const DWORD n = GetModuleFileNameW(module, wide, 32768);
    if (n == 0 || n >= 32768) return {};
    // The first call measures the UTF-8 byte count and the second writes exactly that many bytes;
    // n excludes the terminator, so none is written into the string.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string path(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), path.data(), bytes, nullptr, nullptr);
    return path;
#else
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&thisModulePath), &info) || !info.dli_fname) return {};
    return info.dli_fname;
#endif
}

// Returns false only when building or storing the path throws; an empty path is still passed on.
bool moduleEntry() {
    try {
        trvl::vst3::setModulePath(thisModulePath());
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace

TRVL_VST3_EXPORT IPluginFactory* PLUGIN_API GetPluginFactory() {
    if (!gFactory) {
        moduleEntry(); // hosts that skip the platform entry point
        try {
            gFactory = new trvl::vst3::PluginFactory();
        } catch (...) {
            return nullptr;
        }
    }
    // Each call, the first included, adds the reference that the caller is to release.
    gFactory->addRef();
    return gFactory;
}

#ifdef _WIN32
TRVL_VST3_EXPORT bool InitDll() { return moduleEntry(); }
// Deinitialises the core while the cached CoreInfo stays; a later coreInfo call initialises the
// entry again.
TRVL_VST3_EXPORT bool ExitDll() {
    trvl::vst3::releaseCore();
    return true;
}
#else
TRVL_VST3_EXPORT bool ModuleEntry(void*) { return moduleEntry(); }
TRVL_VST3_EXPORT bool ModuleExit() {
    trvl::vst3::releaseCore();
    return true;
}
#endif
