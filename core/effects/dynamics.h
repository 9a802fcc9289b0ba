// Dynamics effects: Limiter, Gate, Compressor. Each follows a stereo-linked peak envelope
// and applies one gain to both channels.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/knob_mapping.h"

namespace trvl {

struct Limiter {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const LimiterKnobs& k, const SlotTiming& t);

    float inputGainTarget = 0.0f;
    float outputGainTarget = 0.0f;
    float release = 0.0f;
    float level = 0.0f; // raw gain before smoothing
    float env = 0.0f;
    float gain = 0.0f;
    float inputGain = 0.0f;
    float outputGain = 0.0f;
};

struct Gate {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const GateKnobs& k, const SlotTiming& t);

    float attack = 0.0f;  // seconds
    float release = 0.0f; // seconds
    float depth = 0.0f;
    float level = 0.0f; // 0 closed .. 1 open
    float env = 0.0f;
    float thresholdDb = 0.0f;
    float gain = 0.0f;
};

struct Compressor {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const CompressorKnobs& k, const SlotTiming& t);

    float inputGain = 0.0f; // set only by reset
    float makeup = 1.0f;
    float thresholdDb = -10.0f;
    float ratio = 2.0f;
    float attackMs = 0.0f;
    float releaseMs = 0.0f;
    float level = 1.0f;
    float env = 0.0f;
    float gain = 0.0f;
    float makeupTarget = 0.0f;
};

} // namespace trvl
