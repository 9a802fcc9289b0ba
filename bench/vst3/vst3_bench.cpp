// The VST3 adapter's cost: a 128-frame block through the VST3 module against the same core's
// CLAP process call (both from the one built bundle), module load and instance creation.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/plugin/clap_abi.h"
#include "modules/vst3/class_id.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kBlock = 128;
constexpr double kRate = 48000.0;

// Finds the plug-in binary next to the running executable through /proc/self/exe. readlink does
// not terminate the buffer, so the string is built from the returned length. On failure the
// directory is empty and the path becomes rooted at /.
std::string bundleBinary() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string dir(buf, n > 0 ? static_cast<size_t>(n) : 0);
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/Tarvello5.vst3/Contents/x86_64-linux/Tarvello5.so";
}

// Loads the bundle once and resolves both the VST3 factory and the CLAP entry from the same shared
// object. ModuleEntry is called before GetPluginFactory.
struct Module {
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    Module() {
        handle = dlopen(bundleBinary().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"))(handle);
        factory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"))();
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    }
};

// A function-local static: the first caller loads the module, every benchmark in the process then
// shares it, and a load failure throws from that first call.
Module& module() {
    static Module m;
    return m;
}

FUID classId() {
    const auto& w = trvl::vst3::kClassIdWords;
    return FUID(w[0], w[1], w[2], w[3]);
}

// A linear congruential generator. Each 32-bit state is read as a signed value and scaled so the
// output lies in [-0.25, 0.25). Different seeds give the two channels different signals.
std::vector<float> noise(size_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(seed)) * (0.25f / 2147483648.0f);
    }
    return v;
}

// kIsRate divides the frame count by the elapsed time and kInvert turns that into time per frame.
// For example, 1000 iterations of 128 frames in 1.28 ms report 10 ns per frame.
void perFrame(benchmark::State& state) {
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Host callbacks that offer no extensions and ignore every request.
const void* CLAP_ABI noExtension(const clap_host_t*, const char*) { return nullptr; }
void CLAP_ABI noRequest(const clap_host_t*) {}

// The core straight through clap_entry: the baseline.
void BM_ClapBlock128(benchmark::State& state) {
    // Positional fields: CLAP version, host data, name, vendor, url and version strings,
    // get_extension, then the three request callbacks.
    static const clap_host_t host = {CLAP_VERSION_INIT, nullptr,   "bench",   "",       "", "",
                                     noExtension,       noRequest, noRequest, noRequest};
    auto* factory =
        static_cast<const clap_plugin_factory_t*>(module().entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t* p =
        factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
    // Follows the CLAP lifecycle order of init, then activate (48 kHz, 1 to 128 frames), then
    // start_processing. Teardown after the loop runs in reverse order.
    p->init(p);
    p->activate(p, kRate, 1, kBlock);
    p->start_processing(p);
    auto inL = noise(kBlock, 1), inR = noise(kBlock, 2);
    std::vector<float> outL(kBlock), outR(kBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    // Each buffer has 32-bit channel data, no 64-bit data, 2 channels, zero latency and an empty
    // constant mask.
    clap_audio_buffer_t inBuf{in, nullptr, 2, 0, 0}, outBuf{out, nullptr, 2, 0, 0};
    // An empty input event list: its size is 0 and every lookup returns null.
    clap_input_events_t noEvents{
        nullptr, [](const clap_input_events_t*) -> uint32_t { return 0; },
        [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; }};
    clap_output_events_t sink{nullptr,
                              [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    clap_event_transport_t transport{};
    // The transport header is filled in by hand: its size, time 0, the core event space, the type
    // and no flags.
    transport.header = {sizeof transport, 0, 0, CLAP_EVENT_TRANSPORT, 0};
    transport.flags =
        CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = 120.0;
    // Steady time -1 marks the time as unknown. The block has one input bus, one output bus, the
    // empty events and a sink that accepts everything.
    clap_process_t proc{-1, kBlock, &transport, &inBuf, &outBuf, 1, 1, &noEvents, &sink};
    for (auto _ : state) {
        p->process(p, &proc);
        // At 120 bpm (2 beats per second) a 128-frame block lasts 128·2/48000 ≈ 0.0053 beats. That
        // value is converted to the fixed-point beat time and truncated on each block.
        transport.song_pos_beats += static_cast<int64_t>(kBlock * 2.0 / kRate * CLAP_BEATTIME_FACTOR);
        benchmark::DoNotOptimize(outL.data());
    }
    perFrame(state);
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
}
BENCHMARK(BM_ClapBlock128);

// The same core behind the VST3 adapter, with what a host sends every block: a process
// context, parameter changes and an event list (empty, or with four parameter points).
void BM_Vst3Block128(benchmark::State& state) {
    void* obj = nullptr;
    // Creates the component and initializes it with no host context.
    module().factory->createInstance(classId().toTUID(), IComponent::iid, &obj);
    auto* component = static_cast<IComponent*>(obj);
    component->initialize(nullptr);
    IAudioProcessor* processor = nullptr;
    // queryInterface adds a second reference, which is why two release calls follow at the end.
    component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
    // setupProcessing happens before setActive, and setProcessing comes last; the shutdown after
    // the loop reverses this order.
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    processor->setupProcessing(setup);
    component->setActive(true);
    processor->setProcessing(true);

    auto inL = noise(kBlock, 1), inR = noise(kBlock, 2);
    std::vector<float> outL(kBlock), outR(kBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = in;
    outBus.channelBuffers32 = out;
    // Each container has room for 8 queues or events; the same objects are reused on every block.
    ParameterChanges inChanges(8), outChanges(8);
    EventList events(8);
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                    ProcessContext::kProjectTimeMusicValid | ProcessContext::kTimeSigValid;
    context.sampleRate = kRate;
    context.tempo = 120.0;
    context.timeSigNumerator = context.timeSigDenominator = 4;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &inChanges;
    data.outputParameterChanges = &outChanges;
    data.inputEvents = &events;
    data.processContext = &context;
    // Arg(0) runs with empty parameter changes and Arg(1) with four points per block.
    const bool withPoints = state.range(0) != 0;
    int flip = 0;
    for (auto _ : state) {
        // The queues are cleared on every block, so points from earlier blocks never accumulate.
        inChanges.clearQueue();
        outChanges.clearQueue();
        if (withPoints) {
            int32 index = 0, point = 0;
            const ParamID ids[4] = {2, 9, 18, 21};
            for (ParamID id : ids)
                inChanges.addParameterData(id, index)->addPoint(flip * 64, 0.4 + 0.1 * flip, point);
            flip ^= 1;
        }
        processor->process(data);
        // Project time advances by one block: 128 samples, and 128·2/48000 quarter notes at 120
        // bpm.
        context.projectTimeSamples += kBlock;
        context.projectTimeMusic += kBlock * 2.0 / kRate;
        benchmark::DoNotOptimize(outL.data());
    }
    perFrame(state);
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
    processor->release();
    component->release();
}
BENCHMARK(BM_Vst3Block128)->Arg(0)->Arg(1);

// A new instance as a host makes one when a track gets the plug-in (module already loaded).
void BM_Vst3CreateInstance(benchmark::State& state) {
    // Each iteration creates, initializes, terminates and releases one instance, so only instance
    // cost is measured here.
    for (auto _ : state) {
        void* obj = nullptr;
        module().factory->createInstance(classId().toTUID(), IComponent::iid, &obj);
        auto* component = static_cast<IComponent*>(obj);
        component->initialize(nullptr);
        benchmark::DoNotOptimize(component);
        component->terminate();
        component->release();
    }
}
BENCHMARK(BM_Vst3CreateInstance)->Unit(benchmark::kMicrosecond);

// Loading the module into a fresh process and asking for its class (which reads the core's
// parameter layout and preset names once), then one instance: a child process per iteration.
void BM_Vst3LoadModuleAndCreate(benchmark::State& state) {
    // The path is computed once; each iteration forks a child process so that dlopen always runs
    // in a fresh process.
    const std::string path = bundleBinary();
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            // _exit skips the parent's atexit handlers and static destructors in the child. A load
            // failure exits with status 1.
            if (!h) _exit(1);
            reinterpret_cast<bool (*)(void*)>(dlsym(h, "ModuleEntry"))(h);
            IPluginFactory* f = reinterpret_cast<IPluginFactory* (*)()>(dlsym(h, "GetPluginFactory"))();
            PClassInfo info{};
            f->getClassInfo(0, &info);
            void* obj = nullptr;
            f->createInstance(classId().toTUID(), IComponent::iid, &obj);
            static_cast<IComponent*>(obj)->initialize(nullptr);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A non-zero exit or an abnormal termination marks the benchmark as failed.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("child failed");
    }
}
// Real time is used because the work happens in the child, whose CPU time is not counted as the
// parent's. The run is fixed at 10 iterations.
BENCHMARK(BM_Vst3LoadModuleAndCreate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
