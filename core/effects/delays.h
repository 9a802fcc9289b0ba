// Delay lines and combs: the shared stereo delay line (Delay, Sync Delay, Comb Filter) and MultiComb.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/knob_mapping.h"

namespace trvl {

struct DelayLine {
    // Comb Filter runs on the same line as Delay and Sync Delay.
    void processComb(const StereoBuffer& b, const CombKnobs& k) {
        (void)b;
        (void)k;
    }
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const DelayKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct MultiComb {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const MultiCombKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

} // namespace trvl
