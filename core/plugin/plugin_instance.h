// The object behind one clap_plugin: parameter values, engine, preset state, event ring,
// and the edit operations through which the editor changes them.
#pragma once

#include "core/engine/audio_engine.h"
#include "core/params/param_values.h"
#include "core/plugin/clap_abi.h"
#include "core/plugin/host_event_ring.h"
#include "core/presets/preset_record.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trvl {

class EditorWindow;

inline constexpr uint32_t kBypassParamId = 5000;

struct PluginInstance {
    explicit PluginInstance(const clap_host_t* host);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    static PluginInstance* from(const clap_plugin_t* plugin);

    clap_plugin_t plugin{};
    const clap_host_t* host = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;
    ParamValues values;
    AudioEngine engine;
    std::string presetName;
    int32_t factoryIndex = -1;
    std::string editorState; // carried through saved states, never read by the core
    std::atomic<float> bypass{0.0f};
    std::atomic<double> hostTempo{0.0};
    std::atomic<bool> hostPlaying{false};
    float bypassFade = 0.0f;
    std::vector<float> dryLeft, dryRight;
    HostEventRing events;
    std::unique_ptr<EditorWindow> editor;
    double guiScale = 1.0;

    // ---- edit operations (main thread) ----
    void beginEdit(int64_t id);
    void performEdit(int64_t id, double value);
    void endEdit(int64_t id);
    void setParameter(int64_t id, double value);
    void setInternalValue(int64_t index, float value);
    void notifyStateChanged();
    void applyPreset(const PresetRecord& preset);
    void setPresetName(const std::string& name);
    PresetRecord currentPreset() const;
    void setBypass(bool on);

    // Loads values and name without telling the host (creation and start-up).
    void loadQuietly(const PresetRecord& preset);

    // ---- sample memory (main thread) ----
    // Stores a whole set of values: the memory of the types it selects is made resident
    // first, and the memory no slot holds any more is given back after.
    void installValues(const float* newValues);
    // Gives back the memory of types no slot holds. While the audio thread still runs one of
    // them, asks the host for a main-thread callback and tries again from there.
    void releaseUnusedMemory();
    // Activation and deactivation: no audio thread runs, so every claim can go.
    void settleMemory();
    int memoryRetries = 0; // callbacks left to finish a release

    void requestFlush() const;
    void markDirty() const;
    void rescanValues() const;
    // False only when the host offers a thread check and it says this is not the main thread.
    bool onMainThread() const;
};

} // namespace trvl
