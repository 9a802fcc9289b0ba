// The clap_plugin operation table of an instance and the extension records it offers.
#pragma once

#include "core/plugin/clap_abi.h"
#include "core/plugin/factory_presets_ext.h"

namespace trvl {

struct PluginInstance;

clap_plugin_t makePluginRecord(PluginInstance* instance);

const clap_plugin_audio_ports_t* audioPortsExtension();
const clap_plugin_note_ports_t* notePortsExtension();
const clap_plugin_params_t* paramsExtension();
const clap_plugin_state_t* stateExtension();
const clap_plugin_latency_t* latencyExtension();
const clap_plugin_tail_t* tailExtension();
const trvl_plugin_factory_presets_t* factoryPresetsExtension();
// The editor (ext_gui.cpp); null where this platform has no window API.
const clap_plugin_gui_t* guiExtension();
// Ticks for the X11 editor; null on Windows, whose editor has its own timer.
const clap_plugin_timer_support_t* timerSupportExtension();
const clap_plugin_posix_fd_support_t* posixFdSupportExtension();

// The audio call and the event handler it shares with the parameter flush.
clap_process_status processBlock(PluginInstance& self, const clap_process_t* process);
void handleInputEvent(PluginInstance& self, const clap_event_header_t* event,
                      const clap_output_events_t* out);
void drainHostEvents(PluginInstance& self, const clap_output_events_t* out);

} // namespace trvl
