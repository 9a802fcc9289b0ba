// Cost of evaluating all nine modulators for one chunk, with full envelopes.
#include "core/engine/clock.h"
#include "core/engine/modulators.h"
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "core/params/param_values.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace trvl;

// Builds a parameter snapshot in which sequencers 1 to 4, both envelopes and two LFOs get
// non-default settings, so the modulator update has real work to do. Every other parameter stays
// 0.
std::vector<float> busySnapshot() {
    std::vector<float> p(kParamCount, 0.0f);
    p[pid::Swing] = 0.4f;
    p[pid::AudioInThreshold] = 0.5f;
    p[pid::AudioInRange] = 0.5f;
    p[pid::AudioInSpeed] = 0.5f;
    for (int n = 1; n <= 4; ++n) {
        p[pid::seqSpeed(n)] = 2.0f / 3.0f;
        // Pattern lengths of 16, 32, 48 and 64 for sequencers 1 to 4.
        p[pid::seqLength(n)] = patternLengthValue(16 * n);
        // The remainder (i·37 + n) mod 101 runs over 0 to 100 in a scrambled order, so the step
        // values range from about 0.667 to 1.0.
        for (int i = 0; i < pid::SequencerSteps; ++i)
            p[pid::seqStep(n, i)] = static_cast<float>((i * 37 + n) % 101) * 0.0033333334f + 0.6666667f;
    }
    for (int e = 0; e < 2; ++e) {
        // After the leading word, point i is stored as x at d[1 + 2i] and y at d[2 + 2i]. Here x =
        // i/128 rises from 0 towards 1, and y lies between -127/128 and 127/128.
        float* d = p.data() + pid::envelopeData(e);
        d[0] = 1.0f; // 128 points
        for (int i = 0; i < 128; ++i) {
            d[1 + 2 * i] = static_cast<float>(i * 128) / 16384.0f;
            d[2 + 2 * i] = static_cast<float>(((i * 97) % 255) - 127) / 128.0f;
        }
        p[pid::graphicSpeed(e)] = 2.0f / 9.0f;
    }
    p[pid::lfoRate(1)] = 0.4f; // free sine
    p[pid::lfoRate(2)] = 0.7f; // synced random
    p[pid::lfoType(2)] = lfoWaveValue(7);
    p[pid::lfoSync(2)] = 1.0f;
    return p;
}

// The clock is activated at 48 kHz and given one tempo update before timing starts. Each iteration
// evaluates one 128-frame chunk and then advances the clock by the same 128 frames, so phases keep
// moving as they would during playback.
void BM_UpdateModulatorsPerChunk(benchmark::State& state) {
    const std::vector<float> p = busySnapshot();
    ParamValues live;
    live.copyFrom(p.data());
    Clock clock;
    activateClock(clock, 48000.0);
    TransportInfo transport;
    transport.hasTempo = true;
    transport.tempo = 128.0;
    updateClock(clock, transport, live);
    ModulatorState mods;
    for (auto _ : state) {
        updateModulators(mods, clock, p.data(), 128, -18.0f);
        advanceClock(clock, 128);
        benchmark::DoNotOptimize(mods.s);
    }
}
BENCHMARK(BM_UpdateModulatorsPerChunk);

// Times a single lookup on the first envelope. x steps by 0.0137 and wraps within [0, 1), so the
// lookups land at varying positions among the 128 points.
void BM_EnvelopeValue128Points(benchmark::State& state) {
    const std::vector<float> p = busySnapshot();
    double x = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(envelopeValue(p.data() + pid::envelopeData(0), x));
        x += 0.0137;
        if (x >= 1.0) x -= 1.0;
    }
}
BENCHMARK(BM_EnvelopeValue128Points);

} // namespace
