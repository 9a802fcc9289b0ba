// The audio call: host events, MIDI slot switching, one engine call, the bypass crossfade.
#include "core/params/param_table.h"
#include "core/plugin/plugin_calls.h"
#include "core/plugin/plugin_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace trvl {
namespace {

// Keys 60 to 65 map to parameter ids 123 to 128; key 63, for example, drives id 126.
constexpr int kFirstSwitchKey = 60;
constexpr int kLastSwitchKey = 65;
constexpr int kSwitchParamOffset = 63; // key 60 -> FX1 Bypass (123)

// Sent at time 0 with note, port, channel and key set to -1, so the event applies to every note.
// The `try_push` result is ignored, so a full queue drops the event.
void pushValue(const clap_output_events_t* out, uint32_t id, double value) {
    if (!out || !out->try_push) return;
    clap_event_param_value_t ev{};
    ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = id;
    ev.cookie = nullptr;
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    out->try_push(out, &ev.header);
}

void pushGesture(const clap_output_events_t* out, uint16_t type, uint32_t id) {
    if (!out || !out->try_push) return;
    clap_event_param_gesture_t ev{};
    ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    ev.param_id = id;
    out->try_push(out, &ev.header);
}

// Keys outside 60 to 65 are ignored. An unchanged value sends nothing, so a held or repeated note
// does not flood the host.
void setSwitch(PluginInstance& self, int key, float x, const clap_output_events_t* out) {
    if (key < kFirstSwitchKey || key > kLastSwitchKey) return;
    const int id = key + kSwitchParamOffset;
    if (self.values.get(id) == x) return;
    self.values.set(id, x);
    pushValue(out, static_cast<uint32_t>(id), x);
}

// Holding a key switches its slot on; releasing it switches the slot off.
void noteSwitch(PluginInstance& self, int key, bool on, const clap_output_events_t* out) {
    // Note-on writes 0 to the slot's bypass (the slot plays), and release writes 1.
    setSwitch(self, key, on ? 0.0f : 1.0f, out);
}

void applyParamValue(PluginInstance& self, clap_id id, double value) {
    // Bypass is not stored in `values`. Any value at or above 0.5 counts as on, so 0.7 gives 1.
    if (id == kBypassParamId) {
        self.bypass.store(value >= 0.5 ? 1.0f : 0.0f, std::memory_order_relaxed);
        return;
    }
    // Ids missing from the table are ignored, and host values are clamped to the parameter's
    // range.
    if (const ParamInfo* info = findParam(id))
        self.values.set(static_cast<int>(id), static_cast<float>(clampToRange(*info, value)));
}

} // namespace

void drainHostEvents(PluginInstance& self, const clap_output_events_t* out) {
    // Runs inside `processBlock` on the audio thread and hands the editor's queued events to the
    // host in the order they were pushed.
    self.events.drain([&](const HostEvent& e) {
        switch (e.kind) {
        case HostEventKind::ValueChange:
            pushValue(out, e.paramId, e.value);
            break;
        case HostEventKind::GestureBegin:
            pushGesture(out, CLAP_EVENT_PARAM_GESTURE_BEGIN, e.paramId);
            break;
        case HostEventKind::GestureEnd:
            pushGesture(out, CLAP_EVENT_PARAM_GESTURE_END, e.paramId);
            break;
        }
    });
}

void handleInputEvent(PluginInstance& self, const clap_event_header_t* ev, const clap_output_events_t* out) {
    // Events come from the host: read no field beyond the size it declares.
    if (!ev || ev->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
    switch (ev->type) {
    case CLAP_EVENT_NOTE_ON:
        if (ev->size >= sizeof(clap_event_note_t)) {
            const auto* n = reinterpret_cast<const clap_event_note_t*>(ev);
            // A note-on with velocity 0 counts as a release.
            noteSwitch(self, n->key, n->velocity > 0.0, out);
        }
        break;
    case CLAP_EVENT_NOTE_OFF:
        if (ev->size >= sizeof(clap_event_note_t))
            setSwitch(self, reinterpret_cast<const clap_event_note_t*>(ev)->key, 1.0f, out);
        break;
    case CLAP_EVENT_PARAM_VALUE:
        if (ev->size >= sizeof(clap_event_param_value_t)) {
            const auto* p = reinterpret_cast<const clap_event_param_value_t*>(ev);
            applyParamValue(self, p->param_id, p->value);
        }
        break;
    case CLAP_EVENT_MIDI:
        if (ev->size >= sizeof(clap_event_midi_t)) {
            const auto* m = reinterpret_cast<const clap_event_midi_t*>(ev);
            // The low nibble is the channel and is ignored, so 0x93 is treated as 0x90. A note-on
            // with data[2] == 0 acts as note-off.
            const int status = m->data[0] & 0xF0;
            if (status == 0x90)
                noteSwitch(self, m->data[1], m->data[2] > 0, out);
            else if (status == 0x80)
                setSwitch(self, m->data[1], 1.0f, out);
        }
        break;
    default:
        break;
    }
}

clap_process_status processBlock(PluginInstance& self, const clap_process_t* process) {
    // Editor events go out first, so they reach the host in this block's output queue.
    drainHostEvents(self, process->out_events);

    clap_audio_buffer_t* outPort = process->audio_outputs;
    if (process->audio_outputs_count < 1 || !outPort || !outPort->data32 || outPort->channel_count < 1 ||
        !outPort->data32[0])
        return CLAP_PROCESS_ERROR;
    float* outLeft = outPort->data32[0];
    // For mono output the engine is given `outLeft` for both channels.
    float* outRight = outPort->channel_count >= 2 ? outPort->data32[1] : nullptr;

    const float* inLeft = nullptr;
    const float* inRight = nullptr;
    const clap_audio_buffer_t* inPort = process->audio_inputs;
    if (process->audio_inputs_count >= 1 && inPort && inPort->data32 && inPort->channel_count >= 1 &&
        inPort->data32[0]) {
        inLeft = inPort->data32[0];
        // A mono input feeds the same samples to both channels.
        inRight = inPort->channel_count >= 2 && inPort->data32[1] ? inPort->data32[1] : inLeft;
    }

    TransportInfo transport;
    if (const clap_event_transport_t* t = process->transport) {
        // A tempo counts only when the host flags it and it is finite.
        transport.hasTempo = (t->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && std::isfinite(t->tempo);
        if (transport.hasTempo) transport.tempo = t->tempo;
        transport.hasBeatsTimeline = (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0;
        // `song_pos_beats` is fixed-point; dividing by `CLAP_BEATTIME_FACTOR` gives beats.
        transport.songPosition =
            static_cast<double>(t->song_pos_beats) * (1.0 / static_cast<double>(CLAP_BEATTIME_FACTOR));
        transport.playing = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    }
    // Published through relaxed atomics for readers outside the audio thread.
    self.hostTempo.store(transport.hasTempo ? transport.tempo : 0.0, std::memory_order_relaxed);
    self.hostPlaying.store(transport.playing, std::memory_order_relaxed);

    if (const clap_input_events_t* in = process->in_events; in && in->size && in->get) {
        const uint32_t count = in->size(in);
        for (uint32_t i = 0; i < count; ++i) handleInputEvent(self, in->get(in, i), process->out_events);
    }

    const uint32_t frames = process->frames_count;
    // Stays true while the fade is still above 0 after bypass is switched off, so the fade back to
    // wet can finish.
    const bool bypassing = self.bypass.load(std::memory_order_relaxed) >= 0.5f || self.bypassFade > 0.0f;
    // Capped at the dry buffers' size, which activate set to `maxFrames`.
    const uint32_t n = std::min<uint32_t>(frames, static_cast<uint32_t>(self.dryLeft.size()));
    if (bypassing && n > 0) {
        if (inLeft) {
            // The dry copy is taken before the engine runs, since the engine overwrites the
            // outputs and the host may share input and output buffers.
            std::memcpy(self.dryLeft.data(), inLeft, n * sizeof(float));
            std::memcpy(self.dryRight.data(), inRight, n * sizeof(float));
        } else {
            std::fill_n(self.dryLeft.data(), n, 0.0f);
            std::fill_n(self.dryRight.data(), n, 0.0f);
        }
    }
    // With no input the outputs are zeroed and used as the engine's input, so it processes silence
    // in place.
    if (!inLeft) {
        std::fill_n(outLeft, frames, 0.0f);
        if (outRight) std::fill_n(outRight, frames, 0.0f);
        inLeft = outLeft;
        inRight = outRight ? outRight : outLeft;
    }

    // Flush denormals to zero while our DSP runs; the host's mode is restored after.
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u); // FTZ | DAZ
    self.engine.processBlock(inLeft, inRight, outLeft, outRight ? outRight : outLeft, frames, transport);
    // Restored at once so the host's floating-point mode is unchanged once this call returns.
    _mm_setcsr(savedCsr);

    if (bypassing) {
        const float target = self.bypass.load(std::memory_order_relaxed) >= 0.5f ? 1.0f : 0.0f;
        // Each sample moves the fade by 1/256, so a full change from 0 to 1 takes 256 samples.
        constexpr float step = 1.0f / 256.0f;
        float fade = self.bypassFade;
        for (uint32_t i = 0; i < n; ++i) {
            fade = fade < target ? std::min(fade + step, target) : std::max(fade - step, target);
            // The result is wet plus (dry minus wet) times fade: fade 0 keeps the wet signal, 1
            // gives dry, and 0.5 their mean.
            outLeft[i] += (self.dryLeft[i] - outLeft[i]) * fade;
            if (outRight) outRight[i] += (self.dryRight[i] - outRight[i]) * fade;
        }
        self.bypassFade = fade;
    }

    // Outputs are never flagged constant, so the host treats every sample as meaningful.
    outPort->constant_mask = 0;
    return CLAP_PROCESS_CONTINUE;
}

} // namespace trvl
