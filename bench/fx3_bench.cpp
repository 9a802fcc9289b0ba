// Cost per stereo frame of Volume & Pan, Pitch shift, Sample & Hold, Combo Sim, Vinyl Noise,
// Reverb and Signal Generator through a slot: white noise at about -11 dBFS, 48 kHz,
// 128-frame blocks, knobs still or gliding (the smoothed knobs flip targets every block).
#include "core/effects/effect_slot.h"
#include "core/effects/effect_types.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace trvl;

constexpr int kRate = 48000;
constexpr int64_t kBlock = 128;
// The source noise spans 64 × 128 = 8192 frames and repeats after that.
constexpr size_t kBlocks = 64;

std::vector<float> whiteNoise(size_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        // The 32-bit state read as signed and scaled by 0.5 / 2^31 lands in [-0.5, 0.5).
        x = static_cast<float>(static_cast<int32_t>(seed)) * (0.5f / 2147483648.0f); // +-0.5: -10.8 dBFS rms
    }
    return v;
}

void runType(benchmark::State& state, int type, std::array<float, 5> knobs, bool gliding) {
    EffectSlot slot(static_cast<int>(kBlock));
    slot.prepare(kRate);
    slot.type = type;
    for (int i = 0; i < 5; ++i) slot.knob[i] = knobs[i];
    const std::vector<float> srcL = whiteNoise(kBlock * kBlocks, 1u), srcR = whiteNoise(kBlock * kBlocks, 2u);
    std::vector<float> l(kBlock), r(kBlock);
    // Only knobs whose bit is set here are moved when gliding; the rest keep their set value.
    const uint8_t mask = smoothingMask(type);
    size_t blockIndex = 0;
    for (auto _ : state) {
        // Block 65, for example, reads from 65 % 64 × 128 = 128.
        const size_t off = (blockIndex % kBlocks) * kBlock;
        std::copy(srcL.begin() + static_cast<std::ptrdiff_t>(off),
                  srcL.begin() + static_cast<std::ptrdiff_t>(off + kBlock), l.begin());
        std::copy(srcR.begin() + static_cast<std::ptrdiff_t>(off),
                  srcR.begin() + static_cast<std::ptrdiff_t>(off + kBlock), r.begin());
        if (gliding) {
            // The offset is taken from the base setting each time, not added up, so targets
            // alternate between knob − 0.1 and knob + 0.1 on even and odd blocks.
            const float shift = (blockIndex & 1) ? 0.1f : -0.1f;
            for (int i = 0; i < 5; ++i)
                if (mask >> i & 1u) slot.knob[i] = knobs[i] + shift;
        }
        StereoBuffer b;
        b.left = {kBlock, l.data(), kRate, true};
        b.right = {kBlock, r.data(), kRate, true};
        // l and r are refilled before every call, so each block starts from fresh noise, whatever
        // the effect wrote into them.
        slot.process(b);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        ++blockIndex;
    }
    // With the value 128e-9 per iteration, the inverted rate is seconds / (iterations × 128e-9),
    // that is nanoseconds per frame: 1 µs per block gives 1e-6 / 128e-9 ≈ 7.8.
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(kBlock) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct TypeCase {
    const char* name;
    int type;
    std::array<float, 5> knobs;
};

// Typical settings; each knob sits away from the ends so gliding stays inside [0, 1].
const TypeCase kCases[] = {
    {"VolumePan", 1, {0.8f, 0.3f, 0.7f, 0.0f, 0.0f}},
    {"PitchShift", 12, {1.0f, 0.75f, 0.2f, 0.0f, 0.0f}},
    {"SampleHold", 13, {0.8f, 0.6f, 0.3f, 0.0f, 0.5f}},
    {"ComboSim", 24, {0.8f, 0.3f, 0.0f, 0.2f, 0.0f}},
    {"VinylNoise", 19, {0.5f, 0.5f, 0.5f, 0.5f, 0.0f}},
    {"Reverb", 20, {0.5f, 0.7f, 0.5f, 0.3f, 0.0f}},
    {"SignalGenerator", 28, {0.8f, 0.5f, 0.5f, 0.0f, 0.0f}},
};

// Runs during static initialisation and registers two benchmarks, still and gliding, for each of
// the seven cases; the lambda copies the case so it needs nothing from this loop once registered.
[[maybe_unused]] const bool kRegistered = [] {
    for (const TypeCase& c : kCases) {
        for (bool gliding : {false, true}) {
            const std::string name = std::string("BM_Fx3/") + c.name + (gliding ? "/gliding" : "/still");
            benchmark::RegisterBenchmark(
                name.c_str(), [c, gliding](benchmark::State& s) { runType(s, c.type, c.knobs, gliding); });
        }
    }
    return true;
}();

} // namespace
