// The stress host's side of the CLAP boundary: loading the module, the host record, event
// lists and byte streams. Everything the plug-in may call on its audio thread (the output
// queue, the thread check, the log) works on memory reserved up front, so the host itself
// never allocates inside a guarded call.
#pragma once

#include "core/plugin/clap_abi.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace trvl::stress {

// dlopen / LoadLibrary of a module, clap_entry's init and deinit.
class Module {
public:
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    const clap_plugin_factory_t* factory() const;

private:
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
};

std::string defaultModulePath();

// The host record with params, state, thread-check and log. Counts what the plug-in asks for.
struct Host {
    Host();
    clap_host_t host{};
    clap_host_params_t params{};
    clap_host_state_t state{};
    clap_host_thread_check_t threadCheck{};
    clap_host_log_t log{};
    std::thread::id mainThread;
    std::atomic<std::thread::id> audioThread{};
    std::atomic<long> rescans{0}, flushRequests{0}, dirtyNotices{0}, logs{0};
};

// Events in one block of bytes, kept sorted by time by whoever adds them.
class InputEvents {
public:
    InputEvents();
    void clear() {
        used_ = 0;
        count_ = 0;
    }
    // Appends a copy of `size` bytes of `event` (the header's own size field is left as given,
    // so a short or lying size can be tested); false when the list is full.
    bool add(const void* event, uint32_t size);
    template <typename T> bool add(const T& event) { return add(&event, sizeof event); }
    uint32_t size() const { return count_; }
    const clap_input_events_t* get() const { return &list_; }

private:
    static uint32_t CLAP_ABI sizeOf(const clap_input_events_t* list);
    static const clap_event_header_t* CLAP_ABI at(const clap_input_events_t* list, uint32_t index);
    static constexpr uint32_t kMaxEvents = 1024;
    alignas(8) uint8_t bytes_[kMaxEvents * 64];
    uint32_t offsets_[kMaxEvents];
    uint32_t used_ = 0, count_ = 0;
    clap_input_events_t list_{};
};

// Keeps the headers of what the plug-in pushes, up to a fixed count; refuses the rest.
class OutputEvents {
public:
    OutputEvents();
    void clear() { count_ = 0; }
    uint32_t size() const { return count_; }
    const clap_event_param_value_t& at(uint32_t i) const { return events_[i]; }
    const clap_output_events_t* get() const { return &list_; }
    // False once an event arrived out of time order or with a type the plug-in must not send.
    bool wellFormed() const { return wellFormed_; }

private:
    static bool CLAP_ABI push(const clap_output_events_t* list, const clap_event_header_t* event);
    static constexpr uint32_t kMaxEvents = 4096 + 256;
    clap_event_param_value_t events_[kMaxEvents];
    uint32_t count_ = 0;
    bool wellFormed_ = true;
    clap_output_events_t list_{};
};

struct ReadStream {
    explicit ReadStream(const std::vector<uint8_t>& bytes);
    clap_istream_t clap{};
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

struct WriteStream {
    WriteStream();
    clap_ostream_t clap{};
    std::vector<uint8_t> bytes;
};

clap_event_param_value_t paramEvent(uint32_t time, clap_id id, double value);
clap_event_note_t noteEvent(uint32_t time, uint16_t type, int16_t key, double velocity);
clap_event_midi_t midiEvent(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);

} // namespace trvl::stress
