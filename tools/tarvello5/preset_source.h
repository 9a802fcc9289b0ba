// What `--preset` names, and how it is put into the plug-in. Factory rows go through the
// plug-in's own start-up variable, so they must be in the environment before init; files
// go through the state extension after init, before activate.
#pragma once

#include "tools/tarvello5/hosted_plugin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trvl::tool {

// The variable the plug-in reads in its init: a leading decimal row selects that factory row.
inline constexpr const char* kStartupPresetVariable = "TRVL_EDITOR_PRESET";

struct PresetRequest {
    enum class Kind { FactoryRow, FactoryName, File };
    Kind kind = Kind::FactoryName;
    std::string text; // the argument as given
    long row = -1;    // FactoryRow only
};

// Digits only: a factory row; an existing file, or text with a dot or a path separator
// (no factory name has one): a preset or state file; else a factory name.
PresetRequest parsePresetArgument(const std::string& text);

// The row of a factory name: the exact name, else the only case-insensitive match. A usage
// error listing the close names otherwise.
int resolveFactoryName(const std::string& name);

// Factory names within a small edit distance of the text, or containing it, closest first.
std::vector<std::string> closeFactoryNames(const std::string& text, size_t limit);

// A preset made ready before the module is loaded, so a bad name or an unreadable file
// fails early.
struct PreparedPreset {
    int factoryRow = -1;           // when >= 0, set before init
    std::vector<uint8_t> fileData; // otherwise handed to the state extension after init
    std::string source;            // "factory row 3" or the file's path, for messages
};

PreparedPreset preparePreset(const PresetRequest& request);

// Before the plug-in is created: puts the factory row into the environment.
void applyBeforeInit(const PreparedPreset& preset);

// After init, before activate: checks that the plug-in took the factory row, or loads the
// file through the state extension. A runtime failure saying why when the plug-in refuses.
void applyAfterInit(HostedPlugin& plugin, const PreparedPreset& preset);

// What the plug-in's own state says about itself.
struct PluginStateSummary {
    std::string presetName;
    int factoryRow = -1;
    bool bypass = false;
};

// Saves the plug-in's state and reads it back with the preset code.
PluginStateSummary summarizeState(const HostedPlugin& plugin);

// Why the preset reader rejects these bytes, or empty when it reads them.
std::string presetReaderError(const std::vector<uint8_t>& bytes);

// Why the state extension's load refuses these bytes: their size, or what the preset reader
// finds wrong with them. Never empty.
std::string stateRefusalReason(const std::vector<uint8_t>& bytes);

} // namespace trvl::tool
