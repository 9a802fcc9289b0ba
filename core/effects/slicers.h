// Tempo-locked slicing effects: Retrigger, Reverser, Reorder, Scratcher.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/biquad.h"
#include "core/effects/knob_mapping.h"
#include "core/effects/sample_memory.h"

#include <cstdint>

namespace trvl {

// The stereo ring the crossfading slicers record into and play from. Indices are unsigned
// so that they wrap instead of overflowing after hours of running; they are masked on use.
struct SliceRing {
    static constexpr int32_t kFadeLength = 64;

    SampleMemory ringLeft, ringRight;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;
    uint32_t fadeIndex = 0;
    int32_t fadeCount = 0;
    float wetTarget = 0.0f;
    float wetSmoothed = 0.0f;

    void allocate(uint32_t size); // a power of two
    bool ready() const { return ringLeft.data() != nullptr && ringRight.data() != nullptr; }
    // Zeroes what was recorded since the last clear.
    void clear();
    template <typename F> void forEachBuffer(F f) {
        f(ringLeft);
        f(ringRight);
    }
    // The rings are about to record `count` samples from the write index. Once every page is
    // resident and written, marking changes nothing and is skipped.
    void markRecording(int64_t count) {
        if (!ringLeft.allMarked()) ringLeft.markRing(writeIndex, static_cast<size_t>(count));
        if (!ringRight.allMarked()) ringRight.markRing(writeIndex, static_cast<size_t>(count));
    }
    bool allResident() const { return ringLeft.allResident() && ringRight.allResident(); }
    template <typename F> void forEachHead(F f) {
        f(ringLeft, writeIndex, kHeadLength);
        f(ringRight, writeIndex, kHeadLength);
    }

    // The read and write positions, held in locals for a block (see read).
    struct Cursor {
        uint32_t write, read, fade;
        int32_t fadeCount;
    };
    Cursor cursor() const { return {writeIndex, readIndex, fadeIndex, fadeCount}; }
    void keep(const Cursor& c) {
        writeIndex = c.write;
        readIndex = c.read;
        fadeIndex = c.fade;
        fadeCount = c.fadeCount;
    }

    // Reads candidate n through the views of the two rings, fading over 64 samples from the
    // outgoing position when n is a jump, then advances both positions by step.
    template <typename View>
    static void read(View left, View right, uint32_t mask, Cursor& c, uint32_t n, uint32_t step, float& outL,
                     float& outR) {
        if (c.fadeCount <= 0 && n != c.fade) c.fadeCount = kFadeLength;
        float l = left[n & mask];
        float r = right[n & mask];
        if (c.fadeCount > 0) {
            const float older = static_cast<float>(c.fadeCount);
            const float newer = static_cast<float>(kFadeLength - c.fadeCount);
            constexpr float inv = 1.0f / static_cast<float>(kFadeLength);
            l = (older * left[c.fade & mask] + newer * l) * inv;
            r = (older * right[c.fade & mask] + newer * r) * inv;
        }
        c.read = n + step;
        if (c.fadeCount > 0) {
            c.fade += step;
            if (--c.fadeCount == 0) c.fade = c.read;
        } else {
            c.fade = c.read;
        }
        outL = l;
        outR = r;
    }
};

struct Retrigger {
    float length = 0.0f;      // beats
    float retrigRate = 20.0f; // Hz
    float retrigDelay = 0.0f; // fraction of a slice that plays live
    uint32_t loopStart = 0;
    float previousPhase = -1.0f;
    float position = 0.0f;
    float beatsPerSample = 0.0f;
    SliceRing ring;

    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const RetriggerKnobs& k, const SlotTiming& t);
    template <typename F> void forEachBuffer(F f) { ring.forEachBuffer(f); }
    template <typename F> void forEachHead(F f) { ring.forEachHead(f); }
};

struct Reverser {
    float length = 0.0f;
    float previousPhase = -1.0f;
    float position = 0.0f;
    float beatsPerSample = 0.0f;
    SliceRing ring;

    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const ReverserKnobs& k, const SlotTiming& t);
    template <typename F> void forEachBuffer(F f) { ring.forEachBuffer(f); }
    template <typename F> void forEachHead(F f) { ring.forEachHead(f); }
};

struct Reorder {
    double length = 0.0;
    float shift = 0.0f;
    SliceRing ring;

    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const ReorderKnobs& k, const SlotTiming& t);
    template <typename F> void forEachBuffer(F f) { ring.forEachBuffer(f); }
    template <typename F> void forEachHead(F f) { ring.forEachHead(f); }
};

struct Scratcher {
    static constexpr uint32_t kRingSize = 131072;
    static constexpr uint32_t kMask = kRingSize - 1;

    float barLength = 4.0f;
    float gridOffset = 0.0f;    // bars
    float vinylPosition = 0.0f; // -0.5..0.5 of two bars
    float drift = 0.0f;         // samples per sample
    float travel = 0.0f;
    uint32_t writeIndex = 0;
    float wetTarget = 0.0f;
    SampleMemory ringLeft, ringRight;
    BiquadSection positionFilter;
    double previousPhase = -1.0;
    double position = 0.0;
    double beatsPerSample = 0.0;
    uint32_t barStart = 0;
    float wetSmoothed = 0.0f;
    int32_t samplesPerWholeNote = 88200;

    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const ScratcherKnobs& k, const SlotTiming& t);
    template <typename F> void forEachBuffer(F f) {
        f(ringLeft);
        f(ringRight);
    }
    template <typename F> void forEachHead(F f) {
        f(ringLeft, writeIndex, kHeadLength);
        f(ringRight, writeIndex, kHeadLength);
    }
};

} // namespace trvl
