// Shared helpers of the tests: loading the built module as a host does, a recording test
// host, and event queues.
#pragma once

#include "core/plugin/clap_abi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
struct HWND__;
#endif

namespace trvl::test {

// Folder of the running test executable (the module is built beside it).
std::string executableDir();
std::string modulePath();

// dlopen / LoadLibrary of a module and its clap_entry.
class Module {
public:
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const clap_plugin_entry_t* entry() const { return entry_; }
    const clap_plugin_factory_t* factory() const;

private:
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
};

// The built module, loaded once per test process.
Module& builtModule();

// A host that records what the plug-in asks of it.
struct TestHost {
    explicit TestHost(bool withExtensions = true);

    clap_host_t host{};
    clap_host_params_t params{};
    clap_host_state_t state{};
    bool offerExtensions = true;

    int rescans = 0;
    uint32_t lastRescanFlags = 0;
    int flushRequests = 0;
    int dirtyNotices = 0;
    int callbackRequests = 0;
};

// An input event list that owns copies of its events.
class InputEvents {
public:
    InputEvents();
    template <typename T> void add(const T& ev) {
        std::vector<uint8_t> bytes(sizeof ev);
        std::memcpy(bytes.data(), &ev, sizeof ev);
        events_.push_back(std::move(bytes));
    }
    void addRaw(std::vector<uint8_t> bytes) { events_.push_back(std::move(bytes)); }
    void clear() { events_.clear(); }
    const clap_input_events_t* get() const { return &list_; }

private:
    static uint32_t CLAP_ABI size(const clap_input_events_t* list);
    static const clap_event_header_t* CLAP_ABI at(const clap_input_events_t* list, uint32_t index);
    std::vector<std::vector<uint8_t>> events_;
    clap_input_events_t list_{};
};

// An output queue that keeps a byte copy of every event pushed to it.
class OutputEvents {
public:
    OutputEvents();
    const clap_output_events_t* get() const { return &list_; }
    size_t size() const { return events_.size(); }
    const clap_event_header_t* header(size_t i) const {
        return reinterpret_cast<const clap_event_header_t*>(events_[i].data());
    }
    template <typename T> T as(size_t i) const {
        T ev{};
        std::memcpy(&ev, events_[i].data(), std::min(sizeof ev, events_[i].size()));
        return ev;
    }
    void clear() { events_.clear(); }

private:
    static bool CLAP_ABI push(const clap_output_events_t* list, const clap_event_header_t* event);
    std::vector<std::vector<uint8_t>> events_;
    clap_output_events_t list_{};
};

clap_event_note_t noteEvent(uint16_t type, int16_t key, double velocity);
clap_event_param_value_t paramEvent(clap_id id, double value, uint16_t space = 0);
clap_event_midi_t midiEvent(uint8_t status, uint8_t data1, uint8_t data2);

// One plug-in instance created through the built module's factory, with stereo buffers.
class PluginHarness {
public:
    explicit PluginHarness(TestHost& host, bool initialise = true);
    ~PluginHarness();
    PluginHarness(const PluginHarness&) = delete;
    PluginHarness& operator=(const PluginHarness&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    template <typename T> const T* ext(const char* id) const {
        return static_cast<const T*>(plugin_->get_extension(plugin_, id));
    }
    bool activate(double rate = 48000.0, uint32_t maxFrames = 1024);

    // Processes `frames` frames of in (interleaved as two planar vectors) into out.
    clap_process_status process(uint32_t frames, const InputEvents* in = nullptr, OutputEvents* out = nullptr,
                                const clap_event_transport_t* transport = nullptr);

    std::vector<float> inLeft, inRight, outLeft, outRight;

private:
    const clap_plugin_t* plugin_ = nullptr;
};

#ifdef _WIN32
// A visible common file dialog ("#32770") of this process, or null: the tests answer the editor's
// dialogs from another thread as a person would.
HWND__* findFileDialog();
#endif

} // namespace trvl::test
