#include "modules/vst3/core_link.h"

#include <cstring>
#include <mutex>

extern "C" const clap_plugin_entry_t clap_entry;

namespace trvl::vst3 {
namespace {

std::string gModulePath;
std::once_flag gOnce;
CoreInfo gInfo;
bool gEntryInitialised = false;

// A host that offers nothing: enough to create a throw-away instance for reading the layout.
const void* CLAP_ABI probeGetExtension(const clap_host_t*, const char*) { return nullptr; }
void CLAP_ABI probeRequest(const clap_host_t*) {}
const clap_host_t kProbeHost = {CLAP_VERSION_INIT, nullptr, "Tarvello5 VST3", "Velmora", "", "",
                                probeGetExtension, probeRequest, probeRequest, probeRequest};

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
        layout.name.assign(p.name, strnlen(p.name, sizeof p.name));
        layout.module.assign(p.module, strnlen(p.module, sizeof p.module));
        layout.clapFlags = p.flags;
        if (p.flags & CLAP_PARAM_IS_STEPPED) {
            char buffer[256];
            layout.mapping.stepCount =
                countSteps(p.min_value, p.max_value, [&](double plain, std::string& text) {
                    if (!params->value_to_text(plugin, p.id, plain, buffer, sizeof buffer)) return false;
                    text.assign(buffer, strnlen(buffer, sizeof buffer));
                    return true;
                });
        }
        // One unit per module, in order of first appearance.
        if (!layout.module.empty()) {
            size_t u = 0;
            while (u < info.units.size() && info.units[u] != layout.module) ++u;
            if (u == info.units.size()) info.units.push_back(layout.module);
            layout.unitId = static_cast<int32_t>(u + 1);
        }
        info.params.push_back(std::move(layout));
    }
}

// Factory presets through the core's preset discovery: every preset the plug-in itself holds.
struct PresetCollector {
    std::vector<PresetEntry>* out;
    bool pluginLocation = false;
};

bool CLAP_ABI indexerFiletype(const clap_preset_discovery_indexer_t*, const clap_preset_discovery_filetype_t*) {
    return true;
}
bool CLAP_ABI indexerLocation(const clap_preset_discovery_indexer_t* indexer,
                              const clap_preset_discovery_location_t* location) {
    if (location && location->kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
        static_cast<PresetCollector*>(indexer->indexer_data)->pluginLocation = true;
    return true;
}
bool CLAP_ABI indexerSoundpack(const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) {
    return true;
}
const void* CLAP_ABI indexerExtension(const clap_preset_discovery_indexer_t*, const char*) { return nullptr; }

void CLAP_ABI receiverError(const clap_preset_discovery_metadata_receiver_t*, int32_t, const char*) {}
bool CLAP_ABI receiverBegin(const clap_preset_discovery_metadata_receiver_t* r, const char* name,
                            const char* loadKey) {
    if (!name || !loadKey) return true;
    static_cast<PresetCollector*>(r->receiver_data)->out->push_back({name, loadKey});
    return true;
}
void CLAP_ABI receiverPluginId(const clap_preset_discovery_metadata_receiver_t*, const clap_universal_plugin_id_t*) {}
void CLAP_ABI receiverText(const clap_preset_discovery_metadata_receiver_t*, const char*) {}
void CLAP_ABI receiverFlags(const clap_preset_discovery_metadata_receiver_t*, uint32_t) {}
void CLAP_ABI receiverTimes(const clap_preset_discovery_metadata_receiver_t*, clap_timestamp_t, clap_timestamp_t) {}
void CLAP_ABI receiverExtra(const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {}

void readPresets(CoreInfo& info) {
    auto* factory = static_cast<const clap_preset_discovery_factory_t*>(
        clap_entry.get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    if (!factory || factory->count(factory) == 0) return;
    const clap_preset_discovery_provider_descriptor_t* desc = factory->get_descriptor(factory, 0);
    if (!desc || !desc->id) return;
    PresetCollector collector{&info.presets};
    const clap_preset_discovery_indexer_t indexer = {
        CLAP_VERSION_INIT, "Tarvello5 VST3", "Velmora", "", "",   &collector,
        indexerFiletype,   indexerLocation,  indexerSoundpack, indexerExtension};
    const clap_preset_discovery_provider_t* provider = factory->create(factory, &indexer, desc->id);
    if (!provider) return;
    if (provider->init(provider) && collector.pluginLocation) {
        const clap_preset_discovery_metadata_receiver_t receiver = {
            &collector,   receiverError, receiverBegin, receiverPluginId, receiverText, receiverFlags,
            receiverText, receiverText,  receiverTimes, receiverText,     receiverExtra};
        if (!provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &receiver))
            info.presets.clear();
    }
    provider->destroy(provider);
}

void load(CoreInfo& info) {
    info.entry = &clap_entry;
    if (!clap_entry.init || !clap_entry.init(gModulePath.c_str())) return;
    gEntryInitialised = true;
    info.factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!info.factory || info.factory->get_plugin_count(info.factory) < 1) return;
    info.descriptor = info.factory->get_plugin_descriptor(info.factory, 0);
    if (!info.descriptor || !info.descriptor->id) return;
    auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(
        clap_entry.get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3_1));
    if (!vst3)
        vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3));
    info.vendor = vst3 && vst3->vendor ? vst3->vendor : (info.descriptor->vendor ? info.descriptor->vendor : "");
    info.url = vst3 && vst3->vendor_url ? vst3->vendor_url : (info.descriptor->url ? info.descriptor->url : "");
    info.email = vst3 && vst3->email_contact ? vst3->email_contact : "";

    const clap_plugin_t* plugin = info.factory->create_plugin(info.factory, &kProbeHost, info.descriptor->id);
    if (!plugin) return;
    if (plugin->init(plugin)) readParams(plugin, info);
    plugin->destroy(plugin);
    readPresets(info);
    info.ok = !info.params.empty();
}

} // namespace

void setModulePath(std::string path) {
    if (gModulePath.empty()) gModulePath = std::move(path);
}

const CoreInfo& coreInfo() {
    std::call_once(gOnce, [] {
        try {
            load(gInfo);
        } catch (...) {
            gInfo.ok = false;
        }
    });
    return gInfo;
}

void releaseCore() {
    if (gEntryInitialised && clap_entry.deinit) clap_entry.deinit();
    gEntryInitialised = false;
}

} // namespace trvl::vst3
