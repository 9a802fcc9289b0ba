// Feeds a plug-in block by block as a playing DAW track does: stereo audio into the main
// input port, a transport that advances with every block, and the host's events.
#pragma once

#include "tools/tarvello5/audio_data.h"
#include "tools/tarvello5/clap_host.h"
#include "tools/tarvello5/hosted_plugin.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace trvl::tool {

struct RunSettings {
    double sampleRate = 48000.0;
    double tempo = 120.0;
    uint32_t maxBlock = 512;
    // When set, the transport plays only while it holds true, and the song position stands
    // still otherwise (a DAW's play button).
    const std::atomic<bool>* playing = nullptr;
    // Answer the plug-in's host requests after each block; off where run is called on an audio
    // thread of its own and the main thread answers them.
    bool serviceRequests = true;
};

class BlockRunner {
public:
    // Activates the plug-in with the settings and starts processing.
    BlockRunner(HostedPlugin& plugin, const RunSettings& settings);
    BlockRunner(const BlockRunner&) = delete;
    BlockRunner& operator=(const BlockRunner&) = delete;

    // Events for the next block only; cleared once it has run.
    InputEventList& nextEvents() { return inEvents_; }

    // Stereo input of the next block (maxBlock frames each).
    float* inputLeft() { return inLeft_.data(); }
    float* inputRight() { return inRight_.data(); }

    // Stereo output of the last block: the main output port's first two channels, the first
    // one twice when the port is mono.
    const float* outputLeft() const { return outLeft_; }
    const float* outputRight() const { return outRight_; }

    // Runs one block of `frames` frames (at most maxBlock) and returns the nanoseconds the
    // process call took. A CLAP_PROCESS_ERROR answer is a runtime failure.
    int64_t run(uint32_t frames);
    // What the last run's process call cost the thread (see threadTimeNanoseconds) and the
    // page faults it took (0 when the system does not tell).
    int64_t lastThreadTime() const { return lastThreadTime_; }
    uint64_t lastPageFaults() const { return lastPageFaults_; }

    uint64_t position() const { return position_; }
    uint32_t maxBlock() const { return settings_.maxBlock; }
    const OutputEventList& outputEvents() const { return outEvents_; }

private:
    struct Port {
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };
    void fillTransport();
    bool isPlaying() const { return !settings_.playing || settings_.playing->load(); }
    void feedInputPorts(uint32_t frames);

    HostedPlugin& plugin_;
    RunSettings settings_;
    std::vector<float> inLeft_, inRight_;
    std::vector<Port> inputPorts_, outputPorts_;
    std::vector<clap_audio_buffer_t> inputBuffers_, outputBuffers_;
    const float* outLeft_ = nullptr;
    const float* outRight_ = nullptr;
    clap_event_transport_t transport_{};
    InputEventList inEvents_;
    OutputEventList outEvents_;
    uint64_t position_ = 0;
    uint64_t songPosition_ = 0; // frames played
    int64_t lastThreadTime_ = 0;
    uint64_t lastPageFaults_ = 0;
};

// Runs `frames` frames of the input through the runner in blocks of maxBlock and returns
// the stereo output at the input's rate. A shorter input plays again from its start; a mono
// input plays on both sides. progress, when set, hears the fraction done after each block.
AudioData renderThrough(BlockRunner& runner, const AudioData& input, size_t frames,
                        const std::function<void(double)>& progress = {});

} // namespace trvl::tool
