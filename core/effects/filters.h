// Filters and phaser: multimode Filter, 3-band, 2-shelves, Crossover, Phaser.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/knob_mapping.h"

namespace trvl {

struct MultimodeFilter {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const FilterKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct ThreeBandFilter {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const ThreeBandKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct TwoShelfFilter {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const TwoShelfKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct Crossover {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const CrossoverKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

struct Phaser {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const PhaserKnobs& k, const SlotTiming& t) {
        (void)b;
        (void)k;
        (void)t;
    }
};

} // namespace trvl
