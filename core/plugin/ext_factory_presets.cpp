// The factory preset bank offered to the VST3 adapter's program list.
#include <algorithm>
#include <cstring>

#include "core/plugin/factory_presets_ext.h"
#include "core/plugin/plugin_calls.h"
#include "core/plugin/plugin_instance.h"
#include "core/presets/factory_bank.h"

namespace trvl {
namespace {

// Rows run from 0 to this count minus 1; presetName and presetLoad refuse any row at or beyond it.
uint32_t CLAP_ABI presetCount(const clap_plugin_t*) { return static_cast<uint32_t>(factoryCount()); }

bool CLAP_ABI presetName(const clap_plugin_t*, uint32_t row, char* buffer, uint32_t capacity) {
    if (!buffer || capacity == 0 || row >= static_cast<uint32_t>(factoryCount())) return false;
    const char* name = factoryRow(static_cast<int>(row)).name;
    // At most capacity - 1 bytes are copied and a terminator always follows, so a long name is cut
    // instead of overrunning; for example, capacity 8 with a name "Bright Hall" yields "Bright "
    // plus the terminator.
    const size_t n = std::min<size_t>(std::strlen(name), capacity - 1);
    std::memcpy(buffer, name, n);
    buffer[n] = 0;
    return true;
}

bool CLAP_ABI presetLoad(const clap_plugin_t* p, uint32_t row) {
    PluginInstance* self = PluginInstance::from(p);
    if (!self || row >= static_cast<uint32_t>(factoryCount())) return false;
    try {
        self->applyPreset(factoryPreset(static_cast<int>(row)));
    } catch (...) {
        return false;
    }
    // The index is recorded only after applyPreset returns; if it throws, the call reports false
    // and factoryIndex keeps its earlier value.
    self->factoryIndex = static_cast<int32_t>(row);
    return true;
}

const trvl_plugin_factory_presets_t kFactoryPresets = {presetCount, presetName, presetLoad};

} // namespace

const trvl_plugin_factory_presets_t* factoryPresetsExtension() { return &kFactoryPresets; }

} // namespace trvl
