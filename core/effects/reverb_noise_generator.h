// Reverb, Vinyl Noise, Signal Generator.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/biquad.h"
#include "core/effects/knob_mapping.h"
#include "core/effects/sample_memory.h"

#include <cstdint>
#include <limits>

namespace trvl {

// Seven allpass diffusers into eleven damped feedback combs per channel.
struct Reverb {
    static constexpr int kAllpasses = 7;
    static constexpr int kCombs = 11;
    // The wet path runs in chunks of at most this many frames.
    static constexpr int32_t kWorkFrames = 8192;
    // Ring lengths: the longest comb reads 2 × 1256 + 27 samples back, the longest allpass
    // 2 × 372, so these rings hold every sample that is read again, as larger ones would.
    static constexpr int32_t kCombRows = 4096;
    static constexpr int32_t kCombMask = kCombRows - 1;
    static constexpr int32_t kAllpassRing = 1024;
    static constexpr int32_t kAllpassMask = kAllpassRing - 1;
    static constexpr int32_t kWriteWrap = 0x3FFFF;
    static constexpr int32_t kAllpassBase[kAllpasses] = {372, 76, 56, 36, 43, 309, 209};
    static constexpr int32_t kCombBase[kCombs] = {1175, 372, 577, 403, 1130, 1201, 422, 398, 1256, 364, 425};
    // One ring of kCombRows floats per comb and channel (a lane), so that each comb runs along
    // time in vectors. Lanes are grouped by damping turn (comb k's turn is k mod 4): turn j takes
    // lanes 6j.. with combs j, j + 4, j + 8, left then right each.
    static constexpr int kLanes = 2 * kCombs;
    // The rings start a cache line further apart than their length: the same row of every lane
    // then falls in a set of the cache of its own instead of all in one.
    static constexpr int32_t kLaneStride = kCombRows + 16;

    void init(int maxFrames);
    // Everything but the memories and their position, which clearMemories resets (the slot does
    // both on prepare, the second only while it may touch the memories).
    void reset(int sampleRate);
    void clearMemories();
    void process(const StereoBuffer& b, const ReverbKnobs& k, const SlotTiming& t);
    template <typename F> void forEachBuffer(F f) {
        f(workLeft);
        f(workRight);
        f(combMemory);
        f(allpassMemory);
    }
    // The comb rows from the damping turns' reach behind the write position on; the other
    // memories are small and always resident.
    static constexpr int32_t kDampReach = 112;
    template <typename F> void forEachHead(F f) {
        forEachLaneRange(writeIndex - kDampReach, kHeadLength + kDampReach,
                         [&](size_t start, size_t count) { f(combMemory, start, count); });
    }

    static constexpr int lane(int comb, int channel) { return 6 * (comb % 4) + 2 * (comb / 4) + channel; }

    SampleMemory workLeft, workRight;
    SampleMemory combMemory; // kLanes rings of kCombRows, kLaneStride apart
    // Allpass i from 2i * kAllpassRing: kAllpassRing pairs (left, right) or, folded,
    // kAllpassRing samples.
    SampleMemory allpassMemory;
    bool pairedRings = false;
    int32_t writeIndex = 0;
    float dry = 1.0f;
    float wet = 0.5f;
    float feedback = 0.9f;
    float diffusion = 1.0f;
    StereoBiquad inputHighPass;
    StereoBiquad lowPass1, lowPass2;
    StereoBiquad tone;
    StereoBiquad combDamping[kCombs]; // the coefficients; the histories are in damp
    // The damping filters' histories by lane: x from 2k the last two inputs of lane k, older
    // first; y1, y2 the outputs, with two lanes that stay zero to fill a vector. Flat arrays:
    // the loops run over them four floats at a time.
    struct DampHistory {
        float x[2 * kLanes], y1[kLanes + 2], y2[kLanes + 2];
    } damp = {};
    int32_t allpassWrite[kAllpasses] = {};
    float allpassGain[kAllpasses] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    int32_t allpassDelayLeft[kAllpasses] = {};
    int32_t allpassDelayRight[kAllpasses] = {};
    int32_t allpassLength[kAllpasses] = {372, 76, 56, 36, 43, 309, 209};
    int32_t combLength[kCombs] = {1175, 372, 577, 403, 1130, 1201, 422, 398, 1256, 364, 425};
    float combGain[kCombs] = {};
    int32_t rightSpread = 27;
    // Folds the two diffused channels to mono; the wet path relies on it to diffuse the folded
    // signal once instead of each channel.
    static constexpr float stereoWidth = 0.5f;
    bool toneHighpass = false; // the kind of filter the damping histories were built with
    // What the lengths, gains and filter coefficients were last set up for (NaN: not yet).
    float setupSize = std::numeric_limits<float>::quiet_NaN();
    float setupFeedback = 0.0f, setupToneFreq = 0.0f;
    int32_t setupRate = 0, setupSpread = 0;

private:
    // Calls f(start, count) with the stretches of combMemory that hold `count` rows from `row`
    // (modulo the ring) of every lane, each stretch inside one lane's ring.
    template <typename F> static void forEachLaneRange(int64_t row, int64_t count, F f) {
        if (count >= kCombRows) {
            f(size_t{0}, static_cast<size_t>(kLaneStride) * kLanes);
            return;
        }
        const int64_t start = row & kCombMask;
        const int64_t head = count < kCombRows - start ? count : kCombRows - start;
        for (int ln = 0; ln < kLanes; ++ln) {
            const size_t ring = static_cast<size_t>(ln) * kLaneStride;
            f(ring + static_cast<size_t>(start), static_cast<size_t>(head));
            if (head < count) f(ring, static_cast<size_t>(count - head));
        }
    }
    // Filters the 64 rows from `row` in place for the combs of turns first..last.
    void dampBlock(float* mem, int32_t row, int first, int last);
    // Cleaning, input high-pass, fold, allpasses and the two low-passes of n frames into out
    // (scratch: room for n more), the allpasses on the folded signal.
    void diffuse(const float* l, const float* r, float* out, float* scratch, int64_t n);
    // The same with the allpasses on each channel before the fold.
    void diffusePairs(const float* l, const float* r, float* out, int64_t n);
    // Converts the allpass rings to pairs of channels or to the folded signal.
    void setRingForm(bool pairs);
};

// Crackle, clicks, pink noise, hiss and rumble from a virtual platter at about 33 rpm.
struct VinylNoise {
    void init(int maxFrames);
    void reset(int sampleRate);
    void process(const StereoBuffer& b, const VinylKnobs& k, const SlotTiming& t);
    void setFilterLanes();

    double angle = 0.0; // platter, radians
    int32_t sampleRate = 44100;
    float crackle = 0.0f, pink = 0.0f, hiss = 1.0f, rumble = 1.0f;
    int32_t clickIndex = 0;
    float clickLeft[64] = {};
    float clickRight[64] = {};
    float pinkLeft = 0.0f, pinkRight = 0.0f;
    float popLeft = 0.0f, popRight = 0.0f;
    int32_t quietClicks = 0; // how many of the newest click entries are +0 in a row
    StereoBiquad resonance, body, airCut, hissFilter;
    // The filters as process runs them, set from the sections above (reset designs those):
    // resonance left and right beside the hiss filter's, then body beside air cut, in rows of
    // four lanes (the coefficients, then the histories).
    alignas(16) float filterLanes[2][9][4] = {};
    bool filterLanesSet = false;
};

// A test oscillator that replaces the signal.
struct SignalGenerator {
    void init(int maxFrames) { (void)maxFrames; }
    void reset(int sampleRate) { (void)sampleRate; }
    void process(const StereoBuffer& b, const GeneratorKnobs& k, const SlotTiming& t);

    float phase = 0.0f; // radians
    float frequencyTarget = 20.0f;
    float frequency = 0.0f;
    float volumeTarget = 0.0f;
    float pan = 0.0f;
    float volume = 0.0f;
    int32_t waveform = 0;
};

// One generator sample of waveform 0..3 at `phase` (radians) and `volume`; `noise` is the
// random value in [0, 1) the noise wave uses.
float generatorWave(int32_t waveform, float phase, float volume, float noise);

} // namespace trvl
