/*
 * Implements the host half of the CLAP interface. EventStore copies events of any size into 64-bit
 * words so each header stays 8-byte aligned, and the input and output lists wrap it in CLAP's C
 * callback tables. HostRecord fills the clap_host_t table and answers the plug-in's calls in
 * several ways: it sets atomic flags the host later takes, logs to stderr, checks threads, and
 * keeps timers and descriptors for an editor loop. Every callback reaches its object through
 * host_data or ctx, which is why none of these objects can be copied.
 */
#include "tools/tarvello5/clap_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#ifndef TRVL_TOOL_VERSION
// Used as the host's version string when the build supplies none.
#define TRVL_TOOL_VERSION "0.0.0"
#endif

namespace trvl::tool {

namespace {

// Larger events than this are not something any CLAP event type needs; refuse them.
constexpr uint32_t kMaxEventSize = 64 * 1024;

} // namespace

// ---- event store ----------------------------------------------------------------------

const clap_event_header_t* EventStore::at(uint32_t index) const {
    // An index out of range gives null. The pointer lives only until the next insert, which may
    // reallocate words_.
    if (index >= offsets_.size()) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(words_.data() + offsets_[index]);
}

void EventStore::insert(uint32_t position, const clap_event_header_t& event) {
    // The size is rounded up to whole words: a 20-byte event takes 3 words (24 bytes), and resize
    // zero-fills the tail.
    const size_t words = (static_cast<size_t>(event.size) + 7) / 8;
    const size_t offset = words_.size();
    words_.resize(offset + words, 0);
    std::memcpy(words_.data() + offset, &event, event.size);
    // The bytes always go at the end of words_; only the offset is placed in list order. A
    // position past the end is clamped, which appends.
    offsets_.insert(offsets_.begin() + std::min<size_t>(position, offsets_.size()), offset);
}

// ---- input events -----------------------------------------------------------------------

InputEventList::InputEventList() {
    // ctx carries this object back into the static callbacks.
    list_.ctx = this;
    list_.size = &InputEventList::sizeCallback;
    list_.get = &InputEventList::getCallback;
}

void InputEventList::push(const clap_event_header_t& event) {
    // The scan steps back from the end only past events strictly later than the new one, so events
    // of equal time keep push order. With times 0, 5, 5, a new 5 goes last and a new 3 goes before
    // both 5s.
    uint32_t position = store_.size();
    while (position > 0 && store_.at(position - 1)->time > event.time) --position;
    store_.insert(position, event);
}

void InputEventList::pushParamValue(uint32_t time, clap_id paramId, double value) {
    clap_event_param_value_t event{};
    event.header.size = sizeof(event);
    event.header.time = time;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_PARAM_VALUE;
    event.header.flags = 0;
    event.param_id = paramId;
    event.cookie = nullptr;
    // -1 in note_id, port_index, channel and key is CLAP's wildcard, so the value applies to the
    // parameter as a whole.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    push(event.header);
}

uint32_t CLAP_ABI InputEventList::sizeCallback(const clap_input_events_t* list) {
    return static_cast<const InputEventList*>(list->ctx)->store_.size();
}

const clap_event_header_t* CLAP_ABI InputEventList::getCallback(const clap_input_events_t* list,
                                                                uint32_t index) {
    return static_cast<const InputEventList*>(list->ctx)->store_.at(index);
}

// ---- output events ----------------------------------------------------------------------

OutputEventList::OutputEventList() {
    list_.ctx = this;
    list_.try_push = &OutputEventList::tryPushCallback;
}

bool CLAP_ABI OutputEventList::tryPushCallback(const clap_output_events_t* list,
                                               const clap_event_header_t* event) {
    if (list == nullptr || event == nullptr) return false;
    // Events smaller than a header or larger than kMaxEventSize are refused before anything is
    // copied.
    if (event->size < sizeof(clap_event_header_t) || event->size > kMaxEventSize) return false;
    auto* self = static_cast<OutputEventList*>(list->ctx);
    // An allocation failure becomes a false return, so no exception crosses the C callback.
    try {
        self->store_.insert(self->store_.size(), *event);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// ---- host record --------------------------------------------------------------------------

HostRecord::HostRecord() : mainThread_(std::this_thread::get_id()) {
    // The constructing thread is recorded as the main thread.
    host_.clap_version = CLAP_VERSION_INIT;
    host_.host_data = this;
    host_.name = kHostName;
    host_.vendor = kHostVendor;
    host_.url = "";
    host_.version = TRVL_TOOL_VERSION;
    host_.get_extension = &HostRecord::getExtension;
    host_.request_restart = &HostRecord::requestRestart;
    host_.request_process = &HostRecord::requestProcess;
    host_.request_callback = &HostRecord::requestCallback;
}

HostRecord& HostRecord::self(const clap_host_t* host) { return *static_cast<HostRecord*>(host->host_data); }

const void* CLAP_ABI HostRecord::getExtension(const clap_host_t* host, const char* id) {
    // These are function-local statics, so one set of tables is shared by every HostRecord, and
    // each callback finds its record through host_data.
    static const clap_host_params_t params = {&HostRecord::paramsRescan, &HostRecord::paramsClear,
                                              &HostRecord::paramsRequestFlush};
    static const clap_host_state_t state = {&HostRecord::stateMarkDirty};
    static const clap_host_log_t logExt = {&HostRecord::log};
    static const clap_host_thread_check_t threadCheck = {&HostRecord::isMainThread,
                                                         &HostRecord::isAudioThread};
    static const clap_host_latency_t latency = {&HostRecord::latencyChanged};
    static const clap_host_tail_t tail = {&HostRecord::tailChanged};
    static const clap_host_timer_support_t timer = {&HostRecord::registerTimer, &HostRecord::unregisterTimer};
    static const clap_host_posix_fd_support_t fd = {&HostRecord::registerFd, &HostRecord::modifyFd,
                                                    &HostRecord::unregisterFd};
    if (id == nullptr) return nullptr;
    // Timer and descriptor support is decided when the plug-in asks. A plug-in that asks before
    // offerGuiSupport(true) gets null.
    if (host != nullptr && self(host).guiSupport_) {
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timer;
        if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &fd;
    }
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
    if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &logExt;
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &threadCheck;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latency;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &tail;
    return nullptr;
}

void CLAP_ABI HostRecord::requestRestart(const clap_host_t* host) {
    // The flag stays set until takeRestartRequest clears it; repeated requests before that
    // collapse into one.
    self(host).restartRequested_.store(true);
}

// Processing never sleeps here, so there is nothing to wake.
void CLAP_ABI HostRecord::requestProcess(const clap_host_t*) {}

void CLAP_ABI HostRecord::requestCallback(const clap_host_t* host) {
    self(host).callbackRequested_.store(true);
}

void CLAP_ABI HostRecord::paramsRescan(const clap_host_t* host, clap_param_rescan_flags flags) {
    // Flags from several rescans are OR-ed together until takeRescanFlags collects them.
    self(host).rescanFlags_.fetch_or(flags);
}

// The tool keeps no automation or modulation that could refer to a parameter.
void CLAP_ABI HostRecord::paramsClear(const clap_host_t*, clap_id, clap_param_clear_flags) {}

void CLAP_ABI HostRecord::paramsRequestFlush(const clap_host_t* host) {
    self(host).flushRequested_.store(true);
}

// This is a counter rather than a flag, so every mark is counted.
void CLAP_ABI HostRecord::stateMarkDirty(const clap_host_t* host) { self(host).dirtyCount_.fetch_add(1); }

void CLAP_ABI HostRecord::log(const clap_host_t*, clap_log_severity severity, const char* message) {
    static const char* const names[] = {
        "debug", "info", "warning", "error", "fatal", "host misbehaving", "plug-in misbehaving"};
    // Severities outside the table print as "log" instead of indexing past its end, and a null
    // message prints as empty.
    const char* name = severity >= 0 && severity <= CLAP_LOG_PLUGIN_MISBEHAVING ? names[severity] : "log";
    std::fprintf(stderr, "tarvello5: plug-in %s: %s\n", name, message != nullptr ? message : "");
}

bool CLAP_ABI HostRecord::isMainThread(const clap_host_t* host) {
    return std::this_thread::get_id() == self(host).mainThread_;
}

bool CLAP_ABI HostRecord::isAudioThread(const clap_host_t* host) {
    const HostRecord& record = self(host);
    const std::thread::id me = std::this_thread::get_id();
    // The registered audio thread counts, and so does the main thread while an AudioThreadScope is
    // alive.
    if (me == record.audioThread_.load()) return true;
    return me == record.mainThread_ && record.inAudioCall_.load();
}

// Timers and descriptors belong to the main thread, where the host's loop runs.
bool CLAP_ABI HostRecord::registerTimer(const clap_host_t* host, uint32_t periodMs, clap_id* timerId) {
    HostRecord& record = self(host);
    // The call is refused off the main thread or when there is nowhere to write the id.
    if (timerId == nullptr || !isMainThread(host)) return false;
    // A period of 0 is raised to 1 ms. Ids count up from 1 and are not reused, and the first
    // firing is due one period from now.
    const auto period = std::chrono::milliseconds(std::max<uint32_t>(periodMs, 1));
    *timerId = record.nextTimerId_++;
    record.timers_.push_back({*timerId, period, std::chrono::steady_clock::now() + period});
    return true;
}

bool CLAP_ABI HostRecord::unregisterTimer(const clap_host_t* host, clap_id timerId) {
    HostRecord& record = self(host);
    if (!isMainThread(host)) return false;
    const auto it = std::find_if(record.timers_.begin(), record.timers_.end(),
                                 [&](const Timer& t) { return t.id == timerId; });
    if (it == record.timers_.end()) return false;
    record.timers_.erase(it);
    return true;
}

bool CLAP_ABI HostRecord::registerFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
    HostRecord& record = self(host);
    // Negative descriptors are refused, and so are descriptors already watched.
    if (fd < 0 || !isMainThread(host)) return false;
    for (const WatchedFd& w : record.fds_)
        if (w.fd == fd) return false;
    record.fds_.push_back({fd, flags});
    return true;
}

bool CLAP_ABI HostRecord::modifyFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
    // Only the flags of a descriptor already registered change; an unknown descriptor gives false.
    for (WatchedFd& w : self(host).fds_)
        if (w.fd == fd) {
            w.flags = flags;
            return true;
        }
    return false;
}

bool CLAP_ABI HostRecord::unregisterFd(const clap_host_t* host, int fd) {
    HostRecord& record = self(host);
    const auto it =
        std::find_if(record.fds_.begin(), record.fds_.end(), [&](const WatchedFd& w) { return w.fd == fd; });
    // Unregistering a descriptor that is not watched gives false and changes nothing.
    if (it == record.fds_.end()) return false;
    record.fds_.erase(it);
    return true;
}

// Latency and tail are read again before each run; a change needs no further action here.
void CLAP_ABI HostRecord::latencyChanged(const clap_host_t*) {}
void CLAP_ABI HostRecord::tailChanged(const clap_host_t*) {}

} // namespace trvl::tool
