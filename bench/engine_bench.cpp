// The plug-in spine and the engine: instance life cycle and per-frame cost at 128-frame blocks.
#include "core/engine/audio_engine.h"
#include "core/params/param_ids.h"
#include "core/plugin/descriptor.h"
#include "core/plugin/plugin_instance.h"
#include "core/presets/factory_bank.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace trvl;

namespace {

constexpr uint32_t kBlock = 128;

// Builds the host description once, on first call, and hands out the same pointer to every
// instance made in this file; vendor, url and version are left as empty strings.
const clap_host_t* benchHost() {
    static clap_host_t host = [] {
        clap_host_t h{};
        h.clap_version = CLAP_VERSION_INIT;
        h.name = "bench";
        h.vendor = h.url = h.version = "";
        return h;
    }();
    return &host;
}

// A fixed seed makes each run see the same buffer; the left and right inputs use seeds 1 and 2 so
// the channels differ.
std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.28f, 0.28f); // about -11 dBFS RMS
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// The counter's value is frames processed; kIsRate divides it by elapsed time and kInvert turns
// that into time per frame. For example, 1000 blocks in 0.01 s give 128000 / 0.01 = 12.8 M
// frames/s, shown inverted as about 78 ns per frame.
void perFrame(benchmark::State& state) {
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Six empty slots: a copy, a gain pass per slot and the mix.
void BM_EngineEmptySlots(benchmark::State& state) {
    ParamValues values;
    // The engine reads its parameters through this pointer, so the values must outlive the engine
    // and be filled before activation.
    values.copyFrom(emptyPreset().values.data());
    AudioEngine engine(&values);
    // Activation must come before processBlock.
    engine.activate(48000.0);
    auto inL = noise(kBlock, 1), inR = noise(kBlock, 2);
    std::vector<float> outL(kBlock), outR(kBlock);
    TransportInfo t;
    for (auto _ : state) {
        engine.processBlock(inL.data(), inR.data(), outL.data(), outR.data(), kBlock, t);
        benchmark::DoNotOptimize(outL.data());
    }
    perFrame(state);
}
BENCHMARK(BM_EngineEmptySlots);

void BM_InstanceCreateDestroy(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration pays for creation, init and destruction, with no activation.
        const clap_plugin_t* p = createPluginInstance(benchHost(), kPluginId);
        p->init(p);
        p->destroy(p);
    }
}
BENCHMARK(BM_InstanceCreateDestroy)->Unit(benchmark::kMicrosecond);

// The whole spine: process call, event queues, engine and bypass bookkeeping.
void BM_SpineProcess(benchmark::State& state) {
    const clap_plugin_t* p = createPluginInstance(benchHost(), kPluginId);
    p->init(p);
    // Allows 1 to kBlock frames per call, so proc.frames_count must stay within kBlock.
    p->activate(p, 48000.0, 1, kBlock);
    auto inL = noise(kBlock, 1), inR = noise(kBlock, 2);
    std::vector<float> outL(kBlock), outR(kBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    // Two channels with float data only, zero latency and a zero constant mask.
    clap_audio_buffer_t inBuf{in, nullptr, 2, 0, 0}, outBuf{out, nullptr, 2, 0, 0};
    // An empty input event list: size reports 0, so get is never reached.
    clap_input_events_t noEvents{
        nullptr, [](const clap_input_events_t*) -> uint32_t { return 0; },
        [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; }};
    // Accepts and drops every event the plug-in emits.
    clap_output_events_t sink{nullptr,
                              [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    clap_event_transport_t transport{};
    transport.flags =
        CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = 120.0;
    clap_process_t proc{};
    proc.frames_count = kBlock;
    proc.transport = &transport;
    proc.audio_inputs = &inBuf;
    proc.audio_outputs = &outBuf;
    proc.audio_inputs_count = proc.audio_outputs_count = 1;
    proc.in_events = &noEvents;
    proc.out_events = &sink;
    for (auto _ : state) {
        p->process(p, &proc);
        // Moves the timeline on by one block at 120 BPM (2 beats/s): 128 × 2 / 48000 ≈ 0.00533
        // beats, about 11453246 fixed-point ticks after truncation.
        transport.song_pos_beats += static_cast<int64_t>(kBlock * 2.0 / 48000.0 * CLAP_BEATTIME_FACTOR);
        benchmark::DoNotOptimize(outL.data());
    }
    perFrame(state);
    p->destroy(p);
}
BENCHMARK(BM_SpineProcess);

} // namespace
