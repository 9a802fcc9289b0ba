/*
 * Loads the built plug-in binary the way a VST3 host does and drives instances of it through
 * host-side SDK objects. `vst3Module()` loads the library once per process: it runs the platform
 * entry point, then takes the plug-in factory. Each `Vst3Instance` creates the component from that
 * factory using the class id and initializes it, on Linux with a run loop as its context. It then
 * queries the processor, controller and unit-info interfaces and attaches a `RecordingHandler`.
 * `process()` wraps the instance's buffers, parameter queues and event list in a fresh
 * `ProcessData` on every call, and `tick()` lets the plug-in's timers run. Teardown mirrors setup:
 * stop, detach the handler, terminate, then release.
 */
#include "tests/vst3/vst3_harness.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "modules/vst3/class_id.h"
#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace trvl::test {

// The path is relative to the test executable's directory, inside the bundle's per-architecture
// Contents folder. Only the x86_64 layout is built here.
std::string vst3BinaryPath() {
#ifdef _WIN32
    return executableDir() + "\\Tarvello5.vst3\\Contents\\x86_64-win\\Tarvello5.vst3";
#else
    return executableDir() + "/Tarvello5.vst3/Contents/x86_64-linux/Tarvello5.so";
#endif
}

// The steps run in a fixed order: load the library, run the platform entry point (Windows takes no
// argument, Linux takes the handle), then ask for the factory. Any failure throws, so the
// constructor never completes with a null factory.
Vst3Module::Vst3Module() {
#ifdef _WIN32
    handle_ = reinterpret_cast<void*>(LoadLibraryA(vst3BinaryPath().c_str()));
    if (!handle_) throw std::runtime_error("cannot load " + vst3BinaryPath());
    auto init = reinterpret_cast<bool (*)()>(symbol("InitDll"));
    if (!init || !init()) throw std::runtime_error("InitDll failed");
#else
    handle_ = dlopen(vst3BinaryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(dlerror());
    auto init = reinterpret_cast<bool (*)(void*)>(symbol("ModuleEntry"));
    if (!init || !init(handle_)) throw std::runtime_error("ModuleEntry failed");
#endif
    auto get = reinterpret_cast<IPluginFactory* (*)()>(symbol("GetPluginFactory"));
    factory_ = get ? get() : nullptr;
    if (!factory_) throw std::runtime_error("no factory");
}

// The factory is released before the module's exit entry point runs. A missing exit symbol is
// skipped quietly.
Vst3Module::~Vst3Module() {
    if (factory_) factory_->release();
#ifdef _WIN32
    if (auto exit = reinterpret_cast<bool (*)()>(symbol("ExitDll"))) exit();
#else
    if (auto exit = reinterpret_cast<bool (*)()>(symbol("ModuleExit"))) exit();
#endif
    // Left loaded: static objects of the module may still be referenced by the test's statics.
}

// Returns null when the symbol is absent; every caller checks for that before calling through the
// pointer.
void* Vst3Module::symbol(const char* name) const {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

// A function-local static: the module is loaded on first use and shared by every instance. If its
// constructor throws, the next call tries again.
Vst3Module& vst3Module() {
    static Vst3Module module;
    return module;
}

// Each callback appends one record in call order, so tests can check a begin, perform, end
// sequence per parameter. Every call reports success.
tresult PLUGIN_API RecordingHandler::beginEdit(ParamID id) {
    edits.push_back({'b', id, 0.0});
    return kResultOk;
}
tresult PLUGIN_API RecordingHandler::performEdit(ParamID id, ParamValue v) {
    edits.push_back({'p', id, v});
    return kResultOk;
}
tresult PLUGIN_API RecordingHandler::endEdit(ParamID id) {
    edits.push_back({'e', id, 0.0});
    return kResultOk;
}
tresult PLUGIN_API RecordingHandler::restartComponent(int32 flags) {
    restarts.push_back(flags);
    return kResultOk;
}
// Answers only for IComponentHandler and FUnknown. Reference counting is a no-op because the
// handler is a member of `Vst3Instance` and lives exactly as long as it.
tresult PLUGIN_API RecordingHandler::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid) ||
        FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

#ifndef _WIN32
tresult PLUGIN_API TestRunLoop::registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) {
    return kResultOk;
}
tresult PLUGIN_API TestRunLoop::unregisterEventHandler(Linux::IEventHandler*) { return kResultOk; }
// The interval is ignored: `tick()` fires every registered timer once, however often the plug-in
// asked for it.
tresult PLUGIN_API TestRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) {
    timers.push_back(handler);
    return kResultOk;
}
tresult PLUGIN_API TestRunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
    // Erase-remove drops every copy of the handler, so unregistering something that is not
    // registered does nothing.
    timers.erase(std::remove(timers.begin(), timers.end(), handler), timers.end());
    return kResultOk;
}
tresult PLUGIN_API TestRunLoop::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid) ||
        FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
#endif

void Vst3Instance::tick() {
#ifdef _WIN32
    // Until one timer message has run (a thread timer of 16 ms; generous bound for a loaded machine).
    for (int i = 0; i < 400; ++i) {
        Sleep(5);
        MSG msg;
        bool timer = false;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            timer = timer || msg.message == WM_TIMER;
            DispatchMessageA(&msg);
        }
        // Returns after the first round that dispatched a timer message. If 400 rounds of about 5
        // ms pass without one, it returns without any error.
        if (timer) return;
    }
#else
    // Iterates over a copy, so a handler that registers or unregisters timers inside `onTimer`
    // cannot invalidate the loop. Timers added during the tick wait for the next tick.
    const auto timers = runLoop.timers;
    for (Linux::ITimerHandler* t : timers) t->onTimer();
#endif
}

Vst3Instance::Vst3Instance(bool startNow, double r, int32 m) : rate(r), maxBlock(m) {
    const auto& w = trvl::vst3::kClassIdWords;
    // The class id is rebuilt from the four words the plug-in itself exports, so the test asks for
    // exactly the class the module defines.
    const FUID cid(w[0], w[1], w[2], w[3]);
    void* obj = nullptr;
    if (vst3Module().factory()->createInstance(cid.toTUID(), IComponent::iid, &obj) != kResultOk)
        throw std::runtime_error("createInstance failed");
    component = static_cast<IComponent*>(obj);
#ifdef _WIN32
    FUnknown* context = nullptr;
#else
    // On Linux the run loop is the initialize context, which is how the plug-in gets somewhere to
    // register its timers. Windows passes no context.
    FUnknown* context = &runLoop;
#endif
    if (component->initialize(context) != kResultOk) throw std::runtime_error("initialize failed");
    // The three queries are not checked one by one; the null test below covers them all. Each
    // successful query adds a reference that the destructor releases.
    component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
    component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
    component->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units));
    if (!processor || !controller || !units) throw std::runtime_error("missing interfaces");
    // The handler is attached before `start()`, so edits or restarts the plug-in reports while
    // starting are recorded too.
    controller->setComponentHandler(&handler);
    if (startNow && !start()) throw std::runtime_error("start failed");
}

bool Vst3Instance::start() {
    // The setup is realtime mode, 32-bit float samples, the instance's block size and rate. Each
    // step stops at the first non-OK result, leaving the earlier steps in effect.
    ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
    if (processor->setupProcessing(setup) != kResultOk) return false;
    if (component->setActive(true) != kResultOk) return false;
    return processor->setProcessing(true) == kResultOk;
}

void Vst3Instance::stop() {
    processor->setProcessing(false);
    component->setActive(false);
}

// There are four releases: one balances `createInstance` and three balance the interface queries.
// `terminate` runs while every pointer is still valid.
Vst3Instance::~Vst3Instance() {
    stop();
    controller->setComponentHandler(nullptr);
    component->terminate();
    units->release();
    controller->release();
    processor->release();
    component->release();
}

// The inputs only grow, and any new samples are zero, so samples a test wrote stay in place across
// calls. The outputs are zeroed on every call. `outChanges` is cleared before processing so that
// afterwards it holds only this block's output. `inChanges` and `events` are cleared afterwards,
// so each queued change or event is delivered once.
tresult Vst3Instance::process(int32 frames, ProcessContext* context) {
    const auto n = static_cast<size_t>(frames);
    if (inLeft.size() < n) inLeft.resize(n, 0.0f);
    if (inRight.size() < n) inRight.resize(n, 0.0f);
    // The outputs hold at least one sample, so `data()` points at storage even for 0 frames.
    // Example: with frames=0 the plug-in sees one zero per channel, and the vectors are then
    // trimmed back to size 0.
    outLeft.assign(std::max(n, size_t{1}), 0.0f);
    outRight.assign(std::max(n, size_t{1}), 0.0f);
    float* ins[2] = {inLeft.data(), inRight.data()};
    float* outs[2] = {outLeft.data(), outRight.data()};
    AudioBusBuffers in{}, out{};
    in.numChannels = channels;
    // `inSilence` is passed straight through as the input bus's per-channel silence bits.
    in.silenceFlags = inSilence;
    in.channelBuffers32 = ins;
    out.numChannels = channels;
    out.channelBuffers32 = outs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &inChanges;
    data.outputParameterChanges = &outChanges;
    data.inputEvents = &events;
    data.processContext = context;
    outChanges.clearQueue();
    const tresult r = processor->process(data);
    inChanges.clearQueue();
    events.clear();
    outLeft.resize(n);
    outRight.resize(n);
    return r;
}

// Encodes each UTF-16 unit on its own into 1 to 3 bytes. A null pointer gives an empty string.
// Example: 0x00E9 becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
std::string toUtf8(const char16* text) {
    std::string out;
    for (; text && *text; ++text) {
        const auto c = static_cast<uint32_t>(static_cast<char16_t>(*text));
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Returns whatever the controller currently holds for the id, whether it came from the host or
// from the plug-in's own edits.
double normalized(Vst3Instance& v, ParamID id) { return v.controller->getParamNormalized(id); }

} // namespace trvl::test
