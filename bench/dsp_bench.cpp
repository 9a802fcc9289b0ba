// Cost of the filter kit and of the slot's 16-frame glide walk.
#include "core/effects/biquad.h"
#include "core/effects/effect_slot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace trvl;

std::vector<float> noise(size_t n) {
    std::vector<float> v(n);
    uint32_t s = 1;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

BiquadSection lowPass(int stages) {
    BiquadSection s;
    s.setFrequency(1200.0f);
    s.setStages(stages);
    s.butterworthLowPass();
    return s;
}

// One stage, one sample per call: the path of effects that filter inside their own sample loop.
void BM_BiquadStageProcessSample(benchmark::State& state) {
    BiquadSection s = lowPass(1);
    const std::vector<float> in = noise(4096);
    std::vector<float> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = s.processSample(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_BiquadStageProcessSample);

// Stages in series over a 128-frame block, one channel; items = channel-samples x stages.
void BM_BiquadCascadeBlock(benchmark::State& state) {
    const int stages = static_cast<int>(state.range(0));
    BiquadSection s = lowPass(stages);
    std::vector<float> buf = noise(128);
    for (auto _ : state) {
        s.processBlock(buf.data(), 128);
        s.flushDenormals();
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 128 * stages);
}
BENCHMARK(BM_BiquadCascadeBlock)->Arg(1)->Arg(4)->Arg(24);

// Both channels of a 128-frame block; items = channel-samples x stages.
void BM_BiquadStereo(benchmark::State& state) {
    const int stages = static_cast<int>(state.range(0));
    StereoBiquad f;
    f.setFrequency(1200.0f);
    f.setStages(stages);
    f.butterworthLowPass();
    std::vector<float> l = noise(128), r = noise(128);
    StereoBuffer b;
    b.left = {128, l.data(), 44100, true};
    b.right = {128, r.data(), 44100, true};
    for (auto _ : state) {
        f.processStereo(b);
        f.flushDenormals();
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * 128 * stages);
}
BENCHMARK(BM_BiquadStereo)->Arg(1)->Arg(4)->Arg(24);

// A slot processing 128-frame blocks. Arg 0: the type; arg 1: 1 = every knob keeps gliding
// (targets alternate each block, so each block walks eight 16-frame sub-blocks), 0 = knobs still
// (one call per block). The difference of the two is the walk's cost for that type.
void BM_SlotBlock(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const bool moving = state.range(1) != 0;
    EffectSlot slot(128);
    slot.prepare(44100);
    slot.type = type;
    slot.beatsPerSample = 120.0 / 60.0 / 44100.0;
    std::vector<float> l = noise(128), r = noise(128);
    const std::vector<float> srcL = l, srcR = r;
    StereoBuffer b;
    b.left = {128, l.data(), 44100, true};
    b.right = {128, r.data(), 44100, true};
    bool high = false;
    for (auto _ : state) {
        if (moving) high = !high;
        for (float& k : slot.knob) k = high ? 0.8f : 0.2f;
        l = srcL; // keep the level steady whatever the effect does
        r = srcR;
        slot.process(b);
        slot.songPosition += 128 * slot.beatsPerSample;
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_SlotBlock)
    ->ArgNames({"type", "moving"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({9, 0})
    ->Args({9, 1})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({29, 0})
    ->Args({29, 1});

} // namespace
