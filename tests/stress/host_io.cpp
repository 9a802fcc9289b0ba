/*
 * Gives the stress host its side of the CLAP boundary. Module opens the shared library, finds
 * clap_entry and brackets the library's life with init and deinit. Host fills a clap_host_t whose
 * host_data points back at itself, so each static callback finds its Host again and bumps an
 * atomic counter. InputEvents packs copied events into one fixed byte array and answers the
 * plug-in's index lookups, and OutputEvents copies pushed events into a fixed array while tracking
 * their order and type. The stream structs adapt byte vectors to CLAP streams, and the last three
 * functions build core-space events.
 */
#include "tests/stress/host_io.h"

#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <climits>
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace trvl::stress {

// ---- module ----

Module::Module(const std::string& path) {
#ifdef _WIN32
    HMODULE h = LoadLibraryA(path.c_str());
    handle_ = reinterpret_cast<void*>(h);
    // entry_ is only looked up when the load worked; otherwise it stays null and the check below
    // throws.
    if (h) entry_ = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(h, "clap_entry"));
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
#endif
    // One check covers three failures: the library did not load, it has no clap_entry symbol, or
    // init returned false.
    if (!entry_ || !entry_->init(path.c_str())) throw std::runtime_error("cannot load " + path);
}

Module::~Module() {
    // deinit runs before the library is unloaded, since the entry's code lives inside it.
    if (entry_) entry_->deinit();
#ifdef _WIN32
    if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    if (handle_) dlclose(handle_);
#endif
}

const clap_plugin_factory_t* Module::factory() const {
    // Needs entry_ to be non-null, which the constructor guarantees for any Module that exists;
    // the result may be null if the plug-in offers no such factory.
    return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

std::string defaultModulePath() {
#ifdef _WIN32
    char buf[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string p(buf, n);
    return p.substr(0, p.find_last_of("\\/")) + "\\Tarvello5.clap";
#else
    char buf[PATH_MAX];
    // readlink writes no terminator, so only n bytes are used; on failure n is -1, p is empty and
    // the result is the file name directly under the root directory.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.find_last_of('/')) + "/Tarvello5.clap";
#endif
}

// ---- host ----

namespace {

Host* hostOf(const clap_host_t* h) { return static_cast<Host*>(h->host_data); }

// Returns the addresses of the Host's own extension members, so they stay valid as long as the
// Host does; a null or unknown id gives null.
const void* CLAP_ABI getExtension(const clap_host_t* h, const char* id) {
    Host* self = hostOf(h);
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &self->state;
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &self->threadCheck;
    if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &self->log;
    return nullptr;
}

void CLAP_ABI noop(const clap_host_t*) {}

} // namespace

// mainThread is the thread that constructs the Host; audioThread starts as the id of no thread, so
// is_audio_thread answers false until an id is stored.
Host::Host() : mainThread(std::this_thread::get_id()) {
    host.clap_version = CLAP_VERSION_INIT;
    host.host_data = this;
    host.name = "trvl-stress";
    host.vendor = "Velmora";
    host.url = "";
    host.version = "1";
    host.get_extension = getExtension;
    host.request_restart = noop;
    host.request_process = noop;
    host.request_callback = noop;
    params.rescan = [](const clap_host_t* h, clap_param_rescan_flags) { hostOf(h)->rescans++; };
    params.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params.request_flush = [](const clap_host_t* h) { hostOf(h)->flushRequests++; };
    state.mark_dirty = [](const clap_host_t* h) { hostOf(h)->dirtyNotices++; };
    threadCheck.is_main_thread = [](const clap_host_t* h) {
        return std::this_thread::get_id() == hostOf(h)->mainThread;
    };
    threadCheck.is_audio_thread = [](const clap_host_t* h) {
        return std::this_thread::get_id() == hostOf(h)->audioThread.load();
    };
    // The plug-in has no business logging; counting is all the host does.
    log.log = [](const clap_host_t* h, clap_log_severity, const char*) { hostOf(h)->logs++; };
}

// ---- events ----

InputEvents::InputEvents() {
    // The callbacks reach the object only through ctx, so the list is usable only while the object
    // stays at this address.
    list_.ctx = this;
    list_.size = sizeOf;
    list_.get = at;
}

bool InputEvents::add(const void* event, uint32_t size) {
    // Rounds each slot up to a multiple of 8 so every event starts 8-aligned in bytes_: a 60-byte
    // event takes 64, a 56-byte one takes 56.
    const uint32_t padded = (size + 7u) & ~7u;
    // Either limit refuses the event with nothing changed; only size bytes are copied, so the
    // padding keeps whatever it held.
    if (count_ == kMaxEvents || used_ + padded > sizeof bytes_) return false;
    std::memcpy(bytes_ + used_, event, size);
    offsets_[count_++] = used_;
    used_ += padded;
    return true;
}

uint32_t CLAP_ABI InputEvents::sizeOf(const clap_input_events_t* list) {
    return static_cast<const InputEvents*>(list->ctx)->count_;
}

const clap_event_header_t* CLAP_ABI InputEvents::at(const clap_input_events_t* list, uint32_t index) {
    const auto* self = static_cast<const InputEvents*>(list->ctx);
    // An out-of-range index gives null instead of reading past the list.
    if (index >= self->count_) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(self->bytes_ + self->offsets_[index]);
}

OutputEvents::OutputEvents() {
    list_.ctx = this;
    list_.try_push = push;
}

bool CLAP_ABI OutputEvents::push(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto* self = static_cast<OutputEvents*>(list->ctx);
    // A null event or a full array is refused with false; every other event is stored, even one
    // that clears wellFormed_.
    if (!event || self->count_ == kMaxEvents) return false;
    const bool known = event->type == CLAP_EVENT_PARAM_VALUE ||
                       event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                       event->type == CLAP_EVENT_PARAM_GESTURE_END;
    if (!known || event->size < sizeof(clap_event_header_t) || event->size > sizeof(clap_event_param_value_t))
        self->wellFormed_ = false;
    // Equal times are allowed; only a time earlier than the last stored event counts as out of
    // order.
    if (self->count_ > 0 && event->time < self->events_[self->count_ - 1].header.time)
        self->wellFormed_ = false;
    clap_event_param_value_t copy{};
    // Copies no more than the event's stated size and no more than the slot, leaving the rest
    // zero: a smaller gesture event keeps zeros where the param value fields would be.
    std::memcpy(&copy, event, std::min<size_t>(event->size, sizeof copy));
    self->events_[self->count_++] = copy;
    return true;
}

// ---- streams ----

ReadStream::ReadStream(const std::vector<uint8_t>& b) : bytes(&b) {
    clap.ctx = this;
    clap.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto* self = static_cast<ReadStream*>(s->ctx);
        // Gives at most what is left: with 10 bytes and at == 8, a request for 4 returns 2, and
        // every later read returns 0, the end of the stream.
        const size_t n = std::min<size_t>(static_cast<size_t>(size), self->bytes->size() - self->at);
        if (n) std::memcpy(buffer, self->bytes->data() + self->at, n);
        self->at += n;
        return static_cast<int64_t>(n);
    };
}

WriteStream::WriteStream() {
    clap.ctx = this;
    clap.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
        auto* self = static_cast<WriteStream*>(s->ctx);
        const auto* p = static_cast<const uint8_t*>(buffer);
        // Appends the whole buffer and always reports the full size as written.
        self->bytes.insert(self->bytes.end(), p, p + size);
        return static_cast<int64_t>(size);
    };
}

clap_event_param_value_t paramEvent(uint32_t time, clap_id id, double value) {
    clap_event_param_value_t ev{};
    ev.header = {sizeof ev, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = id;
    // -1 marks each note-address field as a wildcard, the CLAP convention for a value not tied to
    // one note.
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    return ev;
}

clap_event_note_t noteEvent(uint32_t time, uint16_t type, int16_t key, double velocity) {
    clap_event_note_t ev{};
    ev.header = {sizeof ev, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    ev.note_id = -1;
    // Port and channel are 0 here, not wildcards; the caller picks the note event type.
    ev.port_index = 0;
    ev.channel = 0;
    ev.key = key;
    ev.velocity = velocity;
    return ev;
}

clap_event_midi_t midiEvent(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    clap_event_midi_t ev{};
    ev.header = {sizeof ev, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    ev.data[0] = status;
    ev.data[1] = data1;
    ev.data[2] = data2;
    return ev;
}

} // namespace trvl::stress
