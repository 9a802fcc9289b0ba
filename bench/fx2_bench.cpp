// Modulation, drive and dynamics effects through an EffectSlot: 48 kHz, 128-frame blocks,
// white noise at about -11 dBFS; knobs still and knobs gliding. Reported as time per stereo
// frame, with the output's peak (out_peak_dB).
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
    // Noise in bursts: 2048 frames as usual, then 2048 frames 46 dB lower, so that a gate
    // opens and closes instead of staying open.
    bool bursts = false;
};

const Setup kSetups[] = {
    {"Flanger", 4, {0.5f, 0.5f, 0.5f, 0.7f, 0.5f}},
    {"Chorus", 5, {0.5f, 0.5f, 0.5f, 0.5f, 0.0f}},
    {"Vibrator", 6, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"Ring Modulator", 16, {0.7f, 0.5f, 0.0f, 0.0f, 0.0f}},
    {"Valve preamp Valve", 7, {0.5f, 0.0f, 0.8f, 0.3f, 0.5f}},
    {"Valve preamp SoftClip", 7, {0.5f, 0.3f, 0.8f, 0.3f, 0.5f}},
    {"Valve preamp RealValve", 7, {0.5f, 0.95f, 0.8f, 0.3f, 0.5f}},
    {"Valve preamp ValveClipback", 7, {0.5f, 0.55f, 0.8f, 0.3f, 0.5f}},
    {"Valve preamp Spring", 7, {0.5f, 0.85f, 0.8f, 0.3f, 0.5f}},
    {"Band Distortion", 17, {0.7f, 0.5f, 0.5f, 0.5f, 0.0f}},
    {"Waveshaper Linear", 30, {0.3f, 0.0f, 0.5f, 0.5f, 0.4f}},
    {"Waveshaper Soft", 30, {0.3f, 0.25f, 0.3f, 0.5f, 0.4f}},
    {"Waveshaper Step", 30, {0.3f, 0.5f, 0.3f, 0.5f, 0.4f}},
    {"Waveshaper Sin", 30, {0.3f, 0.625f, 0.3f, 0.5f, 0.4f}},
    {"Waveshaper Cos", 30, {0.3f, 1.0f, 0.5f, 0.5f, 0.4f}},
    {"Limiter", 11, {0.7f, 0.5f, 0.5f, 0.0f, 0.0f}},
    // Threshold -30 dB between the bursts' two levels, 10 ms attack, 20 ms release: the gate
    // closes in every quiet stretch.
    {"Gate", 21, {1.0f, 0.5f, 0.1f, 0.1f, 0.0f}, true},
    {"Compressor", 29, {0.5f, 0.5f, 0.3f, 0.3f, 0.3f}},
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
    for (int i = 0; i < 5; ++i) slot.knob[i] = s.knobs[size_t(i)];
    std::vector<float> noiseL = makeNoise(size_t(kBlock) * kNoiseBlocks, 1);
    std::vector<float> noiseR = makeNoise(size_t(kBlock) * kNoiseBlocks, 2);
    if (s.bursts) {
        for (size_t i = 0; i < noiseL.size(); ++i) {
            const float level = (i / 2048) % 2 == 0 ? 1.0f : 0.005f;
            noiseL[i] *= level;
            noiseR[i] *= level;
        }
    }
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
    // With bursts, also the peak over the last quarter of each quiet stretch, which a closed
    // gate takes down by its depth.
    float peak = 0.0f, quietPeak = 0.0f;
    for (int n = 0; n < kNoiseBlocks; ++n, ++block) {
        const size_t at = size_t(block % kNoiseBlocks) * kBlock;
        std::memcpy(left, noiseL.data() + at, sizeof left);
        std::memcpy(right, noiseR.data() + at, sizeof right);
        slot.process(b);
        const bool quietEnd = at % 4096 >= 3584;
        for (int i = 0; i < kBlock; ++i) {
            const float p = std::fmax(std::fabs(left[i]), std::fabs(right[i]));
            peak = std::fmax(peak, p);
            if (quietEnd) quietPeak = std::fmax(quietPeak, p);
        }
    }
    state.counters["out_peak_dB"] = 20.0 * std::log10(std::fmax(peak, 1e-10f));
    if (s.bursts) state.counters["quiet_out_dB"] = 20.0 * std::log10(std::fmax(quietPeak, 1e-10f));
}

const bool kRegistered = [] {
    for (const Setup& s : kSetups) {
        benchmark::RegisterBenchmark((std::string("fx2/") + s.name + "/still").c_str(),
                                     [&s](benchmark::State& st) { runSlot(st, s, false); });
        benchmark::RegisterBenchmark((std::string("fx2/") + s.name + "/gliding").c_str(),
                                     [&s](benchmark::State& st) { runSlot(st, s, true); });
    }
    return true;
}();

} // namespace
