// The adapter's one door into the plug-in core: the module's `clap_entry`, and what the adapter
// learns from it once per process (descriptor, vendor record, parameter layout, factory presets).
#pragma once

#include <string>
#include <vector>

#include "core/plugin/clap_abi.h"
#include "modules/vst3/param_mapping.h"

namespace trvl::vst3 {

struct ParamLayout {
    ParamMapping mapping;
    std::string name;
    std::string module;
    uint32_t clapFlags = 0;
    int32_t unitId = 0; // 0: the root unit
};

struct PresetEntry {
    std::string name;
    uint32_t row = 0;
};

struct CoreInfo {
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    const clap_plugin_descriptor_t* descriptor = nullptr;
    std::string vendor, url, email;
    std::vector<ParamLayout> params;  // in CLAP order
    std::vector<std::string> units;   // unit i + 1 holds the parameters of module units[i]
    std::vector<PresetEntry> presets; // the core's factory presets, in its order
    bool ok = false;
};

// Sets the module path handed to clap_entry.init (called from the platform entry points).
void setModulePath(std::string path);

// Initialises the core through clap_entry once and reads everything above; safe from any thread.
const CoreInfo& coreInfo();

// Calls clap_entry.deinit when coreInfo() had initialised it.
void releaseCore();

} // namespace trvl::vst3
