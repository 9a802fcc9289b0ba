// The exported entry record, the plug-in factory and the descriptor.
#include "core/plugin/descriptor.h"

#include <cstring>

namespace trvl {
namespace {

const char* const kFeatures[] = {"audio-effect", "multi-effects", "stereo", nullptr};

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    kPluginId,
    "Tarvello5",
    "Velmora",
    kVendorUrl,
    "",
    "",
    "5.3.0",
    "Six effect slots modulated by step sequencers, envelopes and LFOs locked to the song position.",
    kFeatures,
};

uint32_t CLAP_ABI factoryCount(const clap_plugin_factory_t*) { return 1; }

// Only index 0 exists, which matches the count of 1 from factoryCount; any other index gets null,
// so a host that loops up to the count sees this descriptor exactly once.
const clap_plugin_descriptor_t* CLAP_ABI factoryDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

// The factory pointer is ignored because there is a single factory; the host and id go unchanged
// to createPluginInstance.
const clap_plugin_t* CLAP_ABI factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host,
                                            const char* pluginId) {
    return createPluginInstance(host, pluginId);
}

const clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

// No per-plug-in VST3 information: the adapter derives it from the descriptor.
const clap_plugin_factory_as_vst3_t kVst3Info = {"Velmora", kVendorUrl, "", nullptr};

bool CLAP_ABI entryInit(const char*) { return true; }
void CLAP_ABI entryDeinit() {}

// The ids are compared by content with strcmp, so a null id has to be refused first. Both VST3
// information ids lead to the same record, and any other id gets null.
const void* CLAP_ABI entryGetFactory(const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &kFactory;
    if (std::strcmp(id, CLAP_PLUGIN_FACTORY_INFO_VST3) == 0 ||
        std::strcmp(id, CLAP_PLUGIN_FACTORY_INFO_VST3_1) == 0)
        return &kVst3Info;
    return nullptr;
}

} // namespace

const clap_plugin_descriptor_t* pluginDescriptor() { return &kDescriptor; }
const clap_plugin_factory_t* pluginFactory() { return &kFactory; }
const clap_plugin_factory_as_vst3_t* vst3FactoryInfo() { return &kVst3Info; }

} // namespace trvl

// The host looks up this C-linkage symbol by name. Init always succeeds, and deinit has nothing to
// release because every record it hands out is a constant.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    trvl::entryInit,
    trvl::entryDeinit,
    trvl::entryGetFactory,
};
