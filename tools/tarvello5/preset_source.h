// What `render --preset` names, and how each kind is put into the plug-in before it runs.
#pragma once

#include "tools/tarvello5/hosted_plugin.h"

#include <string>

namespace trvl::tool {

struct PresetRequest {
    enum class Kind { FactoryRow, FactoryName, File };
    Kind kind = Kind::FactoryName;
    std::string text; // the argument as given
    long row = -1;    // FactoryRow only
};

// Digits only: a factory row; an existing file: a preset or state file; else a factory name.
PresetRequest parsePresetArgument(const std::string& text);

// Puts the preset into an initialised, inactive plug-in; a runtime failure when it cannot.
using PresetLoader = void (*)(HostedPlugin& plugin, const PresetRequest& request);

// The loader for a kind of preset, or null while that kind is not supported yet.
PresetLoader presetLoader(PresetRequest::Kind kind);

} // namespace trvl::tool
