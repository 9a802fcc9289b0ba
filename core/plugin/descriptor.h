// The module's constant records: the one plug-in descriptor and the VST3 information.
#pragma once

#include "core/plugin/clap_abi.h"

namespace trvl {

// Hosts store these two: they must never change.
inline constexpr const char* kPluginId = "com.velmora.tarvello5";
inline constexpr const char* kVendorUrl = "https://velmora.audio";

const clap_plugin_descriptor_t* pluginDescriptor();
const clap_plugin_factory_t* pluginFactory();
const clap_plugin_factory_as_vst3_t* vst3FactoryInfo();

// Creates an instance for the factory (null when the host or id is refused).
const clap_plugin_t* createPluginInstance(const clap_host_t* host, const char* pluginId);

} // namespace trvl
