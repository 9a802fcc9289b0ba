// What a reset costs: an engine that never ran (it must touch no sample page), and a slot
// whose rings were all written through, against zeroing the same bytes with memset.
#include "core/effects/effect_slot.h"
#include "core/engine/audio_engine.h"
#include "core/presets/factory_bank.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace trvl;

constexpr int kRate = 48000;
constexpr int kBlock = 128;

void BM_EngineResetFresh(benchmark::State& state) {
    ParamValues values;
    values.copyFrom(emptyPreset().values.data());
    AudioEngine engine(&values);
    engine.activate(kRate);
    for (auto _ : state) engine.reset();
}
BENCHMARK(BM_EngineResetFresh)->Unit(benchmark::kMicrosecond);

// The types whose memory a reset clears, each run until its rings were written through:
// Delay, Retrigger and Reorder (one ring length), Reverb.
struct Use {
    int type;
    int blocks;
};
constexpr Use kUses[] = {
    {2, 131072 / kBlock}, {14, 131072 / kBlock}, {25, 262144 / kBlock}, {20, 4096 / kBlock}};
// What those rings hold, in bytes: two channels of 131072, 131072 and 262144 samples, the
// reverb's comb rows and the first page of each of its two work buffers.
constexpr size_t kWrittenBytes = 2 * (131072 + 131072 + 262144) * 4 + 4096 * 32 * 4 + 2 * 4096;

// A slot at two beats per second with every knob centred, as the uses below expect.
void prepareForUse(EffectSlot& slot) {
    slot.prepare(kRate);
    slot.beatsPerSample = 2.0 / kRate;
    slot.samplesPerWholeNote = 2 * kRate;
    for (int k = 0; k < 5; ++k) slot.knob[k] = 0.5f;
}

void useSlot(EffectSlot& slot, std::vector<float>& l, std::vector<float>& r) {
    StereoBuffer b;
    b.left = {kBlock, l.data(), kRate, true};
    b.right = {kBlock, r.data(), kRate, true};
    for (const Use& u : kUses) {
        slot.type = u.type;
        for (int n = 0; n < u.blocks; ++n) {
            for (int i = 0; i < kBlock; ++i)
                l[size_t(i)] = r[size_t(i)] = 0.25f * static_cast<float>((n + i) % 7 - 3);
            slot.process(b);
        }
    }
    slot.type = 0;
    slot.process(b);
}

void BM_SlotResetAfterUse(benchmark::State& state) {
    EffectSlot slot(kBlock);
    prepareForUse(slot);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        state.PauseTiming();
        useSlot(slot, l, r);
        state.ResumeTiming();
        slot.prepare(kRate);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kWrittenBytes));
}
BENCHMARK(BM_SlotResetAfterUse)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_MemsetOfTheWrittenBytes(benchmark::State& state) {
    std::vector<uint8_t> bytes(kWrittenBytes, 1);
    for (auto _ : state) {
        std::memset(bytes.data(), 0, bytes.size());
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kWrittenBytes));
}
BENCHMARK(BM_MemsetOfTheWrittenBytes)->Unit(benchmark::kMicrosecond);

// The same bytes in buffers of the rings' sizes, written just before a slot's use and cleared
// after it: the cache holds them no better than it holds the rings when a reset follows use,
// where the plain figure above clears bytes that never leave the cache.
void BM_MemsetOfTheWrittenBytesAfterUse(benchmark::State& state) {
    EffectSlot slot(kBlock);
    prepareForUse(slot);
    std::vector<float> l(kBlock), r(kBlock);
    std::vector<std::vector<float>> rings = {std::vector<float>(2 * 131072), std::vector<float>(2 * 131072),
                                             std::vector<float>(2 * 262144),
                                             std::vector<float>((kWrittenBytes - 2 * 524288 * 4) / 4)};
    for (auto _ : state) {
        state.PauseTiming();
        for (std::vector<float>& ring : rings) std::fill(ring.begin(), ring.end(), 0.25f);
        useSlot(slot, l, r);
        state.ResumeTiming();
        for (std::vector<float>& ring : rings) std::memset(ring.data(), 0, ring.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kWrittenBytes));
}
BENCHMARK(BM_MemsetOfTheWrittenBytesAfterUse)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace
