/*
 * Loads a CLAP module and keeps it usable until destruction. `load` opens the shared library with
 * the platform's loader, looks up `clap_entry` and checks its version and function pointers. It
 * then calls `init` with the absolute module path, fetches the plug-in factory and checks the
 * factory's three functions. Each failure throws. Because the half-built module already sits in a
 * `unique_ptr`, a throw runs the destructor. The destructor calls `deinit` only after a successful
 * `init`, then closes the library.
 */
#include "tools/tarvello5/clap_module.h"

#include "tools/tarvello5/platform.h"
#include "tools/tarvello5/tool_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace trvl::tool {

namespace {

#ifdef _WIN32

void* openLibrary(const std::string& path, std::string& error) {
    // With a length of -1, the first call returns the wide-character count including the
    // terminator. The second call fills a buffer of that size. A count of 0 leaves a one-character
    // buffer holding only the terminator.
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    HMODULE module = LoadLibraryW(wide.c_str());
    // `GetLastError` is read straight after the failed call, before anything else can overwrite
    // it.
    if (module == nullptr) error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

void* openLibrary(const std::string& path, std::string& error) {
    // `RTLD_NOW` resolves every symbol at load time, so unresolved symbols fail here rather than
    // at a later call. `RTLD_LOCAL` keeps the module's symbols out of the global namespace.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // `dlerror` can return null, so a fixed message stands in.
        const char* message = dlerror();
        error = message != nullptr ? message : "dlopen failed";
    }
    return library;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }

#endif

} // namespace

// For example, major 1, minor 2, revision 0 gives "1.2.0".
std::string versionText(const clap_version_t& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
}

std::string defaultModulePath() { return joinPath(executableDirectory(), kModuleFileName); }

std::unique_ptr<ClapModule> ClapModule::load(const std::string& path) {
    // Checked before loading so that a missing file gets its own message instead of a loader
    // error.
    if (!isRegularFile(path)) throw failure("no module at " + path);
    // The entry's init wants the module's own path; give it the absolute one, as a DAW does.
    std::unique_ptr<ClapModule> module(new ClapModule(absolutePath(path)));

    std::string error;
    // From here on, any throw destroys the module through the `unique_ptr`, and the destructor
    // closes the library.
    module->library_ = openLibrary(module->path_, error);
    if (module->library_ == nullptr) throw failure("cannot load " + module->path_ + ": " + error);

    module->entry_ = static_cast<const clap_plugin_entry_t*>(findSymbol(module->library_, "clap_entry"));
    if (module->entry_ == nullptr) throw failure(module->path_ + " exports no clap_entry");
    const clap_plugin_entry_t& entry = *module->entry_;
    // A rejected entry is reported with its full major.minor.revision.
    if (!clap_version_is_compatible(entry.clap_version))
        throw failure("clap_entry speaks CLAP " + versionText(entry.clap_version) + ", not 1.x");
    if (entry.init == nullptr || entry.deinit == nullptr || entry.get_factory == nullptr)
        throw failure("clap_entry lacks init, deinit or get_factory");

    // `initialized_` is set only after `init` returns true. A failed `init` therefore throws
    // without a matching `deinit`.
    if (!entry.init(module->path_.c_str())) throw failure("clap_entry.init returned false");
    module->initialized_ = true;

    // The factory is requested only after `init`, and by the standard plug-in factory id.
    module->factory_ = static_cast<const clap_plugin_factory_t*>(entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (module->factory_ == nullptr) throw failure("the module offers no \"clap.plugin-factory\"");
    const clap_plugin_factory_t& factory = *module->factory_;
    if (factory.get_plugin_count == nullptr || factory.get_plugin_descriptor == nullptr ||
        factory.create_plugin == nullptr)
        throw failure("the plug-in factory lacks one of its three functions");
    return module;
}

// `deinit` must run before the library closes, because `entry_` points into the library's memory.
ClapModule::~ClapModule() {
    if (initialized_) entry_->deinit();
    if (library_ != nullptr) closeLibrary(library_);
}

} // namespace trvl::tool
