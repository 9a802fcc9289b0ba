/*
 * Saves and restores an instance through the CLAP state extension. The C callbacks `save` and
 * `load` reject a null plugin or one without `plugin_data`, catch every exception so none crosses
 * the C boundary, and forward to `saveState` and `loadState`. `saveState` builds a settings text
 * from bypass, factory row and editor state, packs it with the current preset into one chunk, and
 * writes the chunk until the stream has taken every byte. `loadState` reads the stream in fixed
 * blocks up to `kMaxStateBytes` and parses the chunk. It derives every new field first, then
 * installs them all and asks the host to rescan values.
 */
#include "core/plugin/ext_state.h"

#include "core/plugin/plugin_instance.h"
#include "core/presets/state_chunk.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace trvl {
namespace {

// Bytes asked of the stream per read. The buffer grows by this much before each read and shrinks
// back to what actually arrived.
constexpr uint64_t kReadBlock = 8192;

// The factory row comes from untrusted text, so a value that no int32 can hold must not
// reach the conversion: NaN means no row, and the rest saturates.
int32_t factoryIndexFrom(double x) {
    if (std::isnan(x)) return -1;
    // Out-of-range values clamp instead of converting: 3e9 gives INT32_MAX and -1e12 gives
    // INT32_MIN.
    if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    // In range, the cast truncates toward zero, so 4.7 gives row 4 and -0.5 gives 0.
    return static_cast<int32_t>(x);
}

bool CLAP_ABI save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    try {
        if (!plugin || !plugin->plugin_data) return false;
        return saveState(*PluginInstance::from(plugin), stream);
    } catch (...) {
        return false;
    }
}

bool CLAP_ABI load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    try {
        if (!plugin || !plugin->plugin_data) return false;
        return loadState(*PluginInstance::from(plugin), stream);
    } catch (...) {
        return false;
    }
}

// The record `get_extension` hands out; it is static, so the pointer stays valid for as long as
// the library is loaded.
constexpr clap_plugin_state_t kStateExtension{save, load};

} // namespace

const clap_plugin_state_t* stateExtension() { return &kStateExtension; }

bool saveState(const PluginInstance& instance, const clap_ostream_t* stream) {
    if (!stream || !stream->write) return false;
    const std::string settings = buildSettingsText(instance.bypass.load(std::memory_order_relaxed),
                                                   instance.factoryIndex, instance.editorState);
    const std::vector<uint8_t> chunk = writeStateChunk(instance.currentPreset(), settings);

    // A stream may accept fewer bytes than offered, so the loop resumes from `written` until the
    // whole chunk has gone.
    size_t written = 0;
    while (written < chunk.size()) {
        const uint64_t remaining = chunk.size() - written;
        const int64_t n = stream->write(stream, chunk.data() + written, remaining);
        // A zero return counts as failure too; otherwise a stream that keeps accepting nothing
        // would loop forever.
        if (n <= 0) return false;
        // A stream claiming more than it was given has still taken everything.
        written +=
            static_cast<uint64_t>(n) < remaining ? static_cast<size_t>(n) : static_cast<size_t>(remaining);
    }
    return true;
}

bool loadState(PluginInstance& instance, const clap_istream_t* stream) {
    if (!stream || !stream->read) return false;
    std::vector<uint8_t> data;
    for (;;) {
        const size_t used = data.size();
        // Example: a 20000-byte state arrives as 8192, 8192 and 3616 bytes, then a read of 0 ends
        // the loop with `data` holding exactly 20000 bytes.
        data.resize(used + kReadBlock);
        const int64_t n = stream->read(stream, data.data() + used, kReadBlock);
        // A count above the block size would claim bytes beyond the space just added, so the whole
        // load fails.
        if (n < 0 || static_cast<uint64_t>(n) > kReadBlock) return false;
        data.resize(used + static_cast<size_t>(n));
        if (n == 0) break;
        // Checked after every non-empty read, so a stream that never reports its end is cut off
        // once it passes the cap.
        if (data.size() > kMaxStateBytes) return false;
    }

    PresetRecord record;
    std::string settings;
    if (!readStateChunk(data.data(), data.size(), record, settings)) return false;

    // Everything that can fail is done before the first field changes.
    const float bypass = findNumber(settings, "bypass", 0.0) >= 0.5 ? 1.0f : 0.0f;
    // A missing "factory" key gives -1, which is stored as "no factory row".
    const int32_t factoryIndex = factoryIndexFrom(findNumber(settings, "factory", -1.0));
    std::string editorState = findObject(settings, "editor");

    // No `markDirty` here, unlike `applyPreset`, because restoring a state is not an edit.
    // `rescanValues` runs last so the host rereads values that are already installed.
    instance.installValues(record.values.data());
    instance.presetName = std::move(record.name);
    instance.bypass.store(bypass, std::memory_order_relaxed);
    instance.factoryIndex = factoryIndex;
    instance.editorState = std::move(editorState);
    instance.rescanValues();
    return true;
}

} // namespace trvl
