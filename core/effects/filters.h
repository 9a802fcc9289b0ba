// Filters and phaser: multimode Filter, 3-band, 2-shelves, Crossover, Phaser.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/biquad.h"
#include "core/effects/knob_mapping.h"

#include <cstdint>

namespace trvl {

// Chain of first-order allpasses with feedback around it, mixed with the dry signal. Sweeps
// for the Phaser; runs at a fixed corner for the filter's phaser modes.
struct PhaserState {
    static constexpr int kMaxStages = 16;

    float phase = 0.0f; // radians
    float mix = 0.0f;
    float minFreq = 400.0f, maxFreq = 4000.0f;
    float feedback = 0.0f;
    int32_t rate = 0; // hundredths of a hertz
    float lastLeft = 0.0f, lastRight = 0.0f;
    int32_t stages = 2;
    float rightPhaseOffset = 0.0f;
    float allpassLeft[kMaxStages] = {};
    float allpassRight[kMaxStages] = {};

    // The sweeping phaser: feedback limited to 0.96 here.
    void processSweep(const StereoBuffer& b);
    // Fixed corner frequency h (Hz); feedback not limited.
    void processFixed(const StereoBuffer& b, float h);
    // Restarts from silence if a non-finite value reached the loop.
    void guard();
};

struct MultimodeFilter {
    StereoBiquad main;
    StereoBiquad aux;
    PhaserState phaser;
    float cutoffCurrent = 0.0f;
    float cutoffTarget = 0.0f;
    float resonance = 7.0f;
    int32_t sampleRate = 44100;
    int32_t poles = 1;
    int32_t mode = 0;

    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const FilterKnobs& k, const SlotTiming& t);
};

struct ThreeBandFilter {
    StereoBiquad highPass;
    StereoBiquad mid;
    StereoBiquad lowPass;
    float highpassFreq = 20.0f;
    float midGainDb = 0.0f;
    float midFreq = 1000.0f;
    float midQ = 1.0f;
    float lowpassFreq = 20000.0f;
    int32_t sampleRate = 44100;

    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const ThreeBandKnobs& k, const SlotTiming& t);
};

struct TwoShelfFilter {
    StereoBiquad highShelf;
    StereoBiquad lowShelf;

    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const TwoShelfKnobs& k, const SlotTiming& t);
};

struct Crossover {
    StereoBiquad band;
    StereoBiquad upper;
    float freq1Current = 0.0f;
    float q = 0.1f;
    float freq1Target = 0.0f;
    float freq2 = 0.0f;
    int32_t mode = 0;

    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const CrossoverKnobs& k, const SlotTiming& t);
};

struct Phaser {
    PhaserState state;

    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const PhaserKnobs& k, const SlotTiming& t);
};

} // namespace trvl
