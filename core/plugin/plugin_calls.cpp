/*
 * Builds the `clap_plugin` operation table for one instance and the entry point that creates
 * instances. `createPluginInstance` checks the host's CLAP version and the plugin id, then
 * allocates a `PluginInstance`, whose constructor fills its `plugin` member through
 * `makePluginRecord`. Every callback gets back to the instance through `plugin_data`. Init fetches
 * host extensions and may load a start-up preset. Activate sizes the dry buffers and settles
 * sample memory. Process delegates to `processBlock`, and `on_main_thread` continues a pending
 * memory release. Init, activate, deactivate and create catch exceptions so none escapes to the
 * host.
 */
#include "core/plugin/plugin_calls.h"

#include "core/plugin/descriptor.h"
#include "core/plugin/plugin_instance.h"
#include "core/presets/factory_bank.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace trvl {
namespace {

// A preset row named at start-up, for screenshots and tests: atol rules, out of range ignored.
void loadStartupPreset(PluginInstance& self) {
    const char* text = std::getenv("TRVL_EDITOR_PRESET");
    if (!text || !*text) return;
    // `atol` gives 0 for non-numeric text, so a value such as "abc" selects row 0.
    const long row = std::atol(text);
    if (row < 0 || row >= factoryCount()) return;
    self.loadQuietly(factoryPreset(static_cast<int>(row)));
    // The row is recorded after the load so that a later `saveState` stores it as the factory
    // index.
    self.factoryIndex = static_cast<int32_t>(row);
}

bool CLAP_ABI pluginInit(const clap_plugin_t* p) {
    PluginInstance* self = PluginInstance::from(p);
    if (!self) return false;
    try {
        const clap_host_t* host = self->host;
        // Each host extension is optional. A missing one leaves its pointer null, and the
        // `PluginInstance` helpers check for null before calling through it.
        if (host && host->get_extension) {
            self->hostParams =
                static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
            self->hostState =
                static_cast<const clap_host_state_t*>(host->get_extension(host, CLAP_EXT_STATE));
            self->hostThreadCheck = static_cast<const clap_host_thread_check_t*>(
                host->get_extension(host, CLAP_EXT_THREAD_CHECK));
        }
        loadStartupPreset(*self);
    } catch (...) {}
    // Init reports success even when fetching extensions or the start-up preset threw. The
    // instance stays usable with whatever had been set by then.
    return true;
}

// The instance owns its `plugin` record, so deleting it also invalidates the pointer the host
// holds.
void CLAP_ABI pluginDestroy(const clap_plugin_t* p) { delete PluginInstance::from(p); }

bool CLAP_ABI pluginActivate(const clap_plugin_t* p, double sampleRate, uint32_t, uint32_t maxFrames) {
    PluginInstance* self = PluginInstance::from(p);
    if (!self) return false;
    // A host could hand us a rate no audio interface runs at; keep the engine's maths sane.
    if (!(sampleRate >= 1000.0 && sampleRate <= 1536000.0)) return false;
    try {
        // The dry buffers are sized to `maxFrames` here; `processBlock` copies at most that many
        // frames into them.
        self->engine.forgetClaims();
        self->engine.activate(sampleRate);
        self->dryLeft.assign(maxFrames, 0.0f);
        self->dryRight.assign(maxFrames, 0.0f);
        self->settleMemory();
    } catch (...) {
        return false;
    }
    // The fade starts at its target so that no crossfade runs right after activation. Bypass 1
    // gives fade 1, fully dry.
    self->bypassFade = self->bypass.load(std::memory_order_relaxed) >= 0.5f ? 1.0f : 0.0f;
    return true;
}

void CLAP_ABI pluginDeactivate(const clap_plugin_t* p) {
    PluginInstance* self = PluginInstance::from(p);
    if (!self) return;
    try {
        self->settleMemory();
    } catch (...) {}
}
// Nothing to start or stop; all processing state is prepared in activate.
bool CLAP_ABI pluginStartProcessing(const clap_plugin_t*) { return true; }
void CLAP_ABI pluginStopProcessing(const clap_plugin_t*) {}

void CLAP_ABI pluginReset(const clap_plugin_t* p) {
    if (PluginInstance* self = PluginInstance::from(p)) self->engine.reset();
}

clap_process_status CLAP_ABI pluginProcess(const clap_plugin_t* p, const clap_process_t* process) {
    PluginInstance* self = PluginInstance::from(p);
    if (!self || !process) return CLAP_PROCESS_ERROR;
    return processBlock(*self, process);
}

// Unknown or null ids give null. Some records may themselves be null on platforms without the
// matching window support.
const void* CLAP_ABI pluginGetExtension(const clap_plugin_t*, const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return audioPortsExtension();
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return notePortsExtension();
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return paramsExtension();
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return stateExtension();
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return latencyExtension();
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return tailExtension();
    if (std::strcmp(id, TRVL_EXT_FACTORY_PRESETS) == 0) return factoryPresetsExtension();
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return guiExtension();
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return timerSupportExtension();
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return posixFdSupportExtension();
    return nullptr;
}

void CLAP_ABI pluginOnMainThread(const clap_plugin_t* p) {
    PluginInstance* self = PluginInstance::from(p);
    // `memoryRetries` is non-zero only while `releaseUnusedMemory` is waiting on the callbacks it
    // requested, so other callbacks do nothing.
    if (self && self->memoryRetries > 0) self->releaseUnusedMemory();
}

} // namespace

clap_plugin_t makePluginRecord(PluginInstance* instance) {
    // Zero-initialised, so every field not set below stays null.
    clap_plugin_t r{};
    r.desc = pluginDescriptor();
    r.plugin_data = instance;
    r.init = pluginInit;
    r.destroy = pluginDestroy;
    r.activate = pluginActivate;
    r.deactivate = pluginDeactivate;
    r.start_processing = pluginStartProcessing;
    r.stop_processing = pluginStopProcessing;
    r.reset = pluginReset;
    r.process = pluginProcess;
    r.get_extension = pluginGetExtension;
    r.on_main_thread = pluginOnMainThread;
    return r;
}

const clap_plugin_t* createPluginInstance(const clap_host_t* host, const char* pluginId) {
    if (!host || !clap_version_is_compatible(host->clap_version)) return nullptr;
    if (!pluginId || std::strcmp(pluginId, kPluginId) != 0) return nullptr;
    try {
        auto* self = new PluginInstance(host);
        // The host gets a pointer into the instance. Its `plugin_data` leads back to the instance,
        // which is how `pluginDestroy` finds it to delete.
        return &self->plugin;
    } catch (...) {
        return nullptr;
    }
}

} // namespace trvl
