// Delay lines and combs: the shared stereo delay line (Delay, Sync Delay, Comb Filter) and MultiComb.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/biquad.h"
#include "core/effects/knob_mapping.h"
#include "core/effects/sample_memory.h"

#include <array>
#include <cstdint>

namespace trvl {

// A loop filter's last design and what it came from (knob, glide value in and out, and the
// section fields the design reads or writes), so that an identical redesign can be skipped.
struct LoopFilterMemo {
    std::array<uint32_t, 20> fields{};
    uint32_t knob = 0, prevIn = 0;
    float prevOut = 0.0f;
    bool valid = false;
};

// Stereo delay with feedback through a one-knob low-pass/high-pass filter.
struct DelayLine {
    static constexpr uint32_t kRingSize = 131072;

    uint32_t writeIndex = 0; // wraps; used masked
    float feedbackTarget = 0.0f;
    float feedback = 0.0f;
    float dry = 0.0f, dryTarget = 1.0f;
    float wet = 0.0f, wetTarget = 1.0f;
    float delayTargetLeft = 0.0f, delayTargetRight = 0.0f; // samples
    // Glided in double: in single precision the glide stalls up to two samples short of a
    // target above 65536 samples, and the echo would miss its sample.
    double delayLeft = 100.0, delayRight = 100.0;
    SampleMemory ringLeft, ringRight;
    uint32_t mask = kRingSize - 1;
    StereoBiquad highPass; // in the loop for filter knob values above 0.5
    StereoBiquad lowPass;  // for values up to 0.5
    float highPassPrev = 0.0f, lowPassPrev = 0.0f;
    int32_t highPassHold = 0, lowPassHold = 0; // 12 while frozen
    LoopFilterMemo highPassMemo, lowPassMemo;
    float filterKnob = 0.0f;
    float inputGainTarget = 1.0f, inputGain = 0.0f;

    // Comb Filter runs on the same line as Delay and Sync Delay.
    void processComb(const StereoBuffer& b, const CombKnobs& k, const SlotTiming& t);
    void init(int maxFrames);
    // Everything but the rings, which clearRings zeroes (the slot does both on prepare).
    void reset(int sampleRate);
    void clearRings();
    void process(const StereoBuffer& b, const DelayKnobs& k, const SlotTiming& t);
    template <typename F> void forEachBuffer(F f) {
        f(ringLeft);
        f(ringRight);
    }
    // Calls f(buffer, start, count) with what the next blocks write (see EffectSlot).
    template <typename F> void forEachHead(F f) {
        f(ringLeft, writeIndex, kHeadLength);
        f(ringRight, writeIndex, kHeadLength);
    }

    // init with rings of another power-of-two size (the MultiComb's short lines).
    void initRing(uint32_t ringSize);
    // One call of the line: input and output of the same length, possibly the same buffer.
    void run(const StereoBuffer& in, const StereoBuffer& out, float filterKnobValue);
    // Puts wet, dry, delay and feedback on their targets at once instead of gliding there.
    void startAtTargets();

    // The per-call step of the two loop-filter designs (glide, freeze, flush of the histories).
    void updateFilters(float x, int32_t sampleRate);

private:
    void allocate(uint32_t ringSize);
    // Filters, targets and page marks of one call; the frames to run, 0 to stop.
    int64_t begin(const StereoBuffer& in, const StereoBuffer& out, float x);
    // What process and processComb run: the block in place, non-finite input as silence.
    void runInPlace(const StereoBuffer& b, float x);
    template <typename View>
    void runSamples(const StereoBuffer& in, const StereoBuffer& out, View left, View right);
    // The same for a stereo block in place, cleaning the input as it goes. kSettled: the
    // smoothed values and delays already sit where their next step leaves them.
    template <bool kFlushFeedback, bool kSettled, typename View>
    void runStereoInPlace(const StereoBuffer& b, View left, View right);
    template <bool kFlushFeedback, typename View>
    void runStereoInPlace(const StereoBuffer& b, View left, View right);
};

// Six tuned delay lines summed. The six run side by side: their rings interleaved in rows of
// twelve lanes (comb c's left sample in lane 2c, its right one beside it), so that their
// loops filter together as vectors and a block writes one run of rows. What the six lines
// have in common (the smoothed gains and feedback, the input fade, the loop-filter designs)
// is kept once, in `shared`, whose own ring stays empty; each comb keeps its smoothed delay
// and the histories of its two loop filters.
struct MultiComb {
    static constexpr int kCombs = 6;
    static constexpr int kPresets = 13;
    static constexpr int kLanes = 2 * kCombs;
    // The longest delay is 8 periods of 263 Hz / 0.25, about 0.12 s: 65536 rows cover it up
    // to 538 kHz.
    static constexpr uint32_t kRingRows = 65536;

    float dry = 1.0f, wet = 0.0f, feedback = 0.0f, filterKnob = 0.0f;
    float baseDelay = 168.0f; // samples
    int32_t preset = 0;
    int64_t capacity = 0; // frames per chunk: the slot's block size
    DelayLine shared;
    double delay[kCombs] = {100.0, 100.0, 100.0, 100.0, 100.0, 100.0}; // smoothed, both channels
    // Histories of the low-pass (0) and high-pass (1) loop filters, lane by lane.
    float x1[2][kLanes] = {}, x2[2][kLanes] = {}, y1[2][kLanes] = {}, y2[2][kLanes] = {};
    SampleMemory rows; // kRingRows rows of kLanes
    uint32_t writeIndex = 0;

    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const MultiCombKnobs& k, const SlotTiming& t);
    template <typename F> void forEachBuffer(F f) { f(rows); }
    template <typename F> void forEachHead(F f) {
        f(rows, static_cast<size_t>(writeIndex % kRingRows) * kLanes, size_t{kHeadLength} * kLanes);
    }

private:
    template <typename View> void runChunk(float* l, float* r, int64_t n, View ring);
    // kSettled: the smoothed values and delays already sit where their next step leaves them.
    template <bool kSettled, typename View>
    void runChunk(float* l, float* r, int64_t n, View ring, const double* target);
};

} // namespace trvl
