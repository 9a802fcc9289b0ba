/*
 * Wraps a CLAP plug-in core as one VST3 object that serves as both component and edit controller,
 * and acts as the core's CLAP host. The host_ record carries this object in host_data, and every
 * static host callback finds the instance through it. process turns the block's parameter points
 * and notes into an InputEventList, builds the transport and runs the core in chunks of at most
 * maxBlock_ samples, each with its own event slice. The core's output edits become output
 * parameter changes or go through toUi_ to the UI thread. There deliverEdits, driven by ticks_,
 * sends them to the component handler and serves requests the core raised elsewhere (flush,
 * main-thread callback, rescan, dirty) via atomic flags. The expected order is initialize,
 * setupProcessing and setBusArrangements while inactive, setActive(true), setProcessing(true),
 * then process; terminate undoes it all.
 */
#include "modules/vst3/component.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/vst3/plug_view.h"
#include "modules/vst3/text_utf.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace trvl::vst3 {
namespace {

// Events one block can carry into the core; more are dropped (a host sends far fewer).
constexpr uint32_t kMaxBlockEvents = 8192;

// host_data is set to this in the constructor, so every host callback gets back to its instance.
Vst3Plugin* self(const clap_host_t* host) {
    return host ? static_cast<Vst3Plugin*>(host->host_data) : nullptr;
}

// The CLAP state stream over the host's IBStream.
int64_t CLAP_ABI streamWrite(const clap_ostream_t* s, const void* buffer, uint64_t size) {
    auto* stream = static_cast<IBStream*>(s->ctx);
    // IBStream takes an int32 count, so one call moves at most 1 GiB; the bytes actually written
    // are returned, possibly fewer than asked.
    const int32 chunk = static_cast<int32>(std::min<uint64_t>(size, 1u << 30));
    int32 written = 0;
    if (stream->write(const_cast<void*>(buffer), chunk, &written) != kResultOk) return -1;
    return written;
}

int64_t CLAP_ABI streamRead(const clap_istream_t* s, void* buffer, uint64_t size) {
    auto* stream = static_cast<IBStream*>(s->ctx);
    // A failing read that still delivered bytes returns those bytes; only a read with nothing
    // delivered gives -1. A successful read of 0 bytes returns 0, the end of the stream.
    const int32 chunk = static_cast<int32>(std::min<uint64_t>(size, 1u << 30));
    int32 got = 0;
    if (stream->read(buffer, chunk, &got) != kResultOk) return got > 0 ? got : -1;
    return got;
}

// Converts into the 128-unit VST3 string buffer.
void copyName(const std::string& text, String128 out) { utf8ToUtf16(text.data(), text.size(), out, 128); }

} // namespace

// The output event lists carry this object as ctx; outputEvents_ serves process and flushEvents_
// serves flushes made from the UI thread.
Vst3Plugin::Vst3Plugin()
    : core_(coreInfo()), outputEvents_{this, outputTryPush}, flushEvents_{this, flushTryPush} {
    host_ = clap_host_t{};
    host_.clap_version = CLAP_VERSION_INIT;
    host_.host_data = this;
    host_.name = "Tarvello5 VST3";
    host_.vendor = "Velmora";
    // Points into core_.url, so it stays valid as long as this object.
    host_.url = core_.url.c_str();
    host_.version = core_.descriptor && core_.descriptor->version ? core_.descriptor->version : "";
    host_.get_extension = hostGetExtension;
    host_.request_restart = hostRequestRestart;
    host_.request_process = hostRequestProcess;
    host_.request_callback = hostRequestCallback;
    // Three arrays parallel to core_.params, indexed as indexOf returns.
    gestureOpen_.assign(core_.params.size(), 0);
    pendingValue_.assign(core_.params.size(), 0.0);
    pending_.assign(core_.params.size(), 0);
    // Taken again in initialize; hostIsMainThread compares against it.
    mainThread_ = std::this_thread::get_id();
}

Vst3Plugin::~Vst3Plugin() {
    // terminate, then drop the handler references.
    terminate();
    setComponentHandler(nullptr);
}

// ---- IPluginBase ------------------------------------------------------------------------

tresult PLUGIN_API Vst3Plugin::initialize(FUnknown* context) {
    // A second initialize is refused, as is one on a core that failed to load.
    if (plugin_) return kResultFalse;
    if (!core_.ok) return kResultFalse;
    mainThread_ = std::this_thread::get_id();
    // The core is created with our host record; if its init fails it is destroyed and nothing is
    // kept.
    const clap_plugin_t* plugin = core_.factory->create_plugin(core_.factory, &host_, core_.descriptor->id);
    if (!plugin) return kResultFalse;
    if (!plugin->init(plugin)) {
        plugin->destroy(plugin);
        return kResultFalse;
    }
    plugin_ = plugin;
    // Extensions are looked up once. Only params is required; the others are null-checked where
    // used.
    params_ = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    gui_ = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    presets_ = static_cast<const trvl_plugin_factory_presets_t*>(
        plugin->get_extension(plugin, TRVL_EXT_FACTORY_PRESETS));
    // terminate destroys the just-created core and clears the pointers.
    if (!params_) {
        terminate();
        return kResultFalse;
    }
    // Each tick calls deliverEdits.
    ticks_.start(context, [this] { deliverEdits(); });
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::terminate() {
    // Nothing to do without a core, so a second call is harmless.
    if (!plugin_) return kResultOk;
    // Ticks stop first, so deliverEdits cannot run on a core being taken down.
    ticks_.stop();
    if (view_) view_->pluginGone();
    view_ = nullptr;
    // exchange makes sure stop_processing runs once, before deactivate and destroy.
    if (processing_.exchange(false)) plugin_->stop_processing(plugin_);
    if (coreActive_) plugin_->deactivate(plugin_);
    coreActive_ = active_ = false;
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
    params_ = nullptr;
    state_ = nullptr;
    gui_ = nullptr;
    presets_ = nullptr;
    setComponentHandler(nullptr);
    return kResultOk;
}

// ---- IComponent -------------------------------------------------------------------------

tresult PLUGIN_API Vst3Plugin::getControllerClassId(TUID) { return kResultFalse; } // one object is both

tresult PLUGIN_API Vst3Plugin::setIoMode(IoMode) { return kNotImplemented; }

int32 PLUGIN_API Vst3Plugin::getBusCount(MediaType type, BusDirection dir) {
    // One audio bus in and out, one event input, no event output.
    if (type == kAudio) return 1;
    if (type == kEvent && dir == kInput) return 1;
    return 0;
}

tresult PLUGIN_API Vst3Plugin::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    // Only bus 0 exists, and no event output bus.
    if (index != 0 || (type != kAudio && type != kEvent) || (type == kEvent && dir != kInput))
        return kInvalidArgument;
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    // Default names, replaced by the core's port name when it has one.
    std::string name = type == kEvent ? "FX switches" : (dir == kInput ? "Main In" : "Main Out");
    if (plugin_ && type == kAudio) {
        auto* ports = static_cast<const clap_plugin_audio_ports_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
        clap_audio_port_info_t info{};
        if (ports && ports->get(plugin_, 0, dir == kInput, &info))
            name.assign(info.name, strnlen(info.name, sizeof info.name));
    } else if (plugin_) {
        auto* ports = static_cast<const clap_plugin_note_ports_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_NOTE_PORTS));
        clap_note_port_info_t info{};
        if (ports && ports->get(plugin_, 0, true, &info))
            name.assign(info.name, strnlen(info.name, sizeof info.name));
    }
    // Audio channel counts come from setBusArrangements.
    bus.channelCount = type == kEvent ? 16 : (dir == kInput ? inChannels_ : outChannels_);
    copyName(name, bus.name);
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult PLUGIN_API Vst3Plugin::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    if (index != 0) return kInvalidArgument;
    if (type == kAudio) {
        (dir == kInput ? inputActive_ : outputActive_) = state != 0;
        return kResultOk;
    }
    if (type == kEvent && dir == kInput) {
        // process reads notes only while this is set.
        notesActive_ = state != 0;
        return kResultOk;
    }
    return kInvalidArgument;
}

tresult PLUGIN_API Vst3Plugin::setActive(TBool state) {
    if (!plugin_) return kNotInitialized;
    if (state) {
        // Already active: no second activate.
        if (coreActive_) return kResultOk;
        try {
            // Allocated here, off the audio thread, so process never allocates; silence_ gives
            // silent input channels maxBlock_ zeros to read.
            inputEvents_.reserve(kMaxBlockEvents);
            silence_.assign(static_cast<size_t>(maxBlock_), 0.0f);
        } catch (...) {
            return kOutOfMemory;
        }
        // The core is activated for blocks of 1 to maxBlock_ frames at sampleRate_.
        if (!plugin_->activate(plugin_, sampleRate_, 1, static_cast<uint32_t>(maxBlock_)))
            return kResultFalse;
        coreActive_ = active_ = true;
        // No core gesture is open after activation.
        std::fill(gestureOpen_.begin(), gestureOpen_.end(), 0);
        return kResultOk;
    }
    // Processing is stopped before the core is deactivated.
    if (processing_.exchange(false)) plugin_->stop_processing(plugin_);
    if (coreActive_) plugin_->deactivate(plugin_);
    coreActive_ = active_ = false;
    // Hands the UI thread any edits the last blocks queued.
    deliverEdits();
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::setState(IBStream* stream) {
    if (!stream) return kInvalidArgument;
    if (!plugin_ || !state_) return kNotInitialized;
    const clap_istream_t in{stream, streamRead};
    HostCall call(*this);
    if (!state_->load(plugin_, &in)) return kResultFalse;
    // After a load, values the controller was showing ahead of the core no longer apply.
    std::fill(pending_.begin(), pending_.end(), 0);
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::getState(IBStream* stream) {
    if (!stream) return kInvalidArgument;
    if (!plugin_ || !state_) return kNotInitialized;
    const clap_ostream_t out{stream, streamWrite};
    return state_->save(plugin_, &out) ? kResultOk : kResultFalse;
}

// ---- IAudioProcessor --------------------------------------------------------------------

tresult PLUGIN_API Vst3Plugin::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts) {
    // Exactly one bus each way, only while inactive, and only mono or stereo.
    if (numIns != 1 || numOuts != 1 || !inputs || !outputs || active_) return kResultFalse;
    auto channels = [](SpeakerArrangement a) {
        return a == SpeakerArr::kStereo ? 2 : a == SpeakerArr::kMono ? 1 : 0;
    };
    const int32_t in = channels(inputs[0]), out = channels(outputs[0]);
    if (in == 0 || out == 0) return kResultFalse;
    inChannels_ = in;
    outChannels_ = out;
    return kResultTrue;
}

tresult PLUGIN_API Vst3Plugin::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    // One channel reads as mono, anything else as stereo.
    arr = (dir == kInput ? inChannels_ : outChannels_) == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::canProcessSampleSize(int32 size) {
    return size == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Vst3Plugin::getLatencySamples() {
    if (!plugin_) return 0;
    auto* latency =
        static_cast<const clap_plugin_latency_t*>(plugin_->get_extension(plugin_, CLAP_EXT_LATENCY));
    // 0 when the core reports no latency.
    return latency ? latency->get(plugin_) : 0;
}

uint32 PLUGIN_API Vst3Plugin::getTailSamples() {
    if (!plugin_) return kNoTail;
    auto* tail = static_cast<const clap_plugin_tail_t*>(plugin_->get_extension(plugin_, CLAP_EXT_TAIL));
    if (!tail) return kNoTail;
    const uint32_t t = tail->get(plugin_);
    // Values of INT32_MAX and above are reported as an infinite tail.
    return t >= static_cast<uint32_t>(INT32_MAX) ? kInfiniteTail : t;
}

tresult PLUGIN_API Vst3Plugin::setupProcessing(ProcessSetup& setup) {
    if (setup.symbolicSampleSize != kSample32) return kResultFalse;
    // Written so that a NaN sample rate fails the check too.
    if (!(setup.sampleRate >= 1000.0 && setup.sampleRate <= 1536000.0) || setup.maxSamplesPerBlock < 1)
        return kResultFalse;
    // Rate and block size cannot change while active; setActive uses them to size buffers.
    if (active_) return kResultFalse;
    sampleRate_ = setup.sampleRate;
    maxBlock_ = setup.maxSamplesPerBlock;
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::setProcessing(TBool state) {
    // Without an active core, turning processing on fails while turning it off succeeds.
    if (!plugin_ || !coreActive_) return state ? kNotInitialized : kResultOk;
    if (state) {
        // start_processing runs only on a change; if it fails, processing_ stays false.
        if (!processing_.load() && !plugin_->start_processing(plugin_)) return kResultFalse;
        processing_ = true;
    } else if (processing_.exchange(false)) {
        plugin_->stop_processing(plugin_);
    }
    return kResultOk;
}

uint32 PLUGIN_API Vst3Plugin::getProcessContextRequirements() {
    using R = IProcessContextRequirements;
    return R::kNeedTempo | R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic | R::kNeedTimeSignature |
           R::kNeedTransportState | R::kNeedContinousTimeSamples;
}

tresult PLUGIN_API Vst3Plugin::process(ProcessData& data) {
    if (!plugin_ || !coreActive_) return kNotInitialized;
    if (data.symbolicSampleSize != kSample32 || data.numSamples < 0) return kResultFalse;
    // Records the thread of the latest block for hostIsAudioThread; the store happens only when
    // the thread changes.
    if (audioThread_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Lets pushOutputEvent write into this block's output parameter changes; cleared before every
    // return below except the early kResultFalse.
    block_ = &data;

    // The block's parameter points and notes, in time order, as CLAP events.
    inputEvents_.clear();
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (!queue) continue;
            const ParamLayout* layout = layoutOf(queue->getParameterId());
            if (!layout) continue; // the program change is applied on the UI thread
            const int32 points = queue->getPointCount();
            for (int32 p = 0; p < points; ++p) {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(p, offset, value) != kResultOk) continue;
                // Negative offsets become 0 and normalized values become plain ones; once 8192
                // events are stored, further ones are dropped.
                inputEvents_.pushParam(static_cast<uint32_t>(std::max<int32>(offset, 0)), layout->mapping.id,
                                       toPlain(layout->mapping, value));
            }
        }
    }
    // Notes are read only while the event bus is active, and only with pitch 0 to 127; other event
    // types are ignored.
    if (IEventList* events = data.inputEvents; events && notesActive_) {
        const int32 count = events->getEventCount();
        for (int32 i = 0; i < count; ++i) {
            Event e{};
            if (events->getEvent(i, e) != kResultOk) continue;
            const uint32_t time = static_cast<uint32_t>(std::max<int32>(e.sampleOffset, 0));
            if (e.type == Event::kNoteOnEvent && e.noteOn.pitch >= 0 && e.noteOn.pitch <= 127)
                inputEvents_.pushNote(time, true, e.noteOn.channel, e.noteOn.pitch, e.noteOn.velocity,
                                      e.noteOn.noteId);
            else if (e.type == Event::kNoteOffEvent && e.noteOff.pitch >= 0 && e.noteOff.pitch <= 127)
                inputEvents_.pushNote(time, false, e.noteOff.channel, e.noteOff.pitch, e.noteOff.velocity,
                                      e.noteOff.noteId);
        }
    }
    // Events of equal offset keep their gathering order, so parameter points come before notes of
    // the same sample.
    inputEvents_.sort();

    // Transport at the block's first sample.
    clap_event_transport_t transport{};
    const ProcessContext* context = data.processContext;
    if (context) {
        // The transport describes the block's first sample, hence time 0.
        transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        if (context->state & ProcessContext::kTempoValid) {
            transport.flags |= CLAP_TRANSPORT_HAS_TEMPO;
            transport.tempo = context->tempo;
        }
        if (context->state & ProcessContext::kProjectTimeMusicValid) {
            transport.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
            // Beats are stored in CLAP's fixed point, scaled by CLAP_BEATTIME_FACTOR and rounded.
            transport.song_pos_beats =
                static_cast<clap_beattime>(std::llround(context->projectTimeMusic * CLAP_BEATTIME_FACTOR));
            if (context->state & ProcessContext::kBarPositionValid)
                transport.bar_start = static_cast<clap_beattime>(
                    std::llround(context->barPositionMusic * CLAP_BEATTIME_FACTOR));
        }
        if (context->state & ProcessContext::kTimeSigValid) {
            transport.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
            transport.tsig_num =
                static_cast<uint16_t>(std::clamp<int32>(context->timeSigNumerator, 1, 65535));
            transport.tsig_denom =
                static_cast<uint16_t>(std::clamp<int32>(context->timeSigDenominator, 1, 65535));
            if ((context->state & ProcessContext::kBarPositionValid) && transport.tsig_denom > 0) {
                // A bar lasts 4 * num / denom quarter notes and the bar start is rounded to the
                // nearest whole bar. Example: in 6/8 a bar is 3 beats, and a bar position of 12
                // beats gives floor(4 + 0.5) = bar 4.
                const double barBeats = 4.0 * transport.tsig_num / transport.tsig_denom;
                transport.bar_number =
                    static_cast<int32_t>(std::floor(context->barPositionMusic / barBeats + 0.5));
            }
        }
        if (context->state & ProcessContext::kPlaying) transport.flags |= CLAP_TRANSPORT_IS_PLAYING;
        if (context->state & ProcessContext::kRecording) transport.flags |= CLAP_TRANSPORT_IS_RECORDING;
        if (context->state & ProcessContext::kCycleActive) transport.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
        // The seconds position comes from projectTimeSamples divided by the context's own sample
        // rate, in CLAP's fixed point.
        if (context->sampleRate > 0.0) {
            transport.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
            transport.song_pos_seconds =
                static_cast<clap_sectime>(std::llround(static_cast<double>(context->projectTimeSamples) /
                                                       context->sampleRate * CLAP_SECTIME_FACTOR));
        }
    }

    // Audio: the first bus each way; a silent input is read from zeros.
    const bool haveOutput = data.numOutputs > 0 && data.outputs && data.outputs[0].numChannels > 0 &&
                            data.outputs[0].channelBuffers32 && data.outputs[0].channelBuffers32[0];
    // Without an output or with zero samples nothing is rendered, but all the block's events still
    // reach the core in one slice through flush.
    if (!haveOutput || data.numSamples == 0) {
        // Nothing to render: parameters still arrive (hosts send such blocks to flush them).
        params_->flush(plugin_, inputEvents_.slice(0, UINT32_MAX), &outputEvents_);
        if (haveOutput) data.outputs[0].silenceFlags = 0;
        block_ = nullptr;
        return kResultOk;
    }
    AudioBusBuffers& outBus = data.outputs[0];
    // The core sees at most two channels each way; further host channels are left untouched.
    const uint32_t outCount = outBus.numChannels >= 2 ? 2u : 1u;
    const bool haveInput = data.numInputs > 0 && data.inputs && data.inputs[0].numChannels > 0 &&
                           data.inputs[0].channelBuffers32 && data.inputs[0].channelBuffers32[0];
    const uint32_t inCount = haveInput ? (data.inputs[0].numChannels >= 2 ? 2u : 1u) : 0u;

    const int32 total = data.numSamples;
    int32 done = 0;
    clap_process_status status = CLAP_PROCESS_CONTINUE;
    // Example: 1000 samples with maxBlock_ 256 run as 256, 256, 256 and 232 frames, with event
    // slices [0, 256), [256, 512), [512, 768) and [768, end].
    while (done < total) {
        // A host may send more than it announced; the core is sized for maxBlock_.
        const int32 frames = std::min(total - done, maxBlock_);
        float* inPtrs[2] = {nullptr, nullptr};
        float* outPtrs[2] = {outBus.channelBuffers32[0] + done, outCount > 1 && outBus.channelBuffers32[1]
                                                                    ? outBus.channelBuffers32[1] + done
                                                                    : nullptr};
        // A stereo output with a missing second channel buffer fails the block.
        if (outCount > 1 && !outPtrs[1]) return kResultFalse;
        for (uint32_t c = 0; c < inCount; ++c) {
            const AudioBusBuffers& inBus = data.inputs[0];
            // One silence flag bit per input channel; a silent or missing channel reads from
            // silence_, which holds maxBlock_ zeros and so covers any chunk.
            const bool silent = (inBus.silenceFlags >> c) & 1u;
            float* channel = inBus.channelBuffers32[c];
            inPtrs[c] = silent || !channel ? silence_.data() : channel + done;
        }
        clap_audio_buffer_t in{inPtrs, nullptr, inCount, 0, 0};
        clap_audio_buffer_t out{outPtrs, nullptr, outCount, 0, 0};
        clap_event_transport_t sliceTransport = transport;
        // Later chunks move the beat position on by the time elapsed when playing at a known
        // tempo: done / sampleRate_ * tempo / 60 beats. Example: 512 samples at 48000 Hz and 120
        // BPM add about 0.0213 beats. The seconds and bar fields are not moved.
        if (done > 0 && (transport.flags & CLAP_TRANSPORT_HAS_TEMPO) &&
            (transport.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) &&
            (transport.flags & CLAP_TRANSPORT_IS_PLAYING)) {
            const double beats = done / sampleRate_ * transport.tempo / 60.0;
            sliceTransport.song_pos_beats +=
                static_cast<clap_beattime>(std::llround(beats * CLAP_BEATTIME_FACTOR));
        }
        // The last chunk's slice has no upper bound, so events timed at or past the end of the
        // block still arrive.
        const bool last = done + frames >= total;
        // steady_time is the host's continuous sample time plus the chunk's start, or -1 when the
        // host gives none.
        const clap_process_t p{context && (context->state & ProcessContext::kContTimeValid)
                                   ? context->continousTimeSamples + done
                                   : -1,
                               static_cast<uint32_t>(frames),
                               context ? &sliceTransport : nullptr,
                               inCount ? &in : nullptr,
                               &out,
                               inCount ? 1u : 0u,
                               1u,
                               inputEvents_.slice(static_cast<uint32_t>(done),
                                                  last ? UINT32_MAX : static_cast<uint32_t>(done + frames)),
                               &outputEvents_};
        status = plugin_->process(plugin_, &p);
        // An error ends the loop, so the rest of the block is not rendered, and the call returns
        // kResultFalse.
        if (status == CLAP_PROCESS_ERROR) break;
        done += frames;
    }
    // The output is never marked silent.
    outBus.silenceFlags = 0;
    block_ = nullptr;
    return status == CLAP_PROCESS_ERROR ? kResultFalse : kResultOk;
}

// Output events of the core during process: edits inside a gesture go to the UI thread for the
// component handler; values outside one (the note switches) are reported as output changes.
bool CLAP_ABI Vst3Plugin::outputTryPush(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto* me = static_cast<Vst3Plugin*>(list->ctx);
    // Events outside the core space are refused; core events are always reported as taken, even
    // those pushOutputEvent ignores.
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    me->pushOutputEvent(event, 0);
    return true;
}

void Vst3Plugin::pushOutputEvent(const clap_event_header_t* event, uint32_t) {
    // Gesture begin and end are tracked per parameter and always sent to the UI thread.
    if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) {
        if (event->size < sizeof(clap_event_param_gesture_t)) return;
        const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(event);
        const int32_t index = indexOf(g->param_id);
        if (index < 0) return;
        const bool begin = event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
        gestureOpen_[static_cast<size_t>(index)] = begin ? 1 : 0;
        toUi_.push({begin ? EditEvent::Begin : EditEvent::End, g->param_id, 0.0});
        return;
    }
    if (event->type != CLAP_EVENT_PARAM_VALUE || event->size < sizeof(clap_event_param_value_t)) return;
    const auto* v = reinterpret_cast<const clap_event_param_value_t*>(event);
    const int32_t index = indexOf(v->param_id);
    if (index < 0) return;
    // A value inside an open gesture, or with no block or no output change list, goes to the UI
    // thread; any other becomes an output point of this block.
    if (gestureOpen_[static_cast<size_t>(index)] || !block_ || !block_->outputParameterChanges) {
        toUi_.push({EditEvent::Value, v->param_id, v->value});
        return;
    }
    int32 queueIndex = 0;
    if (IParamValueQueue* queue = block_->outputParameterChanges->addParameterData(v->param_id, queueIndex)) {
        int32 pointIndex = 0;
        // The point keeps the event's time, clamped to the last sample of the block (0 for a block
        // of 0 samples), and is written as a normalized value.
        queue->addPoint(static_cast<int32>(std::min<uint32_t>(
                            event->time, static_cast<uint32_t>(std::max(block_->numSamples - 1, 0)))),
                        toNormalized(core_.params[static_cast<size_t>(index)].mapping, v->value), pointIndex);
    }
}

// Output events of a flush on the UI thread go straight to the host.
bool CLAP_ABI Vst3Plugin::flushTryPush(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto* me = static_cast<Vst3Plugin*>(list->ctx);
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    // Unlike pushOutputEvent, this sends straight to the handler and does not track gestureOpen_.
    if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) {
        if (event->size < sizeof(clap_event_param_gesture_t)) return false;
        const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(event);
        me->toHost({event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? EditEvent::Begin : EditEvent::End,
                    g->param_id, 0.0});
        return true;
    }
    if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value_t)) {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(event);
        me->toHost({EditEvent::Value, v->param_id, v->value});
        return true;
    }
    return false;
}

void Vst3Plugin::toHost(const EditEvent& e) {
    if (!handler_) return;
    // Ids outside the core's table are dropped; values reach the handler normalized.
    const ParamLayout* layout = layoutOf(e.id);
    if (!layout) return;
    switch (e.kind) {
    case EditEvent::Begin:
        handler_->beginEdit(e.id);
        break;
    case EditEvent::Value:
        handler_->performEdit(e.id, toNormalized(layout->mapping, e.value));
        break;
    case EditEvent::End:
        handler_->endEdit(e.id);
        break;
    }
}

void Vst3Plugin::deliverEdits() {
    // Nothing runs during a host call or without a core; the flags stay set for the next tick.
    if (hostCallDepth_ > 0 || !plugin_) return;
    EditEvent e;
    while (toUi_.pop(e)) toHost(e);
    // The short-circuit leaves flushWanted_ set while processing, so the request waits until
    // processing stops.
    if (!processing_.load() && flushWanted_.exchange(false)) params_->flush(plugin_, nullptr, &flushEvents_);
    if (callbackWanted_.exchange(false)) plugin_->on_main_thread(plugin_);
    // A deferred rescan reports only kParamValuesChanged, whatever flags the core gave.
    if (rescanWanted_.exchange(false) && handler_) handler_->restartComponent(kParamValuesChanged);
    if (dirtyWanted_.exchange(false) && handler2_) handler2_->setDirty(true);
}

// ---- IEditController --------------------------------------------------------------------

tresult PLUGIN_API Vst3Plugin::setComponentState(IBStream*) {
    return kResultOk;
} // already loaded by setState

int32 PLUGIN_API Vst3Plugin::getParameterCount() {
    // One more entry, the program-change parameter, when factory presets are available.
    return static_cast<int32>(core_.params.size()) + (presetAvailable() ? 1 : 0);
}

tresult PLUGIN_API Vst3Plugin::getParameterInfo(int32 index, ParameterInfo& info) {
    if (index < 0 || index >= getParameterCount()) return kInvalidArgument;
    info = ParameterInfo{};
    // The program-change parameter sits after the core's parameters, with one list step per preset
    // beyond the first.
    if (static_cast<size_t>(index) == core_.params.size()) {
        info.id = kProgramParamId;
        copyName("Factory Preset", info.title);
        copyName("Preset", info.shortTitle);
        info.stepCount = static_cast<int32>(core_.presets.size()) - 1;
        info.defaultNormalizedValue = 0.0;
        info.unitId = kRootUnitId;
        info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        return kResultOk;
    }
    const ParamLayout& p = core_.params[static_cast<size_t>(index)];
    info.id = p.mapping.id;
    copyName(p.name, info.title);
    copyName(p.name, info.shortTitle);
    info.stepCount = p.mapping.stepCount;
    // The default is given as the core default passed through the mapping.
    info.defaultNormalizedValue = toNormalized(p.mapping, p.mapping.defaultValue);
    info.unitId = p.unitId;
    if (p.clapFlags & CLAP_PARAM_IS_AUTOMATABLE) info.flags |= ParameterInfo::kCanAutomate;
    if (p.clapFlags & CLAP_PARAM_IS_READONLY) info.flags |= ParameterInfo::kIsReadOnly;
    if (p.clapFlags & CLAP_PARAM_IS_HIDDEN) info.flags |= ParameterInfo::kIsHidden;
    // The bypass parameter always belongs to the root unit; the list flag is set only for two or
    // more steps.
    if (p.clapFlags & CLAP_PARAM_IS_BYPASS) {
        info.flags |= ParameterInfo::kIsBypass;
        info.unitId = kRootUnitId;
    } else if (p.mapping.stepCount > 1) {
        info.flags |= ParameterInfo::kIsList;
    }
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::getParamStringByValue(ParamID id, ParamValue value, String128 string) {
    if (!string) return kInvalidArgument;
    if (id == kProgramParamId && presetAvailable()) {
        const auto n = static_cast<int32>(core_.presets.size());
        // Example: with 5 presets, 0.6 becomes round(2.4) = preset 2; the result is clamped to a
        // valid index.
        const int32 k = std::clamp(static_cast<int32>(std::lround(value * (n - 1))), 0, n - 1);
        copyName(core_.presets[static_cast<size_t>(k)].name, string);
        return kResultOk;
    }
    const ParamLayout* layout = layoutOf(id);
    if (!layout || !plugin_) return kInvalidArgument;
    char text[256];
    // The core formats the plain value into 256 bytes; strnlen bounds the read if it fills them.
    if (!params_->value_to_text(plugin_, id, toPlain(layout->mapping, value), text, sizeof text))
        return kResultFalse;
    utf8ToUtf16(text, strnlen(text, sizeof text), string, 128);
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::getParamValueByString(ParamID id, TChar* string, ParamValue& value) {
    if (!string) return kInvalidArgument;
    // At most 4096 UTF-16 units are read from the host's string.
    const std::string text = utf16ToUtf8(string, 4096);
    if (id == kProgramParamId && presetAvailable()) {
        // The first preset whose name matches exactly wins; its index maps to index / (n - 1).
        for (size_t k = 0; k < core_.presets.size(); ++k)
            if (core_.presets[k].name == text) {
                value = static_cast<double>(k) / static_cast<double>(core_.presets.size() - 1);
                return kResultOk;
            }
        return kResultFalse;
    }
    const ParamLayout* layout = layoutOf(id);
    if (!layout || !plugin_) return kInvalidArgument;
    double plain = 0.0;
    if (!params_->text_to_value(plugin_, id, text.c_str(), &plain)) return kResultFalse;
    value = toNormalized(layout->mapping, plain);
    return kResultOk;
}

ParamValue PLUGIN_API Vst3Plugin::normalizedParamToPlain(ParamID id, ParamValue value) {
    // The plain program value is the preset index, rounded to the nearest one.
    if (id == kProgramParamId && presetAvailable())
        return std::floor(std::clamp(value, 0.0, 1.0) * static_cast<double>(core_.presets.size() - 1) + 0.5);
    const ParamLayout* layout = layoutOf(id);
    return layout ? toPlain(layout->mapping, value) : value;
}

ParamValue PLUGIN_API Vst3Plugin::plainParamToNormalized(ParamID id, ParamValue plain) {
    if (id == kProgramParamId && presetAvailable())
        return std::clamp(plain / static_cast<double>(core_.presets.size() - 1), 0.0, 1.0);
    const ParamLayout* layout = layoutOf(id);
    return layout ? toNormalized(layout->mapping, plain) : plain;
}

ParamValue PLUGIN_API Vst3Plugin::getParamNormalized(ParamID id) {
    // The program value comes from program_, not from the core.
    if (id == kProgramParamId && presetAvailable())
        return static_cast<double>(program_) / static_cast<double>(core_.presets.size() - 1);
    const int32_t index = indexOf(id);
    double plain = 0.0;
    // Unknown ids and a core that cannot give the value both read as 0.
    if (index < 0 || !plugin_ || !params_->get_value(plugin_, id, &plain)) return 0.0;
    const double value = toNormalized(core_.params[static_cast<size_t>(index)].mapping, plain);
    const auto i = static_cast<size_t>(index);
    // While a host-set value is pending, it is shown until the core's value comes within 1e-6 of
    // it; then the pending mark is dropped.
    if (pending_[i]) {
        if (std::fabs(value - pendingValue_[i]) > 1e-6) return pendingValue_[i];
        pending_[i] = 0; // the core has caught up
    }
    return value;
}

tresult PLUGIN_API Vst3Plugin::setParamNormalized(ParamID id, ParamValue value) {
    if (!plugin_) return kNotInitialized;
    // The value is rounded to a preset, and a preset is loaded only when that changes the current
    // one.
    if (id == kProgramParamId && presetAvailable()) {
        const auto n = static_cast<int32>(core_.presets.size());
        const int32 k =
            std::clamp(static_cast<int32>(std::lround(std::clamp(value, 0.0, 1.0) * (n - 1))), 0, n - 1);
        HostCall call(*this);
        if (k != program_) selectProgram(k);
        return kResultOk;
    }
    const int32_t index = indexOf(id);
    // The program-change id is refused here when presets are unavailable.
    if (index < 0) return kInvalidArgument;
    const ParamLayout* layout = &core_.params[static_cast<size_t>(index)];
    // While audio runs, the host sends the same value to the processor (the controller shows it
    // meanwhile); otherwise hand it over now.
    pending_[static_cast<size_t>(index)] = processing_.load() ? 1 : 0;
    // Quantized through a round trip to plain so it can match the value the core reports later.
    pendingValue_[static_cast<size_t>(index)] =
        toNormalized(layout->mapping, toPlain(layout->mapping, value));
    // Without processing, the value goes to the core now, through a one-event list built on the
    // spot; what the core emits in that flush goes straight to the host through flushEvents_.
    if (!processing_.load()) {
        InputEventList one;
        one.reserve(1);
        one.pushParam(0, id, toPlain(layout->mapping, value));
        one.sort();
        params_->flush(plugin_, one.slice(0, UINT32_MAX), &flushEvents_);
    }
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::setComponentHandler(IComponentHandler* handler) {
    // Setting the same handler again changes nothing, so its reference count stays as it is.
    if (handler == handler_) return kResultOk;
    if (handler2_) handler2_->release();
    handler2_ = nullptr;
    if (handler_) handler_->release();
    handler_ = handler;
    if (handler_) {
        handler_->addRef();
        void* h2 = nullptr;
        // A successful queryInterface adds a reference of its own, released when the handler
        // changes.
        if (handler_->queryInterface(IComponentHandler2::iid, &h2) == kResultOk)
            handler2_ = static_cast<IComponentHandler2*>(h2);
    }
    return kResultOk;
}

IPlugView* PLUGIN_API Vst3Plugin::createView(FIDString name) {
    // Only the editor view, only with a GUI extension, and only one view at a time.
    if (!name || std::strcmp(name, ViewType::kEditor) != 0 || !plugin_ || !gui_ || view_) return nullptr;
    // The core must support the view's windowing API as an embedded, non-floating window.
    if (!gui_->is_api_supported(plugin_, PlugView::clapApi(), false)) return nullptr;
    return new PlugView(this);
}

// A non-owning pointer, dropped again by viewRemoved or terminate.
void Vst3Plugin::viewAttached(PlugView* view) { view_ = view; }
void Vst3Plugin::viewRemoved(PlugView* view) {
    // A view other than the current one leaves view_ alone.
    if (view_ == view) view_ = nullptr;
}

// ---- IUnitInfo --------------------------------------------------------------------------

bool Vst3Plugin::presetAvailable() const { return core_.presets.size() >= 2 && presets_ != nullptr; }

// Unit 0 is the root and the core's units follow it; each unit's id is its index.
int32 PLUGIN_API Vst3Plugin::getUnitCount() { return 1 + static_cast<int32>(core_.units.size()); }

tresult PLUGIN_API Vst3Plugin::getUnitInfo(int32 index, UnitInfo& info) {
    if (index < 0 || index >= getUnitCount()) return kInvalidArgument;
    info = UnitInfo{};
    info.id = index;
    info.parentUnitId = index == 0 ? kNoParentUnitId : kRootUnitId;
    // The factory program list hangs on the root unit only.
    info.programListId = index == 0 && presetAvailable() ? kFactoryProgramListId : kNoProgramListId;
    copyName(index == 0 ? std::string("Root") : core_.units[static_cast<size_t>(index - 1)], info.name);
    return kResultOk;
}

int32 PLUGIN_API Vst3Plugin::getProgramListCount() { return presetAvailable() ? 1 : 0; }

tresult PLUGIN_API Vst3Plugin::getProgramListInfo(int32 index, ProgramListInfo& info) {
    if (index != 0 || !presetAvailable()) return kInvalidArgument;
    info = ProgramListInfo{};
    info.id = kFactoryProgramListId;
    copyName("Factory Presets", info.name);
    info.programCount = static_cast<int32>(core_.presets.size());
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::getProgramName(ProgramListID list, int32 index, String128 name) {
    if (list != kFactoryProgramListId || !presetAvailable() || !name || index < 0 ||
        index >= static_cast<int32>(core_.presets.size()))
        return kInvalidArgument;
    copyName(core_.presets[static_cast<size_t>(index)].name, name);
    return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::getProgramInfo(ProgramListID, int32, Vst::CString, String128) {
    return kNotImplemented;
}
tresult PLUGIN_API Vst3Plugin::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }
tresult PLUGIN_API Vst3Plugin::getProgramPitchName(ProgramListID, int32, int16, String128) {
    return kNotImplemented;
}
UnitID PLUGIN_API Vst3Plugin::getSelectedUnit() { return kRootUnitId; }
// Any existing unit is accepted, but getSelectedUnit keeps returning the root.
tresult PLUGIN_API Vst3Plugin::selectUnit(UnitID id) {
    return id >= 0 && id < getUnitCount() ? kResultOk : kInvalidArgument;
}
tresult PLUGIN_API Vst3Plugin::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) {
    return kResultFalse;
}
tresult PLUGIN_API Vst3Plugin::setUnitProgramData(int32, int32, IBStream*) { return kNotImplemented; }

void Vst3Plugin::selectProgram(int32_t index) {
    // Out-of-range indexes are ignored; program_ changes only when the core loads the preset's
    // row.
    if (!presetAvailable() || index < 0 || index >= static_cast<int32_t>(core_.presets.size())) return;
    if (presets_->load(plugin_, core_.presets[static_cast<size_t>(index)].row)) {
        program_ = index;
        std::fill(pending_.begin(), pending_.end(), 0);
    }
}

// ---- lookups ----------------------------------------------------------------------------

int32_t Vst3Plugin::indexOf(clap_id id) const {
    // Ids ascend within the table's blocks but not overall; 138 entries are a short scan.
    for (size_t i = 0; i < core_.params.size(); ++i)
        if (core_.params[i].mapping.id == id) return static_cast<int32_t>(i);
    // -1 marks an id the core's table does not hold.
    return -1;
}

const ParamLayout* Vst3Plugin::layoutOf(ParamID id) const {
    const int32_t i = indexOf(id);
    // Null for ids outside the table, including the program-change id.
    return i < 0 ? nullptr : &core_.params[static_cast<size_t>(i)];
}

// ---- the CLAP host record ---------------------------------------------------------------

const void* CLAP_ABI Vst3Plugin::hostGetExtension(const clap_host_t*, const char* id) {
    // One set of tables shared by every instance; each callback finds its instance through the
    // host pointer it receives.
    static const clap_host_params_t params = {hostParamsRescan, hostParamsClear, hostParamsRequestFlush};
    static const clap_host_state_t state = {hostStateMarkDirty};
    static const clap_host_latency_t latency = {hostLatencyChanged};
    static const clap_host_tail_t tail = {hostTailChanged};
    static const clap_host_gui_t gui = {hostGuiResizeHintsChanged, hostGuiRequestResize, hostGuiRequestShow,
                                        hostGuiRequestHide, hostGuiClosed};
    static const clap_host_timer_support_t timers = {hostRegisterTimer, hostUnregisterTimer};
    static const clap_host_posix_fd_support_t fds = {hostRegisterFd, hostModifyFd, hostUnregisterFd};
    static const clap_host_thread_check_t threads = {hostIsMainThread, hostIsAudioThread};
    static const clap_host_log_t log = {hostLog};
    if (!id) return nullptr;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &params;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &state;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &latency;
    if (!std::strcmp(id, CLAP_EXT_TAIL)) return &tail;
    if (!std::strcmp(id, CLAP_EXT_GUI)) return &gui;
    if (!std::strcmp(id, CLAP_EXT_THREAD_CHECK)) return &threads;
    if (!std::strcmp(id, CLAP_EXT_LOG)) return &log;
#if !defined(_WIN32)
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &timers;
    if (!std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT)) return &fds;
#else
    (void)timers;
    (void)fds;
#endif
    return nullptr;
}

// Restart and process requests from the core are ignored.
void CLAP_ABI Vst3Plugin::hostRequestRestart(const clap_host_t*) {}
void CLAP_ABI Vst3Plugin::hostRequestProcess(const clap_host_t*) {}
void CLAP_ABI Vst3Plugin::hostRequestCallback(const clap_host_t* host) {
    if (Vst3Plugin* me = self(host)) me->callbackWanted_ = true; // served on the next UI tick
}

void CLAP_ABI Vst3Plugin::hostParamsRescan(const clap_host_t* host, clap_param_rescan_flags flags) {
    // Pending values are cleared only on the main thread. A rescan off the main thread, without a
    // handler or during a host call is deferred to deliverEdits, which reports values only.
    Vst3Plugin* me = self(host);
    if (!me) return;
    if (me->onMainThread()) std::fill(me->pending_.begin(), me->pending_.end(), 0);
    if (!me->onMainThread() || !me->handler_ || me->hostCallDepth_ > 0) {
        me->rescanWanted_ = true;
        return;
    }
    int32 restart = kParamValuesChanged;
    // Info or full rescans also report changed titles.
    if (flags & (CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_ALL)) restart |= kParamTitlesChanged;
    me->handler_->restartComponent(restart);
}

void CLAP_ABI Vst3Plugin::hostParamsClear(const clap_host_t*, clap_id, clap_param_clear_flags) {}

void CLAP_ABI Vst3Plugin::hostParamsRequestFlush(const clap_host_t* host) {
    // While audio runs the next block drains the core's edits; otherwise the next UI tick does
    // (never from inside the core's own call).
    if (Vst3Plugin* me = self(host)) me->flushWanted_ = true;
}

void CLAP_ABI Vst3Plugin::hostStateMarkDirty(const clap_host_t* host) {
    Vst3Plugin* me = self(host);
    if (!me) return;
    // Deferred the same way as a rescan; deliverEdits marks the project dirty later.
    if (!me->onMainThread() || me->hostCallDepth_ > 0) {
        me->dirtyWanted_ = true;
        return;
    }
    if (me->handler2_) me->handler2_->setDirty(true);
}

void CLAP_ABI Vst3Plugin::hostLatencyChanged(const clap_host_t* host) {
    // Reported only on the main thread with a handler; otherwise the change is not reported at
    // all.
    if (Vst3Plugin* me = self(host); me && me->handler_ && me->onMainThread())
        me->handler_->restartComponent(kLatencyChanged);
}

void CLAP_ABI Vst3Plugin::hostTailChanged(const clap_host_t*) {}
void CLAP_ABI Vst3Plugin::hostGuiResizeHintsChanged(const clap_host_t*) {}

bool CLAP_ABI Vst3Plugin::hostGuiRequestResize(const clap_host_t* host, uint32_t width, uint32_t height) {
    Vst3Plugin* me = self(host);
    // Resizing goes through the open view; without one it fails.
    return me && me->view_ && me->view_->requestResize(width, height);
}

bool CLAP_ABI Vst3Plugin::hostGuiRequestShow(const clap_host_t*) { return false; }
bool CLAP_ABI Vst3Plugin::hostGuiRequestHide(const clap_host_t*) { return false; }
void CLAP_ABI Vst3Plugin::hostGuiClosed(const clap_host_t*, bool) {}

bool CLAP_ABI Vst3Plugin::hostRegisterTimer(const clap_host_t* host, uint32_t periodMs, clap_id* timerId) {
    Vst3Plugin* me = self(host);
    // Timers and fds exist only while a view is open and are handled by it.
    return me && timerId && me->view_ && me->view_->registerTimer(periodMs, *timerId);
}

bool CLAP_ABI Vst3Plugin::hostUnregisterTimer(const clap_host_t* host, clap_id timerId) {
    Vst3Plugin* me = self(host);
    return me && me->view_ && me->view_->unregisterTimer(timerId);
}

bool CLAP_ABI Vst3Plugin::hostRegisterFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
    Vst3Plugin* me = self(host);
    return me && me->view_ && me->view_->registerFd(fd, flags);
}

bool CLAP_ABI Vst3Plugin::hostModifyFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
    Vst3Plugin* me = self(host);
    // A modify is an unregister followed by a register; if the fd was not registered, nothing is
    // registered.
    return me && me->view_ && me->view_->unregisterFd(fd) && me->view_->registerFd(fd, flags);
}

bool CLAP_ABI Vst3Plugin::hostUnregisterFd(const clap_host_t* host, int fd) {
    Vst3Plugin* me = self(host);
    return me && me->view_ && me->view_->unregisterFd(fd);
}

bool CLAP_ABI Vst3Plugin::hostIsMainThread(const clap_host_t* host) {
    Vst3Plugin* me = self(host);
    // The main thread is the one that constructed or last initialized the object.
    return me && me->onMainThread();
}

bool CLAP_ABI Vst3Plugin::hostIsAudioThread(const clap_host_t* host) {
    Vst3Plugin* me = self(host);
    // The audio thread is the one that ran the latest block; before the first block, no thread
    // counts as it.
    return me && me->audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// Log messages from the core are discarded.
void CLAP_ABI Vst3Plugin::hostLog(const clap_host_t*, clap_log_severity, const char*) {}

} // namespace trvl::vst3
