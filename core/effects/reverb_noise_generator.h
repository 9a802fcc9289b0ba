// Reverb, Vinyl Noise, Signal Generator.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/knob_mapping.h"

namespace trvl {

struct Reverb {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const ReverbKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct VinylNoise {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const VinylKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct SignalGenerator {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const GeneratorKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

} // namespace trvl
