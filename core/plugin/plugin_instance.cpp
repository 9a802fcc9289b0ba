/*
 * Implements one plugin instance's main-thread operations. Edits clamp the value, make any newly
 * selected type's memory resident, store the value, queue gesture and value events in the ring for
 * `drainHostEvents`, and ask the host to flush. Preset installs go through `installValues`, which
 * claims memory before the values change and gives back unused memory afterwards. When the audio
 * thread still holds some memory, `releaseUnusedMemory` retries from host main-thread callbacks.
 * Each host notification is skipped when the host lacks the matching extension.
 */
#include "core/plugin/plugin_instance.h"

#include "core/params/param_ids.h"
#include "core/params/param_table.h"
#include "core/plugin/plugin_calls.h"
#include "core/presets/factory_bank.h"
#include "editor/editor_window.h"

#include <cmath>

namespace trvl {

// `values` is declared before `engine`, so it is already constructed when the engine receives its
// address. The empty preset is loaded quietly because no host extensions are known yet.
PluginInstance::PluginInstance(const clap_host_t* h) : host(h), engine(&values) {
    plugin = makePluginRecord(this);
    loadQuietly(emptyPreset());
}

// The editor is destroyed explicitly in the body, before any other member is torn down.
PluginInstance::~PluginInstance() { editor.reset(); }

PluginInstance* PluginInstance::from(const clap_plugin_t* p) {
    return p ? static_cast<PluginInstance*>(p->plugin_data) : nullptr;
}

void PluginInstance::requestFlush() const {
    if (hostParams && hostParams->request_flush) hostParams->request_flush(host);
}

void PluginInstance::markDirty() const {
    if (hostState && hostState->mark_dirty) hostState->mark_dirty(host);
}

void PluginInstance::rescanValues() const {
    if (hostParams && hostParams->rescan) hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
}

bool PluginInstance::onMainThread() const {
    // Without a usable thread check the answer is true, so callers treat every thread as the main
    // thread.
    return !hostThreadCheck || !hostThreadCheck->is_main_thread || hostThreadCheck->is_main_thread(host);
}

void PluginInstance::beginEdit(int64_t id) {
    // Ids missing from the parameter table queue no gesture.
    if (!findParam(id)) return;
    events.push({HostEventKind::GestureBegin, static_cast<uint32_t>(id), 0.0});
    requestFlush();
}

namespace {

// A type picked in the editor: its memory is made resident before the audio thread sees it.
void prepareTypeChange(PluginInstance& self, int64_t id, float stored) {
    // Only fx-type ids match. The stored value scales by 32 and rounds, so 0.25 selects type 8 for
    // that slot.
    for (int s = 1; s <= kSlotCount; ++s)
        if (id == pid::fxType(s))
            self.engine.makeResidentFor(s, static_cast<int>(std::nearbyint(32.0f * stored)));
}

// Callbacks to wait for the audio thread to let go of memory no slot holds any more.
constexpr int kMemoryRetries = 50;

} // namespace

// Memory is made resident before `values.set`, so the audio thread never reads a type whose memory
// is not there yet.
void PluginInstance::performEdit(int64_t id, double value) {
    if (const ParamInfo* info = findParam(id)) {
        const float stored = static_cast<float>(clampToRange(*info, value));
        prepareTypeChange(*this, id, stored);
        values.set(static_cast<int>(id), stored);
        events.push({HostEventKind::ValueChange, static_cast<uint32_t>(id), stored});
        requestFlush();
    } else if (id >= 0 && id < kParamCount) {
        // An id in range but missing from the table is stored unclamped, with no event sent to the
        // host.
        values.set(static_cast<int>(id), static_cast<float>(value));
    }
}

void PluginInstance::endEdit(int64_t id) {
    if (!findParam(id)) return;
    events.push({HostEventKind::GestureEnd, static_cast<uint32_t>(id), 0.0});
    requestFlush();
    // The state is marked dirty once per gesture, at its end, rather than on every value change.
    markDirty();
}

// A one-shot change gets a complete begin, value and end gesture, so the host records it as one
// edit.
void PluginInstance::setParameter(int64_t id, double value) {
    if (const ParamInfo* info = findParam(id)) {
        const auto pid = static_cast<uint32_t>(id);
        events.push({HostEventKind::GestureBegin, pid, 0.0});
        requestFlush();
        const float stored = static_cast<float>(clampToRange(*info, value));
        prepareTypeChange(*this, id, stored);
        values.set(static_cast<int>(id), stored);
        events.push({HostEventKind::ValueChange, pid, stored});
        requestFlush();
        events.push({HostEventKind::GestureEnd, pid, 0.0});
        requestFlush();
        markDirty();
        return;
    }
    // Out-of-range ids change nothing, yet the state is still marked dirty.
    if (id >= 0 && id < kParamCount) values.set(static_cast<int>(id), static_cast<float>(value));
    markDirty();
}

// Stores without an event or a dirty mark, so the host never hears of the change.
void PluginInstance::setInternalValue(int64_t index, float value) {
    if (index >= 0 && index < kParamCount) values.set(static_cast<int>(index), value);
}

void PluginInstance::notifyStateChanged() { markDirty(); }

// Differs from `loadQuietly` only by telling the host to rescan the values and that the state
// changed.
void PluginInstance::applyPreset(const PresetRecord& preset) {
    installValues(preset.values.data());
    presetName = preset.name;
    rescanValues();
    markDirty();
}

void PluginInstance::setPresetName(const std::string& name) {
    presetName = name;
    markDirty();
}

PresetRecord PluginInstance::currentPreset() const {
    PresetRecord p;
    p.name = presetName;
    values.copyTo(p.values.data());
    return p;
}

void PluginInstance::setBypass(bool on) {
    const double v = on ? 1.0 : 0.0;
    // Stored at once so the next process call sees it. All three events are queued before a single
    // flush request.
    bypass.store(static_cast<float>(v), std::memory_order_relaxed);
    events.push({HostEventKind::GestureBegin, kBypassParamId, 0.0});
    events.push({HostEventKind::ValueChange, kBypassParamId, v});
    events.push({HostEventKind::GestureEnd, kBypassParamId, 0.0});
    requestFlush();
    markDirty();
}

void PluginInstance::loadQuietly(const PresetRecord& preset) {
    installValues(preset.values.data());
    presetName = preset.name;
}

void PluginInstance::installValues(const float* newValues) {
    // Resident first, then the copy, then the release. At no moment do the values select a type
    // without memory.
    engine.makeResidentFor(newValues);
    values.copyFrom(newValues);
    // Allows up to 50 main-thread callbacks for the audio thread to let go before the release
    // stops retrying.
    memoryRetries = kMemoryRetries;
    releaseUnusedMemory();
}

void PluginInstance::releaseUnusedMemory() {
    // Example: a failed release with 50 retries left drops to 49 and requests a callback.
    // `pluginOnMainThread` calls back here until a release succeeds or the count reaches 0.
    if (engine.releaseUnused()) {
        memoryRetries = 0;
    } else if (memoryRetries > 0) {
        --memoryRetries;
        if (host && host->request_callback) host->request_callback(host);
    }
}

void PluginInstance::settleMemory() {
    // With no audio thread running, old claims are dropped and rebuilt from the current values
    // alone before the release.
    engine.forgetClaims();
    std::vector<float> now(kParamCount);
    values.copyTo(now.data());
    engine.makeResidentFor(now.data());
    engine.releaseUnused();
    memoryRetries = 0;
}

} // namespace trvl
