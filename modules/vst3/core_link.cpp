/*
 * Loads the plug-in core through its exported clap_entry once per process and records what the
 * VST3 adapter needs from it. coreInfo runs load under std::call_once. load initialises the entry
 * with the path from setModulePath and takes the factory's first descriptor. It reads vendor
 * details from the VST3 info factory or the descriptor, then creates a throw-away instance against
 * a host that offers no extensions, to read the parameter layout and factory presets. releaseCore
 * deinitialises the entry, and gEntryInitialised lets a later coreInfo call initialise it again
 * while the cached CoreInfo is kept.
 */
#include "modules/vst3/core_link.h"

#include "core/plugin/factory_presets_ext.h"

#include <cstring>
#include <mutex>

extern "C" const clap_plugin_entry_t clap_entry;

namespace trvl::vst3 {
namespace {

// Only the first setModulePath call sets this, so the first entry point to run decides the path
// handed to clap_entry.init.
std::string gModulePath;
std::once_flag gOnce;
CoreInfo gInfo;
// True from a successful clap_entry.init until releaseCore, so init and deinit stay paired across
// module exit and re-entry.
bool gEntryInitialised = false;

// A host that offers nothing: enough to create a throw-away instance for reading the layout.
const void* CLAP_ABI probeGetExtension(const clap_host_t*, const char*) { return nullptr; }
void CLAP_ABI probeRequest(const clap_host_t*) {}
const clap_host_t kProbeHost = {CLAP_VERSION_INIT, nullptr,      "Tarvello5 VST3", "Velmora",   "", "",
                                probeGetExtension, probeRequest, probeRequest,     probeRequest};

// Copies each parameter's range, default, name, module and flags in CLAP order; an index whose
// get_info fails is skipped, so the list can be shorter than count.
void readParams(const clap_plugin_t* plugin, CoreInfo& info) {
    auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    if (!params) return;
    const uint32_t count = params->count(plugin);
    info.params.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t p{};
        if (!params->get_info(plugin, i, &p)) continue;
        ParamLayout layout;
        layout.mapping.id = p.id;
        layout.mapping.minValue = p.min_value;
        layout.mapping.maxValue = p.max_value;
        layout.mapping.defaultValue = p.default_value;
        // strnlen stops at the array's end, so a name that fills the whole array with no
        // terminator is still copied without reading past it.
        layout.name.assign(p.name, strnlen(p.name, sizeof p.name));
        layout.module.assign(p.module, strnlen(p.module, sizeof p.module));
        layout.clapFlags = p.flags;
        if (p.flags & CLAP_PARAM_IS_STEPPED) {
            char buffer[256];
            // The step count comes from the number of distinct display texts across the range; if
            // any value_to_text call fails, countSteps gives 0 and the parameter maps as
            // continuous.
            layout.mapping.stepCount =
                countSteps(p.min_value, p.max_value, [&](double plain, std::string& text) {
                    if (!params->value_to_text(plugin, p.id, plain, buffer, sizeof buffer)) return false;
                    text.assign(buffer, strnlen(buffer, sizeof buffer));
                    return true;
                });
        }
        // One unit per module, in order of first appearance.
        if (!layout.module.empty()) {
            // A linear search keeps units in first-seen order, and ids start at 1 because 0 is the
            // root unit: modules "A", "B", "A" give units {"A", "B"} and ids 1, 2, 1.
            size_t u = 0;
            while (u < info.units.size() && info.units[u] != layout.module) ++u;
            if (u == info.units.size()) info.units.push_back(layout.module);
            layout.unitId = static_cast<int32_t>(u + 1);
        }
        info.params.push_back(std::move(layout));
    }
}

// The core's factory presets by row: names for the program list, the row as the load key.
void readPresets(const clap_plugin_t* plugin, CoreInfo& info) {
    auto* presets = static_cast<const trvl_plugin_factory_presets_t*>(
        plugin->get_extension(plugin, TRVL_EXT_FACTORY_PRESETS));
    if (!presets) return;
    const uint32_t count = presets->count(plugin);
    info.presets.reserve(count);
    char name[256];
    for (uint32_t row = 0; row < count; ++row) {
        // One failed name empties the whole list, so the program list is either complete or
        // absent.
        if (!presets->get_name(plugin, row, name, sizeof name)) {
            info.presets.clear();
            return;
        }
        info.presets.push_back({name, row});
    }
}

void load(CoreInfo& info) {
    info.entry = &clap_entry;
    // info.ok stays false when init is missing or fails, and the flag is set only after init
    // succeeds, so releaseCore never deinitialises an entry that was not initialised.
    if (!clap_entry.init || !clap_entry.init(gModulePath.c_str())) return;
    gEntryInitialised = true;
    info.factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!info.factory || info.factory->get_plugin_count(info.factory) < 1) return;
    info.descriptor = info.factory->get_plugin_descriptor(info.factory, 0);
    if (!info.descriptor || !info.descriptor->id) return;
    // The newer VST3 info factory id is tried first, then the older one; vendor and url fall back
    // to the descriptor, email to an empty string.
    auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(
        clap_entry.get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3_1));
    if (!vst3)
        vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(
            clap_entry.get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3));
    info.vendor =
        vst3 && vst3->vendor ? vst3->vendor : (info.descriptor->vendor ? info.descriptor->vendor : "");
    info.url =
        vst3 && vst3->vendor_url ? vst3->vendor_url : (info.descriptor->url ? info.descriptor->url : "");
    info.email = vst3 && vst3->email_contact ? vst3->email_contact : "";

    // The probe instance lives only long enough to be read; params and presets are read only when
    // its init succeeds, and destroy runs either way.
    const clap_plugin_t* plugin = info.factory->create_plugin(info.factory, &kProbeHost, info.descriptor->id);
    if (!plugin) return;
    if (plugin->init(plugin)) {
        readParams(plugin, info);
        readPresets(plugin, info);
    }
    plugin->destroy(plugin);
    // A core with no readable parameters counts as unusable, so the factory then reports no
    // classes.
    info.ok = !info.params.empty();
}

} // namespace

void setModulePath(std::string path) {
    if (gModulePath.empty()) gModulePath = std::move(path);
}

// Only the first call loads; an exception inside load leaves ok false, and because the lambda then
// returns normally, call_once never retries.
const CoreInfo& coreInfo() {
    std::call_once(gOnce, [] {
        try {
            load(gInfo);
        } catch (...) {
            gInfo.ok = false;
        }
    });
    // Loaded again after the module was left (ModuleExit, then a new entry): init the core again.
    if (gInfo.ok && !gEntryInitialised) gEntryInitialised = clap_entry.init(gModulePath.c_str());
    return gInfo;
}

void releaseCore() {
    // deinit is optional in the entry record; without it only the flag is cleared.
    if (gEntryInitialised && clap_entry.deinit) clap_entry.deinit();
    gEntryInitialised = false;
}

} // namespace trvl::vst3
