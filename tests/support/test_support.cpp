/*
 * Loads the built plug-in module from the test executable's folder, creates one plug-in instance
 * through its factory, and drives it with a recording host and event lists that hold byte copies.
 * builtModule loads the module once and keeps it for the whole process. PluginHarness takes the
 * factory from that module, passes TestHost's clap_host_t to create_plugin, and sends each process
 * call through stereo buffers it owns. TestHost, InputEvents and OutputEvents each store their own
 * address in a C struct's context pointer, and the static callbacks use that pointer to find their
 * object. Each of these objects must therefore stay at one address for as long as the plug-in
 * holds its struct.
 */
#include "tests/support/test_support.h"

#include <algorithm>
#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#else
#include <climits>
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace trvl::test {

// Takes the running executable's full path from the operating system and cuts it at the last
// separator, so the result has no trailing slash. On Windows either slash counts as a separator.
std::string executableDir() {
#ifdef _WIN32
    char buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string p(buf, n);
    return p.substr(0, p.find_last_of("\\/"));
#else
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink does not terminate the buffer, so the length it returns bounds the string. A failed
    // call gives an empty path, and substr then returns an empty string.
    std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.find_last_of('/'));
#endif
}

#ifdef _WIN32
// Walks the top-level windows and returns the first one that belongs to this process, is visible
// and has the dialog class named in the header. It returns null when no such window is open.
HWND findFileDialog() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND w, LPARAM out) -> BOOL {
            // Class names longer than 15 characters are truncated here, so they can never equal
            // the six-character name compared below.
            wchar_t cls[16] = {};
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid != GetCurrentProcessId() || !IsWindowVisible(w) || !GetClassNameW(w, cls, 16) ||
                std::wcscmp(cls, L"#32770") != 0)
                return TRUE;
            *reinterpret_cast<HWND*>(out) = w;
            // Returning FALSE stops EnumWindows at the first match, while returning TRUE keeps it
            // looking.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}
#endif

std::string modulePath() {
#ifdef _WIN32
    return executableDir() + "\\Tarvello5.clap";
#else
    return executableDir() + "/Tarvello5.clap";
#endif
}

// Looks up clap_entry right after loading. It throws if either the load or the lookup fails, and
// on success it calls init with the module path before anything else uses the entry.
Module::Module(const std::string& path) {
#ifdef _WIN32
    HMODULE h = LoadLibraryA(path.c_str());
    handle_ = reinterpret_cast<void*>(h);
    if (h) entry_ = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(h, "clap_entry"));
#else
    // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here rather than in
    // the middle of a test. RTLD_LOCAL keeps the module's symbols out of the global namespace.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
#endif
    if (!entry_) throw std::runtime_error("cannot load " + path);
    entry_->init(path.c_str());
}

Module::~Module() {
    // deinit must run before the library is unloaded, because the entry's code lives inside it.
    if (entry_) entry_->deinit();
#ifdef _WIN32
    if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    if (handle_) dlclose(handle_);
#endif
}

const clap_plugin_factory_t* Module::factory() const {
    return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

Module& builtModule() {
    // Function-local static: the first call loads the module, which then stays loaded for the rest
    // of the process. If that first load throws, a later call tries again.
    static Module module(modulePath());
    return module;
}

namespace {
TestHost* hostOf(const clap_host_t* h) { return static_cast<TestHost*>(h->host_data); }

// Hands out this host's params and state tables, or nothing at all when the host was built without
// extensions. This lets a test see how the plug-in behaves when the host offers none.
const void* CLAP_ABI hostGetExtension(const clap_host_t* h, const char* id) {
    TestHost* self = hostOf(h);
    if (!self->offerExtensions) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &self->state;
    return nullptr;
}
void CLAP_ABI hostNoop(const clap_host_t*) {}
// Counts every rescan but keeps only the flags of the latest one.
void CLAP_ABI hostRescan(const clap_host_t* h, clap_param_rescan_flags flags) {
    hostOf(h)->rescans++;
    hostOf(h)->lastRescanFlags = flags;
}
void CLAP_ABI hostClear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
void CLAP_ABI hostRequestFlush(const clap_host_t* h) { hostOf(h)->flushRequests++; }
void CLAP_ABI hostMarkDirty(const clap_host_t* h) { hostOf(h)->dirtyNotices++; }
void CLAP_ABI hostRequestCallback(const clap_host_t* h) { hostOf(h)->callbackRequests++; }
} // namespace

TestHost::TestHost(bool withExtensions) : offerExtensions(withExtensions) {
    host.clap_version = CLAP_VERSION_INIT;
    // Every callback reads host_data back through hostOf, so a TestHost must outlive any plug-in
    // created with it.
    host.host_data = this;
    host.name = "trvl-test";
    host.vendor = "Velmora";
    host.url = "";
    host.version = "1";
    host.get_extension = hostGetExtension;
    host.request_restart = hostNoop;
    host.request_process = hostNoop;
    host.request_callback = hostRequestCallback;
    params.rescan = hostRescan;
    params.clear = hostClear;
    params.request_flush = hostRequestFlush;
    state.mark_dirty = hostMarkDirty;
}

InputEvents::InputEvents() {
    list_.ctx = this;
    list_.size = size;
    list_.get = at;
}
uint32_t CLAP_ABI InputEvents::size(const clap_input_events_t* list) {
    return static_cast<uint32_t>(static_cast<const InputEvents*>(list->ctx)->events_.size());
}
const clap_event_header_t* CLAP_ABI InputEvents::at(const clap_input_events_t* list, uint32_t index) {
    const auto& evs = static_cast<const InputEvents*>(list->ctx)->events_;
    // An index at or past the list's end gives null instead of reading out of range.
    return index < evs.size() ? reinterpret_cast<const clap_event_header_t*>(evs[index].data()) : nullptr;
}

OutputEvents::OutputEvents() {
    list_.ctx = this;
    list_.try_push = push;
}
bool CLAP_ABI OutputEvents::push(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto* self = static_cast<OutputEvents*>(list->ctx);
    const auto* bytes = reinterpret_cast<const uint8_t*>(event);
    // Copies exactly header.size bytes, so an event of any type is stored whole. Every push is
    // accepted.
    self->events_.emplace_back(bytes, bytes + event->size);
    return true;
}

clap_event_note_t noteEvent(uint16_t type, int16_t key, double velocity) {
    clap_event_note_t ev{};
    // Header fields in order: size of the whole event, time 0 (the start of the block), event
    // space, type, and flags 0.
    ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    ev.note_id = -1;
    ev.port_index = 0;
    ev.channel = 0;
    ev.key = key;
    ev.velocity = velocity;
    return ev;
}

clap_event_param_value_t paramEvent(clap_id id, double value, uint16_t space) {
    clap_event_param_value_t ev{};
    ev.header = {sizeof ev, 0, space, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = id;
    ev.note_id = -1;
    // -1 for port, channel and key, as for note_id, is CLAP's wildcard, so the value is not bound
    // to any single note.
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    return ev;
}

clap_event_midi_t midiEvent(uint8_t status, uint8_t data1, uint8_t data2) {
    clap_event_midi_t ev{};
    ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    ev.data[0] = status;
    ev.data[1] = data1;
    ev.data[2] = data2;
    return ev;
}

PluginHarness::PluginHarness(TestHost& host, bool initialise) {
    const clap_plugin_factory_t* f = builtModule().factory();
    // Always instantiates the factory's first descriptor. With initialise set to false, the
    // plug-in is left without init so a test can call into it first.
    plugin_ = f->create_plugin(f, &host.host, f->get_plugin_descriptor(f, 0)->id);
    if (!plugin_) throw std::runtime_error("create_plugin failed");
    if (initialise) plugin_->init(plugin_);
}

PluginHarness::~PluginHarness() {
    if (plugin_) plugin_->destroy(plugin_);
}

bool PluginHarness::activate(double rate, uint32_t maxFrames) {
    // Each buffer is zeroed and holds four times maxFrames samples. The plug-in is told that
    // blocks run from 1 frame up to maxFrames.
    inLeft.assign(maxFrames * 4, 0.0f);
    inRight.assign(maxFrames * 4, 0.0f);
    outLeft.assign(maxFrames * 4, 0.0f);
    outRight.assign(maxFrames * 4, 0.0f);
    return plugin_->activate(plugin_, rate, 1, maxFrames);
}

// Connects the harness's buffers as one stereo input port and one stereo output port. frames must
// not exceed the buffer length set by activate. When a test passes no list, an empty input list
// and a discarding output sink take its place, and both live only for this call.
clap_process_status PluginHarness::process(uint32_t frames, const InputEvents* in, OutputEvents* out,
                                           const clap_event_transport_t* transport) {
    float* inCh[2] = {inLeft.data(), inRight.data()};
    float* outCh[2] = {outLeft.data(), outRight.data()};
    clap_audio_buffer_t inBuf{inCh, nullptr, 2, 0, 0};
    clap_audio_buffer_t outBuf{outCh, nullptr, 2, 0, ~0ull};
    clap_process_t p{};
    // -1 tells the plug-in that no steady sample counter is available.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = &inBuf;
    p.audio_outputs = &outBuf;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    InputEvents empty;
    OutputEvents sink;
    p.in_events = in ? in->get() : empty.get();
    p.out_events = out ? out->get() : sink.get();
    return plugin_->process(plugin_, &p);
}

} // namespace trvl::test
