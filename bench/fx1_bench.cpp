// Slicers, filters and delays through an EffectSlot: 48 kHz, 128-frame blocks, white noise
// at about -11 dBFS; knobs still and knobs gliding. Reported as time per stereo frame, with
// the output's peak (out_peak_dB) to show the setting is one a user would play.
#include "core/effects/effect_slot.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 128;
constexpr int kNoiseBlocks = 64;

struct Setup {
    const char* name;
    int type;
    std::array<float, 5> knobs;
};

const Setup kSetups[] = {
    {"Retrigger", 14, {0.5f, 0.4f, 0.5f, 0.25f, 0.0f}},
    {"Reverser", 15, {0.5f, 0.4f, 0.0f, 0.0f, 0.0f}},
    {"Reorder", 25, {0.5f, 0.5f, 0.5f, 0.0f, 0.0f}},
    {"Scratcher", 18, {0.5f, 0.2f, 0.3f, 0.6f, 0.0f}},
    {"Filter LP 2 poles", 8, {0.5f, 0.5f, 1.0f / 7.0f, 0.0f, 0.0f}},
    // Eight poles ring far more than two: resonances a producer would dial in (higher ones
    // run away to tens of dB above full scale, which measures nothing useful).
    {"Filter LP 8 poles", 8, {0.5f, 0.4f, 1.0f, 0.0f, 0.0f}},
    {"Filter Peak-LP 8 poles", 8, {0.5f, 0.12f, 1.0f, 5.0f / 9.0f, 0.0f}},
    {"Filter Phaser+ 8 poles", 8, {0.5f, 0.5f, 1.0f, 8.0f / 9.0f, 0.0f}},
    {"3-band Filter", 9, {0.3f, 0.6f, 0.5f, 0.3f, 0.7f}},
    {"2-shelves Filter", 10, {0.7f, 0.4f, 0.5f, 0.3f, 0.0f}},
    {"Crossover BP LR4", 22, {0.5f, 0.3f, 0.7f, 0.5f, 0.0f}},
    {"Phaser 16 stages", 23, {0.5f, 1.0f, 0.3f, 0.7f, 0.0f}},
    {"Delay", 2, {0.5f, 0.3f, 0.5f, 0.3f, 0.0f}},
    {"Sync Delay", 3, {0.5f, 0.5f, 0.5f, 0.7f, 0.0f}},
    {"Comb Filter", 26, {0.5f, 0.5f, 0.5f, 0.5f, 0.0f}},
    {"MultiComb", 27, {0.5f, 0.5f, 0.5f, 0.5f, 0.1f}},
};

// Uniform noise of peak 0.49: an RMS of about -11 dBFS.
std::vector<float> makeNoise(size_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.49f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

void runSlot(benchmark::State& state, const Setup& s, bool gliding) {
    trvl::EffectSlot slot(kBlock);
    slot.prepare(kRate);
    slot.type = s.type;
    slot.beatsPerSample = 120.0 / 60.0 / kRate;
    slot.samplesPerWholeNote = 96000;
    for (int i = 0; i < 5; ++i) slot.knob[i] = s.knobs[size_t(i)];
    const std::vector<float> noiseL = makeNoise(size_t(kBlock) * kNoiseBlocks, 1);
    const std::vector<float> noiseR = makeNoise(size_t(kBlock) * kNoiseBlocks, 2);
    alignas(64) float left[kBlock];
    alignas(64) float right[kBlock];
    trvl::StereoBuffer b;
    b.left = {kBlock, left, kRate, true};
    b.right = {kBlock, right, kRate, true};
    int64_t block = 0;
    // A slow sweep of every knob by +-0.1 keeps the slot gliding in 16-frame steps.
    double sweep = 0.0;
    for (auto _ : state) {
        const size_t at = size_t(block % kNoiseBlocks) * kBlock;
        std::memcpy(left, noiseL.data() + at, sizeof left);
        std::memcpy(right, noiseR.data() + at, sizeof right);
        if (gliding) {
            sweep += 0.05;
            const float d = 0.1f * static_cast<float>(std::sin(sweep));
            for (int i = 0; i < 5; ++i)
                slot.knob[i] = std::fmin(std::fmax(s.knobs[size_t(i)] + d, 0.0f), 1.0f);
        }
        slot.songPosition = static_cast<double>(block * kBlock) * slot.beatsPerSample;
        slot.process(b);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
        ++block;
    }
    state.counters["per_frame"] = benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
    // The output's peak over a few more blocks, outside the timing: a benchmark should run the
    // effect at settings a user would play, not one that has run away.
    float peak = 0.0f;
    for (int n = 0; n < kNoiseBlocks; ++n, ++block) {
        const size_t at = size_t(block % kNoiseBlocks) * kBlock;
        std::memcpy(left, noiseL.data() + at, sizeof left);
        std::memcpy(right, noiseR.data() + at, sizeof right);
        slot.songPosition = static_cast<double>(block * kBlock) * slot.beatsPerSample;
        slot.process(b);
        for (int i = 0; i < kBlock; ++i)
            peak = std::fmax(peak, std::fmax(std::fabs(left[i]), std::fabs(right[i])));
    }
    state.counters["out_peak_dB"] = 20.0 * std::log10(std::fmax(peak, 1e-10f));
}

const bool kRegistered = [] {
    for (const Setup& s : kSetups) {
        benchmark::RegisterBenchmark((std::string("fx1/") + s.name + "/still").c_str(),
                                     [&s](benchmark::State& st) { runSlot(st, s, false); });
        benchmark::RegisterBenchmark((std::string("fx1/") + s.name + "/gliding").c_str(),
                                     [&s](benchmark::State& st) { runSlot(st, s, true); });
    }
    return true;
}();

} // namespace
