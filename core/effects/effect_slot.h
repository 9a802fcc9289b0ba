// One of the six effect slots: a type, five knobs and a bank holding every effect.
#pragma once

#include "core/effects/audio_buffer.h"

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

private:
    void runEffect(const StereoBuffer& block, const float* v, double position);

    std::unique_ptr<EffectBank> bank_;
    float smoothed_[5] = {};
    int32_t lastType_ = -1;
    bool startAtTargets_ = true;
    RunObserver observer_ = nullptr;
    void* observerContext_ = nullptr;
};

} // namespace trvl
