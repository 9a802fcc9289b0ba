// Drive effects: Valve preamp, Band Distortion, Waveshaper.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/knob_mapping.h"

namespace trvl {

struct ValvePreamp {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const ValveKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct BandDistortion {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const BandDistKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct Waveshaper {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const WaveshaperKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

} // namespace trvl
