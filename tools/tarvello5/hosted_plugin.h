// One plug-in instance driven through its clap_plugin record, with every result checked.
// The destructor walks the lifecycle back down (stop processing, deactivate, destroy).
#pragma once

#include "core/plugin/clap_abi.h"
#include "tools/tarvello5/clap_host.h"
#include "tools/tarvello5/clap_module.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trvl::tool {

class HostedPlugin {
public:
    // Creates the plug-in of the given factory index and calls init.
    HostedPlugin(const ClapModule& module, HostRecord& host, uint32_t index = 0);
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    const clap_plugin_descriptor_t& descriptor() const { return *descriptor_; }
    const void* extension(const char* id) const { return plugin_->get_extension(plugin_, id); }
    const clap_plugin_t* clap() const { return plugin_; }
    const clap_plugin_params_t* params() const { return params_; }
    const clap_plugin_state_t* state() const { return state_; }

    std::vector<clap_audio_port_info_t> audioPorts(bool input) const;
    std::vector<clap_note_port_info_t> notePorts(bool input) const;
    std::vector<clap_param_info_t> paramInfos() const;
    std::optional<std::string> valueText(clap_id id, double value) const;

    // Null when the plug-in has no such extension. Latency needs an active plug-in.
    std::optional<uint32_t> latency() const;
    std::optional<uint32_t> tail() const;

    // The state extension through in-memory streams. saveState throws when the plug-in has
    // no state extension or its save fails; loadState returns the plug-in's answer.
    std::vector<uint8_t> saveState() const;
    bool loadState(const std::vector<uint8_t>& bytes);

    void activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    void startProcessing();
    void stopProcessing();
    clap_process_status process(const clap_process_t& process);
    // The plug-in's reset, as the audio thread calls it (active).
    void reset();
    bool active() const { return active_; }
    bool processing() const { return processing_; }

    // Answers what the plug-in asked of the host since the last call: the main-thread
    // callback, a parameter flush when not processing, a restart. Main thread, between blocks.
    void serviceHostRequests();

private:
    HostRecord& host_;
    const clap_plugin_descriptor_t* descriptor_ = nullptr;
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_audio_ports_t* audioPorts_ = nullptr;
    const clap_plugin_note_ports_t* notePorts_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    double sampleRate_ = 0.0;
    uint32_t minFrames_ = 0;
    uint32_t maxFrames_ = 0;
};

} // namespace trvl::tool
