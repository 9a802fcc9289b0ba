// A CLAP module loaded the way a DAW loads it: open the library, find `clap_entry`,
// call its init with the module path, and ask for the plug-in factory.
#pragma once

#include "core/plugin/clap_abi.h"

#include <memory>
#include <string>

namespace trvl::tool {

inline constexpr const char* kModuleFileName = "Tarvello5.clap";

std::string versionText(const clap_version_t& version);

// The module beside the running executable.
std::string defaultModulePath();

class ClapModule {
public:
    // Throws a runtime failure when the library, the entry or the factory is missing.
    static std::unique_ptr<ClapModule> load(const std::string& path);
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const std::string& path() const { return path_; }
    const clap_plugin_entry_t& entry() const { return *entry_; }
    const clap_plugin_factory_t& pluginFactory() const { return *factory_; }

    // Other factories the module offers under the given id, or null.
    const void* factory(const char* id) const { return entry_->get_factory(id); }

private:
    explicit ClapModule(std::string path) : path_(std::move(path)) {}

    std::string path_;
    void* library_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
    bool initialized_ = false;
};

} // namespace trvl::tool
