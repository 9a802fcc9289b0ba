// The host side of the CLAP conversation: the host record with the extensions this tool
// offers, and the input and output event queues handed to process and flush.
#pragma once

#include "core/plugin/clap_abi.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace trvl::tool {

inline constexpr const char* kHostName = "tarvello5";
inline constexpr const char* kHostVendor = "Velmora";

// Events of any size, stored back to back on 8-byte boundaries.
class EventStore {
public:
    void clear() {
        words_.clear();
        offsets_.clear();
    }
    uint32_t size() const { return static_cast<uint32_t>(offsets_.size()); }
    const clap_event_header_t* at(uint32_t index) const;
    // Copies the event (header.size bytes) and inserts it at the given position.
    void insert(uint32_t position, const clap_event_header_t& event);

private:
    std::vector<uint64_t> words_;
    std::vector<size_t> offsets_; // in words, in list order
};

// What the host sends: kept sorted by time, events of equal time in the order pushed.
class InputEventList {
public:
    InputEventList();
    InputEventList(const InputEventList&) = delete;
    InputEventList& operator=(const InputEventList&) = delete;

    void clear() { store_.clear(); }
    void push(const clap_event_header_t& event);
    void pushParamValue(uint32_t time, clap_id paramId, double value);
    uint32_t size() const { return store_.size(); }
    const clap_input_events_t* clap() const { return &list_; }

private:
    static uint32_t CLAP_ABI sizeCallback(const clap_input_events_t* list);
    static const clap_event_header_t* CLAP_ABI getCallback(const clap_input_events_t* list, uint32_t index);

    EventStore store_;
    clap_input_events_t list_{};
};

// What the plug-in sends back.
class OutputEventList {
public:
    OutputEventList();
    OutputEventList(const OutputEventList&) = delete;
    OutputEventList& operator=(const OutputEventList&) = delete;

    void clear() { store_.clear(); }
    uint32_t size() const { return store_.size(); }
    const clap_event_header_t* at(uint32_t index) const { return store_.at(index); }
    const clap_output_events_t* clap() const { return &list_; }

private:
    static bool CLAP_ABI tryPushCallback(const clap_output_events_t* list, const clap_event_header_t* event);

    EventStore store_;
    clap_output_events_t list_{};
};

// The clap_host record. The thread that creates it is the main thread; the audio thread is
// the same thread while it is inside an audio-thread call (see AudioThreadScope).
class HostRecord {
public:
    HostRecord();
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;

    const clap_host_t* clap() const { return &host_; }

    // Requests the plug-in has made since the last take, each taken once.
    bool takeRestartRequest() { return restartRequested_.exchange(false); }
    bool takeCallbackRequest() { return callbackRequested_.exchange(false); }
    bool takeFlushRequest() { return flushRequested_.exchange(false); }
    uint32_t takeRescanFlags() { return rescanFlags_.exchange(0); }
    uint32_t dirtyCount() const { return dirtyCount_.load(); }

    // The editor's needs: timers and file descriptors the host's loop watches for the plug-in.
    // Offered only after offerGuiSupport, as a DAW with an editor loop would.
    struct Timer {
        clap_id id;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };
    struct WatchedFd {
        int fd;
        clap_posix_fd_flags_t flags;
    };
    void offerGuiSupport(bool on) { guiSupport_ = on; }
    std::vector<Timer>& timers() { return timers_; }
    const std::vector<WatchedFd>& fds() const { return fds_; }

    // A thread of the host's own that runs process (the gui command's audio thread).
    void setAudioThread(std::thread::id id) { audioThread_.store(id); }

    // Marks the calling (main) thread as the audio thread for the scope's lifetime.
    class AudioThreadScope {
    public:
        explicit AudioThreadScope(HostRecord& host) : host_(host) { host_.inAudioCall_.store(true); }
        ~AudioThreadScope() { host_.inAudioCall_.store(false); }
        AudioThreadScope(const AudioThreadScope&) = delete;
        AudioThreadScope& operator=(const AudioThreadScope&) = delete;

    private:
        HostRecord& host_;
    };

private:
    static HostRecord& self(const clap_host_t* host);
    static const void* CLAP_ABI getExtension(const clap_host_t* host, const char* id);
    static void CLAP_ABI requestRestart(const clap_host_t* host);
    static void CLAP_ABI requestProcess(const clap_host_t* host);
    static void CLAP_ABI requestCallback(const clap_host_t* host);
    static void CLAP_ABI paramsRescan(const clap_host_t* host, clap_param_rescan_flags flags);
    static void CLAP_ABI paramsClear(const clap_host_t* host, clap_id id, clap_param_clear_flags flags);
    static void CLAP_ABI paramsRequestFlush(const clap_host_t* host);
    static void CLAP_ABI stateMarkDirty(const clap_host_t* host);
    static void CLAP_ABI log(const clap_host_t* host, clap_log_severity severity, const char* message);
    static bool CLAP_ABI isMainThread(const clap_host_t* host);
    static bool CLAP_ABI isAudioThread(const clap_host_t* host);
    static void CLAP_ABI latencyChanged(const clap_host_t* host);
    static void CLAP_ABI tailChanged(const clap_host_t* host);
    static bool CLAP_ABI registerTimer(const clap_host_t* host, uint32_t periodMs, clap_id* timerId);
    static bool CLAP_ABI unregisterTimer(const clap_host_t* host, clap_id timerId);
    static bool CLAP_ABI registerFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    static bool CLAP_ABI modifyFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    static bool CLAP_ABI unregisterFd(const clap_host_t* host, int fd);

    clap_host_t host_{};
    std::thread::id mainThread_;
    std::atomic<bool> inAudioCall_{false};
    std::atomic<bool> restartRequested_{false};
    std::atomic<bool> callbackRequested_{false};
    std::atomic<bool> flushRequested_{false};
    std::atomic<uint32_t> rescanFlags_{0};
    std::atomic<uint32_t> dirtyCount_{0};
    std::atomic<std::thread::id> audioThread_{};
    bool guiSupport_ = false;
    std::vector<Timer> timers_;
    std::vector<WatchedFd> fds_;
    clap_id nextTimerId_ = 1;
};

} // namespace trvl::tool
