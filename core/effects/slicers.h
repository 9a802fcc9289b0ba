// Tempo-locked slicing effects: Retrigger, Reverser, Reorder, Scratcher.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/knob_mapping.h"

namespace trvl {

struct Retrigger {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const RetriggerKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct Reverser {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const ReverserKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct Reorder {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const ReorderKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct Scratcher {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const ScratcherKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

} // namespace trvl
