// One of the six effect slots: a type, five knobs and a bank holding every effect.
#pragma once

#include "core/effects/audio_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace trvl {

struct EffectBank;

class EffectSlot {
public:
    // Builds the bank; all sample memory of all effects is allocated here and never again.
    explicit EffectSlot(int maxFrames);
    ~EffectSlot();
    EffectSlot(const EffectSlot&) = delete;
    EffectSlot& operator=(const EffectSlot&) = delete;

    // Called with the rounded sample rate on activate and reset; resets the effects that
    // keep state which would be wrong after a rate change or a transport jump.
    void prepare(int sampleRate);

    // Runs the selected effect on the block in place (gliding knobs in 16-frame steps).
    void process(const StereoBuffer& block);

    // ---- sample memory, main thread ----
    // The large effect memories (see MemoryUnit) are claimed by one thread at a time with a
    // single compare-and-swap, so nobody ever waits: the audio thread holds the memory of the
    // type it runs (and claims others briefly to reset them); the main thread claims memory to
    // make it resident or to give it back. In the rare moment the main thread holds the memory
    // of a type the audio thread switches to, the slot leaves that block untouched.
    //
    // Makes the memory `type` runs on resident, so the audio thread does not fault it in page
    // by page. False when the audio thread runs it already (it is resident where it was used).
    bool makeResident(int type);
    // Gives back the memory of every unit but the one `type` runs on. False when the audio
    // thread still runs one of them; ask again after it has moved on.
    bool releaseAllBut(int type);
    // Forgets which memory the audio thread holds; only while no audio thread can run (the
    // plug-in is not active).
    void forgetClaims();

    // Written by the engine before every process call.
    int32_t type = 0; // 0..30; anything else leaves audio untouched
    int32_t samplesPerWholeNote = 88200;
    float knob[5] = {}; // modulated, not yet clamped
    double songPosition = 0.0;
    double beatsPerSample = 0.0;

    // The knob values the effect currently runs with (read-only view for the editor and tests).
    const float* smoothedKnobs() const { return smoothed_; }

    // Sees every dispatch (sub-block, the five values it runs with, position of its first frame)
    // just before the effect runs. For tests and measuring tools; null when unused.
    using RunObserver = void (*)(void* context, const StereoBuffer& sub, const float* values,
                                 double position);
    void setRunObserver(RunObserver observer, void* context) {
        observer_ = observer;
        observerContext_ = context;
    }
    bool hasRunObserver() const { return observer_ != nullptr; }

    static constexpr int kMemoryUnits = 9; // MemoryUnit's count

private:
    void runEffect(const StereoBuffer& block, const float* v, double position);
    bool holdMemoryOf(int type);
    void clearOnPrepare(int unit);
    void clearUnit(int unit);

    std::unique_ptr<EffectBank> bank_;
    // Who holds each memory unit: kFree, kAudio or kMain.
    std::atomic<uint8_t> claims_[kMemoryUnits] = {};
    int heldUnit_ = -1;         // the unit the audio thread holds (audio thread only)
    uint32_t pendingClear_ = 0; // units whose reset found them claimed: cleared when next held
    float smoothed_[5] = {};
    // The types that ran since the last prepare (bit per type), and the rate of that prepare:
    // an effect that did not run since keeps the state its last reset left, so a reset at the
    // same rate skips it and touches none of its memory.
    uint32_t ranSincePrepare_ = ~0u;
    int32_t preparedRate_ = 0;
    int32_t lastType_ = -1;
    bool startAtTargets_ = true;
    RunObserver observer_ = nullptr;
    void* observerContext_ = nullptr;
};

} // namespace trvl
