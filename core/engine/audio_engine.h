// Turns one host block into processed audio: chunks, modulators, slots, routing, mix.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/effect_slot.h"
#include "core/engine/clock.h"
#include "core/engine/modulators.h"
#include "core/engine/transport_info.h"
#include "core/params/param_values.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace trvl {

inline constexpr int kMaxChunk = 128;
inline constexpr int kSlotCount = 6;

// Values the engine publishes after every host block for the editor (no locks).
struct EngineDisplay {
    std::atomic<double> position{0.0}; // beats
    std::atomic<float> modulatorOutputs[kModulatorCount] = {};
    // Raised by the engine with load/max/store, taken by the editor with exchange(0).
    std::atomic<float> peakLeft{0.0f};
    std::atomic<float> peakRight{0.0f};
    std::atomic<float> inputLevelDb{-200.0f};
};

class AudioEngine {
public:
    explicit AudioEngine(const ParamValues* values);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    void activate(double sampleRate);
    void reset();
    // Input right may equal input left and output right may equal output left.
    void processBlock(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      uint32_t frames, const TransportInfo& transport);

    EngineDisplay display;

    // ---- sample memory, main thread (see EffectSlot) ----
    // Makes resident the memory of the types these 1117 values select (bypassed slots
    // included: a key can switch them on at any time).
    void makeResidentFor(const float* values);
    void makeResidentFor(int slot, int type);
    // Gives back the memory of every type that no slot holds in the live values. False while
    // the audio thread still runs one of them.
    bool releaseUnused();
    // Only while no audio thread can run (the plug-in is not active).
    void forgetClaims();

    // Read-only views for tests and tools.
    const Clock& clock() const { return clock_; }
    const ModulatorState& modulators() const { return modulators_; }
    EffectSlot& slot(int index) { return *slots_[static_cast<size_t>(index)]; }
    float mixSmoothed() const { return mixSmoothed_; }
    float gainSmoothed() const { return gainSmoothed_; }

private:
    void processChunk(const float* inLeft, const float* inRight, const StereoBuffer& out, int n);
    float measureInputLevel(const float* inLeft, const float* inRight, int n) const;
    void feedSlots();
    void route(const StereoBuffer& out, int n);
    void runSlots(const StereoBuffer& x, std::initializer_list<int> slots, int n);
    void mixDryWet(const StereoBuffer& out, int n);
    void jumpSmoothers();

    const ParamValues* values_;
    Clock clock_;
    std::array<std::unique_ptr<EffectSlot>, kSlotCount> slots_;
    alignas(64) float dryLeft_[kMaxChunk] = {};
    alignas(64) float dryRight_[kMaxChunk] = {};
    alignas(64) float branchLeft_[kMaxChunk] = {};
    alignas(64) float branchRight_[kMaxChunk] = {};
    alignas(64) float snapshot_[kParamCount] = {};
    // The value versions the snapshot holds (see ParamValues); activate and reset start over.
    uint32_t snapshotVersions_[ParamValues::kBlocks] = {};
    bool snapshotFull_ = false;
    ModulatorState modulators_;
    float mixSmoothed_ = 0.0f;
    float gainSmoothed_ = 1.0f;
    int32_t sampleRateInt_ = 44100;
};

} // namespace trvl
