// The built-in bank of 269 factory presets, stored sparse: sorted (id, value) pairs
// without zeros, expanded only when a row is requested.
#pragma once

#include "core/presets/preset_record.h"

#include <cstdint>
#include <string>

namespace trvl {

struct FactoryPair {
    int32_t id;
    float value;
};

struct FactoryRow {
    const char* name;
    const FactoryPair* pairs;
    uint32_t count;
};

int factoryCount();
const FactoryRow& factoryRow(int row); // row must be in 0..268
// Rows outside 0..268 give the "Empty Preset".
PresetRecord factoryPreset(int row);
PresetRecord emptyPreset();
// The text before the first space; empty when the name has no space (no category).
std::string categoryOf(const std::string& name);

} // namespace trvl
