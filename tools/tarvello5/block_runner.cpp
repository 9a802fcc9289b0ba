/*
 * Drives a hosted CLAP plug-in one block at a time. The constructor reads the audio ports, gives
 * each channel a buffer of maxBlock floats, then activates the plug-in and starts processing. Each
 * run copies the caller's stereo input into the ports and builds a transport from the song
 * position. It then hands the queued events to process, clears them, and advances the steady and
 * song positions. renderThrough loops an input through run block by block and interleaves the
 * first two output channels into a stereo result.
 */
#include "tools/tarvello5/block_runner.h"

#include "tools/tarvello5/platform.h"
#include "tools/tarvello5/tool_error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace trvl::tool {

namespace {

// A port that reports more channels than this is refused, which bounds what a plug-in's answer can
// make the host allocate.
constexpr uint32_t kMaxChannelsPerPort = 64;

} // namespace

BlockRunner::BlockRunner(HostedPlugin& plugin, const RunSettings& settings)
    : plugin_(plugin), settings_(settings), inLeft_(settings.maxBlock, 0.0f),
      inRight_(settings.maxBlock, 0.0f) {
    // Ports are read while the plug-in is inactive, as CLAP asks.
    const auto inputs = plugin_.audioPorts(true);
    const auto outputs = plugin_.audioPorts(false);
    // Only outputs are required. A plug-in with no input ports gets null audio_inputs.
    if (outputs.empty()) throw failure("the plug-in has no audio output port");

    // The raw pointers in pointers and data32 point into the channel vectors. They stay valid only
    // while those vectors keep their size, and nothing after construction resizes them.
    auto build = [&](const std::vector<clap_audio_port_info_t>& infos, std::vector<Port>& ports,
                     std::vector<clap_audio_buffer_t>& buffers) {
        ports.resize(infos.size());
        buffers.resize(infos.size());
        for (size_t i = 0; i < infos.size(); ++i) {
            const uint32_t channels = infos[i].channel_count;
            if (channels > kMaxChannelsPerPort)
                throw failure("audio port " + std::to_string(i) + " has " + std::to_string(channels) +
                              " channels");
            // Each channel holds maxBlock zeroed floats, so any run of up to maxBlock frames fits.
            ports[i].channels.assign(channels, std::vector<float>(settings_.maxBlock, 0.0f));
            for (auto& channel : ports[i].channels) ports[i].pointers.push_back(channel.data());
            buffers[i] = clap_audio_buffer_t{};
            buffers[i].data32 = ports[i].pointers.data();
            buffers[i].data64 = nullptr;
            buffers[i].channel_count = channels;
            buffers[i].latency = 0;
            buffers[i].constant_mask = 0;
        }
    };
    build(inputs, inputPorts_, inputBuffers_);
    build(outputs, outputPorts_, outputBuffers_);
    // outputLeft reads the main port's first channel, so that channel must exist. A mono port then
    // serves both sides.
    if (outputPorts_[0].channels.empty()) throw failure("the main audio output port has no channels");
    outLeft_ = outputPorts_[0].pointers[0];
    outRight_ = outputPorts_[0].pointers.size() > 1 ? outputPorts_[0].pointers[1] : outLeft_;

    plugin_.activate(settings_.sampleRate, 1, settings_.maxBlock);
    plugin_.startProcessing();
}

void BlockRunner::feedInputPorts(uint32_t frames) {
    for (size_t p = 0; p < inputPorts_.size(); ++p) {
        auto& channels = inputPorts_[p].channels;
        // A mono main input gets the average of the two sides; for example, left 1.0 and right 0.0
        // give 0.5.
        if (p == 0 && channels.size() == 1) {
            for (uint32_t i = 0; i < frames; ++i) channels[0][i] = 0.5f * (inLeft_[i] + inRight_[i]);
            continue;
        }
        // All channels other than the main port's first two are zeroed. Only the frames this block
        // uses are written.
        for (size_t c = 0; c < channels.size(); ++c) {
            const float* source = p == 0 && c == 0   ? inLeft_.data()
                                  : p == 0 && c == 1 ? inRight_.data()
                                                     : nullptr;
            if (source != nullptr)
                std::copy(source, source + frames, channels[c].begin());
            else
                std::fill(channels[c].begin(), channels[c].begin() + frames, 0.0f);
        }
    }
}

void BlockRunner::fillTransport() {
    // At 48000 Hz and 120 BPM, song position 96000 is 2 s, which is 4 beats and bar 1, so
    // bar_start is 4 beats. Positions are rounded into CLAP's fixed-point beat and second units.
    const double seconds = static_cast<double>(songPosition_) / settings_.sampleRate;
    const double beats = seconds * settings_.tempo / 60.0;
    const double bar = std::floor(beats / 4.0);
    transport_ = clap_event_transport_t{};
    transport_.header.size = sizeof(transport_);
    transport_.header.time = 0;
    transport_.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    transport_.header.type = CLAP_EVENT_TRANSPORT;
    transport_.header.flags = 0;
    transport_.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                       CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    // A stopped transport keeps its position and only drops the playing flag.
    if (isPlaying()) transport_.flags |= CLAP_TRANSPORT_IS_PLAYING;
    transport_.song_pos_beats = static_cast<clap_beattime>(std::llround(beats * CLAP_BEATTIME_FACTOR));
    transport_.song_pos_seconds = static_cast<clap_sectime>(std::llround(seconds * CLAP_SECTIME_FACTOR));
    transport_.tempo = settings_.tempo;
    transport_.tempo_inc = 0.0;
    transport_.bar_start = static_cast<clap_beattime>(std::llround(bar * 4.0 * CLAP_BEATTIME_FACTOR));
    transport_.bar_number = static_cast<int32_t>(bar);
    transport_.tsig_num = 4;
    transport_.tsig_denom = 4;
}

int64_t BlockRunner::run(uint32_t frames) {
    // Requests above maxBlock are cut to maxBlock, because the buffers hold no more.
    frames = std::min(frames, settings_.maxBlock);
    feedInputPorts(frames);
    fillTransport();
    // Output events are kept only for the block just run.
    outEvents_.clear();

    clap_process_t process{};
    process.steady_time = static_cast<int64_t>(position_);
    process.frames_count = frames;
    process.transport = &transport_;
    process.audio_inputs = inputBuffers_.empty() ? nullptr : inputBuffers_.data();
    process.audio_outputs = outputBuffers_.data();
    process.audio_inputs_count = static_cast<uint32_t>(inputBuffers_.size());
    process.audio_outputs_count = static_cast<uint32_t>(outputBuffers_.size());
    process.in_events = inEvents_.clap();
    process.out_events = outEvents_.clap();

    // Page faults and thread time bracket only the process call. If either fault reading is
    // missing, the count is 0.
    const std::optional<uint64_t> faultsBefore = pageFaults();
    const int64_t threadBefore = threadTimeNanoseconds();
    const auto start = std::chrono::steady_clock::now();
    const clap_process_status status = plugin_.process(process);
    const auto end = std::chrono::steady_clock::now();
    lastThreadTime_ = threadTimeNanoseconds() - threadBefore;
    const std::optional<uint64_t> faultsAfter = pageFaults();
    lastPageFaults_ = faultsBefore && faultsAfter ? *faultsAfter - *faultsBefore : 0;
    // The throw comes before the clear and the advance, so the events stay queued and both
    // positions stay unchanged.
    if (status == CLAP_PROCESS_ERROR)
        throw failure("clap_plugin.process returned CLAP_PROCESS_ERROR at frame " +
                      std::to_string(position_));

    // Clearing after process is what makes nextEvents apply to a single block.
    inEvents_.clear();
    position_ += frames;
    // position_ (steady_time) counts every frame run, while songPosition_ counts only frames run
    // while playing.
    if (isPlaying()) songPosition_ += frames;
    // Host requests are answered on this thread, after the block has been processed.
    if (settings_.serviceRequests) plugin_.serviceHostRequests();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
}

AudioData renderThrough(BlockRunner& runner, const AudioData& input, size_t frames,
                        const std::function<void(double)>& progress) {
    const size_t inFrames = input.frames();
    const uint32_t inChannels = input.channels;
    // An empty input is allowed when frames is 0; the result is then an empty output and no block
    // runs.
    if (inFrames == 0 && frames > 0) throw failure("the input holds no audio");
    AudioData output;
    output.sampleRate = input.sampleRate;
    output.channels = 2;
    output.samples.resize(frames * 2);
    size_t source = 0;
    for (size_t done = 0; done < frames;) {
        // Blocks hold at most maxBlock frames, so 1000 frames at maxBlock 512 run as 512 and then
        // 488.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(runner.maxBlock(), frames - done));
        float* left = runner.inputLeft();
        float* right = runner.inputRight();
        for (uint32_t i = 0; i < n; ++i) {
            // source counts input frames and wraps to 0 at the end. A mono input feeds the same
            // sample to both sides, and channels past the second are ignored.
            const float* frame = input.samples.data() + source * inChannels;
            left[i] = frame[0];
            right[i] = inChannels > 1 ? frame[1] : frame[0];
            if (++source == inFrames) source = 0;
        }
        runner.run(n);
        const float* outLeft = runner.outputLeft();
        const float* outRight = runner.outputRight();
        for (uint32_t i = 0; i < n; ++i) {
            output.samples[2 * (done + i)] = outLeft[i];
            output.samples[2 * (done + i) + 1] = outRight[i];
        }
        done += n;
        // After the first block of the example above, progress hears 512/1000 = 0.512.
        if (progress) progress(static_cast<double>(done) / static_cast<double>(frames));
    }
    return output;
}

} // namespace trvl::tool
