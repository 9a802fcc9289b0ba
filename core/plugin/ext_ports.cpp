// Audio ports, the "FX switches" note port, latency and tail.
#include "core/plugin/plugin_calls.h"

#include <cstdio>
#include <cstring>

namespace trvl {
namespace {

// The same single port is reported for input and for output.
uint32_t CLAP_ABI audioPortCount(const clap_plugin_t*, bool) { return 1; }

// Both directions share id 0 and differ only in name; any index other than 0 is refused.
bool CLAP_ABI audioPortGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (index != 0 || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Main In" : "Main Out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = 0; // input and output may share buffers
    return true;
}

// Only the input side has a note port; because the output count is 0, notePortGet refuses output
// as well.
uint32_t CLAP_ABI notePortCount(const clap_plugin_t*, bool isInput) { return isInput ? 1 : 0; }

bool CLAP_ABI notePortGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info) {
    if (index != 0 || !isInput || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    // Both CLAP and MIDI note events are accepted, and CLAP is preferred.
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    std::snprintf(info->name, sizeof info->name, "%s", "FX switches");
    return true;
}

uint32_t CLAP_ABI latencyGet(const clap_plugin_t*) { return 0; }
// 4294967295 is the largest uint32_t value.
uint32_t CLAP_ABI tailGet(const clap_plugin_t*) { return 4294967295u; } // endless: delays and reverbs ring on

// Constant records that the getters below return by address, one shared by every instance.
const clap_plugin_audio_ports_t kAudioPorts = {audioPortCount, audioPortGet};
const clap_plugin_note_ports_t kNotePorts = {notePortCount, notePortGet};
const clap_plugin_latency_t kLatency = {latencyGet};
const clap_plugin_tail_t kTail = {tailGet};

} // namespace

const clap_plugin_audio_ports_t* audioPortsExtension() { return &kAudioPorts; }
const clap_plugin_note_ports_t* notePortsExtension() { return &kNotePorts; }
const clap_plugin_latency_t* latencyExtension() { return &kLatency; }
const clap_plugin_tail_t* tailExtension() { return &kTail; }

} // namespace trvl
