/*
 * Drives one CLAP plug-in instance. The constructor checks the factory index, descriptor and
 * function table, creates and inits the plug-in, and caches the extensions whose needed functions
 * are all present; a partial extension counts as absent. active_ and processing_ make repeated
 * lifecycle calls no-ops and let the destructor undo only what was done. Calls the plug-in treats
 * as audio-thread calls run inside the host record's AudioThreadScope. State moves through
 * in-memory streams of at most 4096 bytes per call, and serviceHostRequests answers the flags the
 * host record collected.
 */
#include "tools/tarvello5/hosted_plugin.h"

#include "tools/tarvello5/tool_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trvl::tool {

namespace {

// The plug-in sees short reads and writes, as it would from a DAW's streams.
constexpr uint64_t kStreamStep = 4096;

// Borrows the byte vector, which must outlive the load call. position only moves forward.
struct ReadStream {
    clap_istream_t clap{};
    const std::vector<uint8_t>* bytes = nullptr;
    size_t position = 0;

    static int64_t CLAP_ABI read(const clap_istream_t* stream, void* buffer, uint64_t size) {
        auto* self = static_cast<ReadStream*>(stream->ctx);
        const size_t n = static_cast<size_t>(
            std::min<uint64_t>({size, kStreamStep, self->bytes->size() - self->position}));
        if (n > 0) std::memcpy(buffer, self->bytes->data() + self->position, n);
        self->position += n;
        return static_cast<int64_t>(n);
    }
};

struct WriteStream {
    clap_ostream_t clap{};
    std::vector<uint8_t> bytes;

    static int64_t CLAP_ABI write(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
        auto* self = static_cast<WriteStream*>(stream->ctx);
        // Takes at most 4096 bytes per call and returns how many it took, so the plug-in must
        // loop. A 6000-byte write is taken as 4096, then 1904.
        const size_t n = static_cast<size_t>(std::min(size, kStreamStep));
        const auto* data = static_cast<const uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), data, data + n);
        return static_cast<int64_t>(n);
    }
};

} // namespace

HostedPlugin::HostedPlugin(const ClapModule& module, HostRecord& host, uint32_t index) : host_(host) {
    const clap_plugin_factory_t& factory = module.pluginFactory();
    const uint32_t count = factory.get_plugin_count(&factory);
    if (index >= count)
        throw failure("the factory has " + std::to_string(count) + " plug-ins; there is no index " +
                      std::to_string(index));
    descriptor_ = factory.get_plugin_descriptor(&factory, index);
    if (descriptor_ == nullptr)
        throw failure("get_plugin_descriptor(" + std::to_string(index) + ") returned null");
    if (descriptor_->id == nullptr) throw failure("the plug-in descriptor has no id");
    // Checked before create_plugin, so a plug-in of an incompatible CLAP version is never
    // instantiated.
    if (!clap_version_is_compatible(descriptor_->clap_version))
        throw failure("the plug-in speaks CLAP " + versionText(descriptor_->clap_version) + ", not 1.x");

    plugin_ = factory.create_plugin(&factory, host_.clap(), descriptor_->id);
    if (plugin_ == nullptr)
        throw failure(std::string("create_plugin(\"") + descriptor_->id + "\") returned null");
    const clap_plugin_t& p = *plugin_;
    // Every function the class calls later is checked here once, so the other methods call through
    // plugin_ without null checks.
    if (p.init == nullptr || p.destroy == nullptr || p.activate == nullptr || p.deactivate == nullptr ||
        p.start_processing == nullptr || p.stop_processing == nullptr || p.reset == nullptr ||
        p.process == nullptr || p.get_extension == nullptr || p.on_main_thread == nullptr) {
        // The instance already exists, and the destructor does not run when the constructor
        // throws, so it is destroyed here before throwing.
        if (p.destroy != nullptr) p.destroy(plugin_);
        throw failure("the clap_plugin record lacks one of its functions");
    }
    if (!p.init(plugin_)) {
        p.destroy(plugin_);
        throw failure("clap_plugin.init returned false");
    }

    params_ = static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
    // An extension missing any function used later is set to null, so each user needs only a null
    // check.
    if (params_ != nullptr &&
        (params_->count == nullptr || params_->get_info == nullptr || params_->get_value == nullptr ||
         params_->value_to_text == nullptr || params_->text_to_value == nullptr || params_->flush == nullptr))
        params_ = nullptr;
    state_ = static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
    if (state_ != nullptr && (state_->save == nullptr || state_->load == nullptr)) state_ = nullptr;
    audioPorts_ = static_cast<const clap_plugin_audio_ports_t*>(extension(CLAP_EXT_AUDIO_PORTS));
    if (audioPorts_ != nullptr && (audioPorts_->count == nullptr || audioPorts_->get == nullptr))
        audioPorts_ = nullptr;
    notePorts_ = static_cast<const clap_plugin_note_ports_t*>(extension(CLAP_EXT_NOTE_PORTS));
    if (notePorts_ != nullptr && (notePorts_->count == nullptr || notePorts_->get == nullptr))
        notePorts_ = nullptr;
    // init may already have asked for a main-thread callback or a flush.
    serviceHostRequests();
}

// Walks back only the states that were reached, stopping before deactivating, and destroys last.
HostedPlugin::~HostedPlugin() {
    if (processing_) stopProcessing();
    if (active_) deactivate();
    plugin_->destroy(plugin_);
}

std::vector<clap_audio_port_info_t> HostedPlugin::audioPorts(bool input) const {
    std::vector<clap_audio_port_info_t> ports;
    if (audioPorts_ == nullptr) return ports;
    // The plug-in is asked for the count of each direction separately.
    const uint32_t count = audioPorts_->count(plugin_, input);
    for (uint32_t i = 0; i < count; ++i) {
        clap_audio_port_info_t info{};
        if (!audioPorts_->get(plugin_, i, input, &info))
            throw failure(std::string("audio-ports get(") + std::to_string(i) +
                          (input ? ", input" : ", output") + ") returned false");
        // Forces a terminator, so a plug-in that filled the whole name field cannot make later
        // string reads run past it.
        info.name[CLAP_NAME_SIZE - 1] = '\0';
        ports.push_back(info);
    }
    return ports;
}

std::vector<clap_note_port_info_t> HostedPlugin::notePorts(bool input) const {
    std::vector<clap_note_port_info_t> ports;
    if (notePorts_ == nullptr) return ports;
    const uint32_t count = notePorts_->count(plugin_, input);
    for (uint32_t i = 0; i < count; ++i) {
        clap_note_port_info_t info{};
        if (!notePorts_->get(plugin_, i, input, &info))
            throw failure(std::string("note-ports get(") + std::to_string(i) +
                          (input ? ", input" : ", output") + ") returned false");
        info.name[CLAP_NAME_SIZE - 1] = '\0';
        ports.push_back(info);
    }
    return ports;
}

std::vector<clap_param_info_t> HostedPlugin::paramInfos() const {
    std::vector<clap_param_info_t> infos;
    if (params_ == nullptr) return infos;
    const uint32_t count = params_->count(plugin_);
    infos.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        if (!params_->get_info(plugin_, i, &info))
            throw failure("params get_info(" + std::to_string(i) + ") returned false");
        info.name[CLAP_NAME_SIZE - 1] = '\0';
        info.module[CLAP_PATH_SIZE - 1] = '\0';
        infos.push_back(info);
    }
    return infos;
}

std::optional<std::string> HostedPlugin::valueText(clap_id id, double value) const {
    if (params_ == nullptr) return std::nullopt;
    // The buffer is zeroed before the call, and its last byte is forced to zero after it, for the
    // same reason as the names above.
    char buffer[256] = {};
    if (!params_->value_to_text(plugin_, id, value, buffer, sizeof(buffer))) return std::nullopt;
    buffer[sizeof(buffer) - 1] = '\0';
    return std::string(buffer);
}

std::optional<uint32_t> HostedPlugin::latency() const {
    // Looked up on every call rather than cached. A missing extension, or one without get, gives
    // nullopt.
    const auto* ext = static_cast<const clap_plugin_latency_t*>(extension(CLAP_EXT_LATENCY));
    if (ext == nullptr || ext->get == nullptr) return std::nullopt;
    return ext->get(plugin_);
}

std::optional<uint32_t> HostedPlugin::tail() const {
    const auto* ext = static_cast<const clap_plugin_tail_t*>(extension(CLAP_EXT_TAIL));
    if (ext == nullptr || ext->get == nullptr) return std::nullopt;
    return ext->get(plugin_);
}

std::vector<uint8_t> HostedPlugin::saveState() const {
    if (state_ == nullptr) throw failure("the plug-in has no \"clap.state\" extension");
    // ctx points at this local object, which must stay in place while save runs; the bytes are
    // moved out once save returns.
    WriteStream stream;
    stream.clap.ctx = &stream;
    stream.clap.write = &WriteStream::write;
    if (!state_->save(plugin_, &stream.clap)) throw failure("the plug-in's state save returned false");
    return std::move(stream.bytes);
}

bool HostedPlugin::loadState(const std::vector<uint8_t>& bytes) {
    if (state_ == nullptr) throw failure("the plug-in has no \"clap.state\" extension");
    ReadStream stream;
    stream.clap.ctx = &stream;
    stream.clap.read = &ReadStream::read;
    stream.bytes = &bytes;
    // The plug-in's false is returned, not thrown as in saveState, and pending requests are still
    // serviced.
    const bool loaded = state_->load(plugin_, &stream.clap);
    // A load asks for a parameter rescan and perhaps a flush; answer them now.
    serviceHostRequests();
    return loaded;
}

// Does nothing when already active, even if the settings differ. The settings are kept so a
// restart in serviceHostRequests can reuse them.
void HostedPlugin::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
    if (active_) return;
    if (!plugin_->activate(plugin_, sampleRate, minFrames, maxFrames))
        throw failure("clap_plugin.activate(" + std::to_string(std::lround(sampleRate)) + " Hz, " +
                      std::to_string(minFrames) + ".." + std::to_string(maxFrames) +
                      " frames) returned false");
    active_ = true;
    sampleRate_ = sampleRate;
    minFrames_ = minFrames;
    maxFrames_ = maxFrames;
}

void HostedPlugin::deactivate() {
    if (!active_) return;
    // A plug-in that is still processing is stopped before it is deactivated.
    if (processing_) stopProcessing();
    plugin_->deactivate(plugin_);
    active_ = false;
}

void HostedPlugin::startProcessing() {
    if (processing_) return;
    if (!active_) throw failure("start_processing needs an active plug-in");
    // Made inside the AudioThreadScope, like every audio-thread call of this class.
    HostRecord::AudioThreadScope audio(host_);
    if (!plugin_->start_processing(plugin_)) throw failure("clap_plugin.start_processing returned false");
    processing_ = true;
}

void HostedPlugin::stopProcessing() {
    if (!processing_) return;
    HostRecord::AudioThreadScope audio(host_);
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

// Checks no state; the caller must have started processing.
clap_process_status HostedPlugin::process(const clap_process_t& process) {
    HostRecord::AudioThreadScope audio(host_);
    return plugin_->process(plugin_, &process);
}

void HostedPlugin::reset() {
    // A reset of an inactive plug-in is silently skipped.
    if (!active_) return;
    HostRecord::AudioThreadScope audio(host_);
    plugin_->reset(plugin_);
}

void HostedPlugin::serviceHostRequests() {
    // Each take call clears its flag, so each request is answered once.
    if (host_.takeCallbackRequest()) plugin_->on_main_thread(plugin_);
    // The flush flag is taken first, so a flush skipped for missing params or while processing is
    // dropped, not retried. The input list is empty and the output events are discarded.
    if (host_.takeFlushRequest() && params_ != nullptr && !processing_) {
        InputEventList in;
        OutputEventList out;
        if (active_) {
            HostRecord::AudioThreadScope audio(host_);
            params_->flush(plugin_, in.clap(), out.clap());
        } else {
            params_->flush(plugin_, in.clap(), out.clap());
        }
    }
    // A restart is only carried out on an active plug-in: it is deactivated, then reactivated with
    // the stored settings, and processing resumes if it was on. On an inactive plug-in the request
    // is dropped.
    if (host_.takeRestartRequest() && active_) {
        const bool wasProcessing = processing_;
        deactivate();
        activate(sampleRate_, minFrames_, maxFrames_);
        if (wasProcessing) startProcessing();
    }
    // Rescan flags are taken and ignored, so they do not carry over into the next call.
    host_.takeRescanFlags();
}

} // namespace trvl::tool
