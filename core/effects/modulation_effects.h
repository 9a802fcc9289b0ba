// Modulation effects: Flanger, Chorus, Vibrator, Ring Modulator.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/knob_mapping.h"

namespace trvl {

struct Flanger {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const FlangerKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct Chorus {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const ChorusKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct Vibrator {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const VibratorKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct RingModulator {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const RingModKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

} // namespace trvl
