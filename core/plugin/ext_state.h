// The CLAP state extension: the host saves and restores an instance as one state chunk.
#pragma once

#include "core/plugin/clap_abi.h"

namespace trvl {

struct PluginInstance;

const clap_plugin_state_t* stateExtension();

// Writes the instance's state chunk to the stream. False when the stream fails.
bool saveState(const PluginInstance& instance, const clap_ostream_t* stream);

// Reads a state chunk (or a preset file image) and installs it; never marks the state
// dirty. On failure the instance is left exactly as it was.
bool loadState(PluginInstance& instance, const clap_istream_t* stream);

} // namespace trvl
