// The whole plug-in through clap_entry, driven by a fuzzed sequence of host calls: activate
// with any rate and block sizes, start and stop, process with fuzzed events, transport, buffer
// layouts and samples, flush, reset, state save and load (of fuzzed bytes or a damaged saved
// state), and the parameter and port calls with fuzzed ids, indices, texts and buffer sizes.
// Besides the sanitizers, every parameter must stay in its declared range, text calls must keep
// within their buffers, and finite input must give finite output.
#include "core/plugin/clap_abi.h"
#include "tests/fuzz/fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The plug-in's exported entry point, linked into the fuzzer.
extern "C" const clap_plugin_entry_t clap_entry;

namespace {

// The size of every sample buffer. activate's block size and each process's frame count stay at or
// below it.
constexpr uint32_t kMaxBlock = 512;

// The host offers only the params and state extensions, and every callback in them does nothing.
// Any other id gets null.
const void* CLAP_ABI hostExtension(const clap_host_t*, const char* id) {
    static const clap_host_params_t params = {
        [](const clap_host_t*, clap_param_rescan_flags) {},
        [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [](const clap_host_t*) {},
    };
    static const clap_host_state_t state = {[](const clap_host_t*) {}};
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
    return nullptr;
}

void CLAP_ABI hostNoop(const clap_host_t*) {}

const clap_host_t kHost = {CLAP_VERSION_INIT, nullptr,  "fuzz",   "Velmora", "", "1",
                           hostExtension,     hostNoop, hostNoop, hostNoop};

// Events as fuzzed bytes: each a header the fuzzer mostly fills itself, times kept sorted.
struct Events {
    std::vector<std::vector<uint8_t>> items;
    // ctx points at this Events, so the list must be used from the object it was built in; a copy
    // would still point at the original.
    clap_input_events_t list{this, size, get};

    static uint32_t CLAP_ABI size(const clap_input_events_t* l) {
        return static_cast<uint32_t>(static_cast<const Events*>(l->ctx)->items.size());
    }
    static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* l, uint32_t i) {
        const auto& items = static_cast<const Events*>(l->ctx)->items;
        // An index out of range gives null, not a read past the vector.
        return i < items.size() ? reinterpret_cast<const clap_event_header_t*>(items[i].data()) : nullptr;
    }
};

struct Sink {
    uint32_t count = 0;
    clap_output_events_t list{this, [](const clap_output_events_t* l, const clap_event_header_t* e) {
                                  // Every output event the plug-in sends must be at least a full
                                  // header. Events are only counted.
                                  TRVL_FUZZ_CHECK(e && e->size >= sizeof(clap_event_header_t));
                                  static_cast<Sink*>(l->ctx)->count++;
                                  return true;
                              }};
};

struct ReadStream {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    clap_istream_t clap{this, [](const clap_istream_t* s, void* out, uint64_t n) -> int64_t {
                            auto* self = static_cast<ReadStream*>(s->ctx);
                            const size_t k =
                                std::min<size_t>(static_cast<size_t>(n), self->bytes->size() - self->at);
                            if (k) std::memcpy(out, self->bytes->data() + self->at, k);
                            self->at += k;
                            return static_cast<int64_t>(k);
                        }};
};

struct WriteStream {
    std::vector<uint8_t> bytes;
    clap_ostream_t clap{this, [](const clap_ostream_t* s, const void* p, uint64_t n) -> int64_t {
                            auto* self = static_cast<WriteStream*>(s->ctx);
                            const auto* b = static_cast<const uint8_t*>(p);
                            self->bytes.insert(self->bytes.end(), b, b + n);
                            return static_cast<int64_t>(n);
                        }};
};

// Mirrors what the host side believes: whether the plug-in is active or processing, the accepted
// block size, the parameter infos read at startup, and the last saved state.
struct Session {
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    std::vector<clap_param_info_t> infos;
    // lastInputClean lets the finiteness check require two clean blocks in a row, because the
    // plug-in carries signal state from one block into the next.
    bool active = false, processing = false, lastInputClean = true;
    uint32_t maxFrames = 0;
    std::vector<uint8_t> saved;

    void checkRanges() const {
        for (const clap_param_info_t& info : infos) {
            double v = -1.0;
            TRVL_FUZZ_CHECK(params->get_value(plugin, info.id, &v));
            TRVL_FUZZ_CHECK(v >= info.min_value && v <= info.max_value);
        }
    }
};

// One of four shapes: a probability in [0, 1], any double including infinities, NaN, or a half
// step from -1.0 to 1.5. The half steps hit range edges exactly.
double fuzzedValue(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return in.ConsumeProbability<double>();
    case 1:
        return in.ConsumeFloatingPoint<double>();
    case 2:
        return std::nan("");
    default:
        return in.ConsumeIntegralInRange<int>(-2, 3) * 0.5;
    }
}

void addEvent(Events& events, FuzzedDataProvider& in, const Session& s, uint32_t time) {
    std::vector<uint8_t> bytes;
    const int kind = in.ConsumeIntegralInRange<int>(0, 4);
    // Kinds 0 and 1 are parameter changes: 0 uses a declared id and 1 uses any 32-bit id.
    if (kind <= 1) {
        clap_event_param_value_t ev{};
        ev.header = {sizeof ev, time, 0, CLAP_EVENT_PARAM_VALUE, 0};
        ev.param_id = kind == 0 ? s.infos[in.ConsumeIntegralInRange<size_t>(0, s.infos.size() - 1)].id
                                : in.ConsumeIntegral<uint32_t>();
        ev.value = fuzzedValue(in);
        bytes.assign(reinterpret_cast<uint8_t*>(&ev), reinterpret_cast<uint8_t*>(&ev) + sizeof ev);
    } else if (kind == 2) {
        clap_event_note_t ev{};
        ev.header = {sizeof ev, time, 0,
                     static_cast<uint16_t>(in.ConsumeBool() ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
        ev.key = in.ConsumeIntegralInRange<int16_t>(50, 75);
        ev.velocity = fuzzedValue(in);
        bytes.assign(reinterpret_cast<uint8_t*>(&ev), reinterpret_cast<uint8_t*>(&ev) + sizeof ev);
    } else if (kind == 3) {
        clap_event_midi_t ev{};
        ev.header = {sizeof ev, time, 0, CLAP_EVENT_MIDI, 0};
        for (uint8_t& d : ev.data) d = in.ConsumeIntegral<uint8_t>();
        bytes.assign(reinterpret_cast<uint8_t*>(&ev), reinterpret_cast<uint8_t*>(&ev) + sizeof ev);
    } else {
        // Anything at all behind a header whose size tells the truth about the bytes.
        const size_t n = in.ConsumeIntegralInRange<size_t>(sizeof(clap_event_header_t), 64);
        bytes = in.ConsumeBytes<uint8_t>(n);
        bytes.resize(n, 0);
        clap_event_header_t h;
        std::memcpy(&h, bytes.data(), sizeof h);
        h.size = static_cast<uint32_t>(in.ConsumeIntegralInRange<size_t>(0, n));
        h.time = time;
        std::memcpy(bytes.data(), &h, sizeof h);
    }
    events.items.push_back(std::move(bytes));
}

void process(Session& s, FuzzedDataProvider& in) {
    // The frame count can be 0, and it never exceeds the block size given to activate.
    const uint32_t frames = in.ConsumeIntegralInRange<uint32_t>(0, s.maxFrames);
    std::vector<float> inL(kMaxBlock), inR(kMaxBlock), outL(kMaxBlock), outR(kMaxBlock);
    bool clean = true;
    const int signal = in.ConsumeIntegralInRange<int>(0, 3);
    for (uint32_t i = 0; i < frames; ++i) {
        // Signals 0 to 2 are sines of amplitude at most 0.5. Only signal 3 can carry huge values,
        // infinities or NaN.
        if (signal == 3) { // samples straight from the input, whatever they are
            inL[i] = in.ConsumeFloatingPoint<float>();
            inR[i] = in.ConsumeFloatingPoint<float>();
        } else {
            inL[i] = 0.5f * std::sin(0.05f * static_cast<float>(i) * static_cast<float>(signal + 1));
            inR[i] = 0.25f * std::cos(0.031f * static_cast<float>(i));
        }
        // fabs(NaN) <= 4 is false, so a NaN sample also makes the block unclean.
        clean = clean && std::fabs(inL[i]) <= 4.0f && std::fabs(inR[i]) <= 4.0f;
    }

    Events events;
    uint32_t time = 0;
    for (int n = in.ConsumeIntegralInRange<int>(0, 12); n > 0; --n) {
        // Each time is drawn between the previous time and the last frame, so times never
        // decrease. With 0 frames every event sits at 0.
        time = in.ConsumeIntegralInRange<uint32_t>(time, frames ? frames - 1 : 0);
        addEvent(events, in, s, time);
    }

    clap_event_transport_t transport{};
    transport.header = {sizeof transport, 0, 0, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = in.ConsumeIntegral<uint8_t>();
    // Example: 0.5 gives 200 BPM, and NaN stays NaN.
    transport.tempo = fuzzedValue(in) * 400.0;
    // A right shift by 0 to 63 spreads positions from the full 64-bit range down to 0 or -1.
    transport.song_pos_beats = in.ConsumeIntegral<int64_t>() >> in.ConsumeIntegralInRange<int>(0, 63);

    // Layouts: 0 uses separate buffers, 1 works in place, 2 has one output channel, 3 has no input
    // port, 4 has null output channel pointers and 5 has zero output channels.
    const int layout = in.ConsumeIntegralInRange<int>(0, 5);
    float* inCh[2] = {inL.data(), inR.data()};
    float* outCh[2] = {outL.data(), outR.data()};
    // For in place, the input is copied into the output buffers and the input channels are pointed
    // at them.
    if (layout == 1) { // in place
        outL = inL;
        outR = inR;
        inCh[0] = outCh[0];
        inCh[1] = outCh[1];
    }
    float* none[2] = {nullptr, nullptr};
    clap_audio_buffer_t inBuffer{inCh, nullptr, 2, 0, 0};
    clap_audio_buffer_t outBuffer{layout == 4 ? none : outCh, nullptr,
                                  layout == 2 ? 1u : (layout == 5 ? 0u : 2u), 0, 0};
    Sink sink;
    clap_process_t p{};
    // -1 tells the plug-in that no steady time is available.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = in.ConsumeBool() ? &transport : nullptr;
    p.audio_inputs = layout == 3 ? nullptr : &inBuffer;
    p.audio_inputs_count = layout == 3 ? 0 : 1;
    p.audio_outputs = &outBuffer;
    p.audio_outputs_count = 1;
    p.in_events = &events.list;
    p.out_events = &sink.list;
    const clap_process_status status = s.plugin->process(s.plugin, &p);
    // Layouts 4 and 5 give no usable output, so the plug-in must refuse them with an error.
    if (layout >= 4) {
        TRVL_FUZZ_CHECK(status == CLAP_PROCESS_ERROR);
        return;
    }
    TRVL_FUZZ_CHECK(status == CLAP_PROCESS_CONTINUE);
    if (clean && s.lastInputClean) {
        for (uint32_t i = 0; i < frames; ++i) {
            TRVL_FUZZ_CHECK(std::isfinite(outL[i]));
            // Layout 2 has only one output channel, so the right channel is not checked.
            TRVL_FUZZ_CHECK(layout == 2 || std::isfinite(outR[i]));
        }
    }
    s.lastInputClean = clean;
    s.checkRanges();
}

void parameterCalls(Session& s, FuzzedDataProvider& in) {
    // Half the time a declared id, otherwise any 32-bit id, including ids that don't exist.
    const clap_id id = in.ConsumeBool() ? s.infos[in.ConsumeIntegralInRange<size_t>(0, s.infos.size() - 1)].id
                                        : in.ConsumeIntegral<uint32_t>();
    double v = 0.0;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        s.params->get_value(s.plugin, id, &v);
        break;
    case 1: {
        char buffer[96];
        // The 0x5A fill shows any byte the plug-in writes.
        std::memset(buffer, 0x5A, sizeof buffer);
        const uint32_t capacity = in.ConsumeIntegralInRange<uint32_t>(0, 64);
        if (s.params->value_to_text(s.plugin, id, fuzzedValue(in), buffer, capacity))
            TRVL_FUZZ_CHECK(capacity > 0 && std::memchr(buffer, 0, capacity) != nullptr);
        // Every byte from capacity up to the end of the 96-byte buffer must still hold the fill.
        for (uint32_t k = capacity; k < sizeof buffer; ++k) TRVL_FUZZ_CHECK(buffer[k] == 0x5A);
        break;
    }
    case 2: {
        const std::string text = in.ConsumeRandomLengthString(40);
        if (s.params->text_to_value(s.plugin, id, text.c_str(), &v)) {
            for (const clap_param_info_t& info : s.infos)
                if (info.id == id) TRVL_FUZZ_CHECK(v >= info.min_value && v <= info.max_value);
        }
        break;
    }
    default: {
        clap_param_info_t info{};
        // Indices 0 to 199 can lie past the parameter count, which tests how get_info handles a
        // bad index.
        s.params->get_info(s.plugin, in.ConsumeIntegral<uint32_t>() % 200, &info);
        break;
    }
    }
}

void stateCalls(Session& s, FuzzedDataProvider& in) {
    if (in.ConsumeBool()) {
        WriteStream out;
        TRVL_FUZZ_CHECK(s.state->save(s.plugin, &out.clap));
        // A save must succeed and begin with the four bytes TRVL.
        TRVL_FUZZ_CHECK(out.bytes.size() >= 4 && std::memcmp(out.bytes.data(), "TRVL", 4) == 0);
        s.saved = std::move(out.bytes);
        return;
    }
    std::vector<uint8_t> bytes;
    if (in.ConsumeBool() && !s.saved.empty()) {
        bytes = s.saved;
        for (int n = in.ConsumeIntegralInRange<int>(0, 8); n > 0; --n)
            bytes[in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] ^= in.ConsumeIntegral<uint8_t>();
    } else {
        bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 6000));
    }
    ReadStream stream{&bytes};
    // A load may reject the bytes. Ranges are checked only when it accepts them.
    if (s.state->load(s.plugin, &stream.clap)) s.checkRanges();
}

void otherCalls(Session& s, FuzzedDataProvider& in) {
    const std::string id = in.ConsumeRandomLengthString(24);
    // An extension id of random text: the result is ignored, and the call only needs to survive.
    s.plugin->get_extension(s.plugin, id.c_str());
    const auto* audio = static_cast<const clap_plugin_audio_ports_t*>(
        s.plugin->get_extension(s.plugin, CLAP_EXT_AUDIO_PORTS));
    const auto* notes =
        static_cast<const clap_plugin_note_ports_t*>(s.plugin->get_extension(s.plugin, CLAP_EXT_NOTE_PORTS));
    clap_audio_port_info_t a{};
    clap_note_port_info_t n{};
    // Port indices 0 to 3, on the input or output side.
    audio->get(s.plugin, in.ConsumeIntegral<uint32_t>() % 4, in.ConsumeBool(), &a);
    notes->get(s.plugin, in.ConsumeIntegral<uint32_t>() % 4, in.ConsumeBool(), &n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Each input runs a full session: init, one plug-in, teardown and deinit.
    TRVL_FUZZ_CHECK(clap_entry.init("fuzz"));
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    Session s;
    // The plug-in is created from the factory's first descriptor.
    s.plugin = factory->create_plugin(factory, &kHost, factory->get_plugin_descriptor(factory, 0)->id);
    TRVL_FUZZ_CHECK(s.plugin && s.plugin->init(s.plugin));
    s.params = static_cast<const clap_plugin_params_t*>(s.plugin->get_extension(s.plugin, CLAP_EXT_PARAMS));
    s.state = static_cast<const clap_plugin_state_t*>(s.plugin->get_extension(s.plugin, CLAP_EXT_STATE));
    // The infos are read once. checkRanges, event building and the parameter calls all rely on
    // them.
    for (uint32_t i = 0; i < s.params->count(s.plugin); ++i) {
        clap_param_info_t info{};
        TRVL_FUZZ_CHECK(s.params->get_info(s.plugin, i, &info));
        s.infos.push_back(info);
    }

    // At most 48 steps, ending early when the fuzzed bytes run out.
    for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            if (!s.active) {
                const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0, 192000.0};
                const double rate = in.ConsumeBool() ? rates[in.ConsumeIntegralInRange<int>(0, 4)]
                                                     : in.ConsumeFloatingPoint<double>();
                const uint32_t maxFrames = in.ConsumeIntegralInRange<uint32_t>(1, kMaxBlock);
                s.active = s.plugin->activate(s.plugin, rate, 1, maxFrames);
                // Only rates an audio device can run at are accepted.
                if (s.active) TRVL_FUZZ_CHECK(rate >= 1000.0 && rate <= 1536000.0);
                // The block size is stored only on success, so process never asks for more frames
                // than were accepted.
                if (s.active) s.maxFrames = maxFrames;
            } else {
                // Processing is stopped before deactivate, so the calls keep CLAP's order.
                if (s.processing) s.plugin->stop_processing(s.plugin);
                s.plugin->deactivate(s.plugin);
                s.active = s.processing = false;
            }
            break;
        case 1:
            // Toggles processing. A failed start leaves processing false.
            if (s.active && !s.processing)
                s.processing = s.plugin->start_processing(s.plugin);
            else if (s.processing) {
                s.plugin->stop_processing(s.plugin);
                s.processing = false;
            }
            break;
        case 2:
        // Three of the ten choices lead to process, which weights the run toward audio blocks.
        case 3:
        case 4:
            if (s.processing) process(s, in);
            break;
        case 5:
            if (s.active) s.plugin->reset(s.plugin);
            break;
        case 6: {
            Events events;
            for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) addEvent(events, in, s, 0);
            Sink sink;
            // Flush gets events all at time 0, and sometimes a null output list.
            s.params->flush(s.plugin, &events.list, in.ConsumeBool() ? &sink.list : nullptr);
            s.checkRanges();
            break;
        }
        case 7:
            parameterCalls(s, in);
            break;
        case 8:
            stateCalls(s, in);
            break;
        default:
            otherCalls(s, in);
            break;
        }
    }
    // Teardown follows CLAP's order: stop, deactivate, destroy, deinit.
    if (s.processing) s.plugin->stop_processing(s.plugin);
    if (s.active) s.plugin->deactivate(s.plugin);
    s.plugin->destroy(s.plugin);
    clap_entry.deinit();
    return 0;
}
