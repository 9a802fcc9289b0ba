// tarvello5 gui: opens the plug-in's editor in a window of the tool's own, as a DAW does: the
// gui extension, timers and descriptors served by the host's loop, an audio thread playing the
// default input with a running transport, and the parameter events the plug-in sends printed.
#include "tools/tarvello5/audio_file.h"
#include "tools/tarvello5/block_runner.h"
#include "tools/tarvello5/clap_host.h"
#include "tools/tarvello5/clap_module.h"
#include "tools/tarvello5/commands.h"
#include "tools/tarvello5/default_input.h"
#include "tools/tarvello5/gui_window.h"
#include "tools/tarvello5/hosted_plugin.h"
#include "tools/tarvello5/options.h"
#include "tools/tarvello5/platform.h"
#include "tools/tarvello5/png_writer.h"
#include "tools/tarvello5/preset_source.h"
#include "tools/tarvello5/tool_error.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trvl::tool {

const char* const kGuiHelp = R"(usage: tarvello5 gui [options]

Opens the plug-in's editor in a window of its own while an audio thread plays the
built-in drums and chords (or --input) through the plug-in with a running transport
at 120 BPM. Parameter
events the plug-in sends to the host are printed as they arrive, and its state each
time it marks it dirty; closing the window (or Ctrl+Q) prints the state once more and
exits. Space is the host's play/stop key.

options:
  --preset NAME|ROW|FILE  factory preset by name or row, or a preset or state file
  --scale S               the host's scale for the editor (default 1)
  --size WxH              size of the host's window (default: the editor's size)
  --screenshot FILE       write the editor at frame N as FILE.bmp and FILE.png, then exit
  --frame N               the frame of --screenshot (default 90)
  --at S1[,S2...]         instead of --frame: for each time, the first frame drawn after S
                          seconds of audio have played, as FILE-1.bmp/.png, FILE-2..., in
                          order; the audio times of each and of the frame before are printed
  --input FILE            play this audio file in a loop instead of the built-in drums and
                          chords (at its own sample rate; mono plays on both sides)
  --seconds S             close after S seconds and print the GUI thread's CPU time
  --save-state FILE       on closing, write the plug-in's saved state to FILE, as a DAW stores it
  --module PATH           the CLAP module (default: Tarvello5.clap beside this program)
)";

namespace {

// A width or height of 0 means the editor's own size. `frame` and `at` exclude each other, and
// both need `screenshot`.
struct GuiOptions {
    std::optional<PresetRequest> preset;
    double scale = 1.0;
    uint32_t width = 0, height = 0;
    std::string screenshot;
    std::optional<uint32_t> frame;
    std::vector<double> at;
    std::string inputPath;
    std::optional<double> seconds;
    std::string statePath;
    std::string modulePath;
};

// Splits at the first 'x', so "800x600" gives 800 by 600. Each side must be 100-16384.
void parseSize(const std::string& text, GuiOptions& o) {
    const size_t x = text.find('x');
    if (x == std::string::npos) throw usageError("--size wants WxH, not \"" + text + "\"");
    o.width = parseCount(text.substr(0, x), "--size width", 100, 16384);
    o.height = parseCount(text.substr(x + 1), "--size height", 100, 16384);
}

// "S1,S2,...": seconds, in rising order.
std::vector<double> parseTimes(const std::string& text) {
    std::vector<double> times;
    size_t from = 0;
    while (true) {
        const size_t comma = text.find(',', from);
        // For the last item `comma` is npos, and `npos - from` makes `substr` take the rest. For
        // example, "1,2.5" gives {1, 2.5}.
        times.push_back(parseNumber(text.substr(from, comma - from), "--at", 0.0, 86400.0));
        // Only a strictly falling time is rejected, so equal times are allowed.
        if (times.size() > 1 && times.back() < times[times.size() - 2])
            throw usageError("--at wants its times in rising order");
        if (comma == std::string::npos) return times;
        from = comma + 1;
    }
}

// After printing help it sets `helpShown` and returns whatever was parsed so far, which the caller
// ignores.
GuiOptions parseOptions(const std::vector<std::string>& arguments, bool& helpShown) {
    ArgList args(arguments);
    GuiOptions o;
    while (!args.done()) {
        if (args.flag("--help") || args.flag("-h")) {
            std::fputs(kGuiHelp, stdout);
            helpShown = true;
            return o;
        }
        if (args.option("--preset"))
            o.preset = parsePresetArgument(args.value());
        else if (args.option("--scale"))
            o.scale = parseNumber(args.value(), "--scale", 0.25, 4.0);
        else if (args.option("--size"))
            parseSize(args.value(), o);
        else if (args.option("--screenshot"))
            o.screenshot = args.value();
        else if (args.option("--frame"))
            o.frame = parseCount(args.value(), "--frame", 1, 100000);
        else if (args.option("--at"))
            o.at = parseTimes(args.value());
        else if (args.option("--input"))
            o.inputPath = args.value();
        else if (args.option("--seconds"))
            o.seconds = parseNumber(args.value(), "--seconds", 0.0, 86400.0);
        else if (args.option("--save-state"))
            o.statePath = args.value();
        else if (args.option("--module"))
            o.modulePath = args.value();
        else if (args.atUnknownOption())
            throw usageError("gui: unknown option " + args.peek());
        else
            throw usageError("gui: unexpected argument " + args.takePositional());
    }
    // Dependencies between options are checked only after all arguments are read, so their order
    // on the command line does not matter.
    if (o.frame && o.screenshot.empty()) throw usageError("--frame needs --screenshot");
    if (!o.at.empty() && o.screenshot.empty()) throw usageError("--at needs --screenshot");
    if (!o.at.empty() && o.frame) throw usageError("--at and --frame exclude each other");
    return o;
}

// A dot counts only after the last separator. "out/a.png" with ".bmp" gives "out/a.bmp", and
// "v1.2/shot" gives "v1.2/shot.bmp". An empty extension strips it.
std::string withExtension(const std::string& path, const char* extension) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + extension;
}

// The bottom-up 24-bit BMP the editor writes, as top-down RGB.
bool readBmp(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height,
             std::vector<uint8_t>& rgb) {
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    // 54 bytes cover the 14-byte BMP file header and the 40-byte info header. Width, height and
    // the pixel offset are little-endian fields within them.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    width = u32(18);
    height = u32(22);
    const uint32_t offset = u32(10);
    // `bytes[28]` is the low byte of the bits-per-pixel field. A negative (top-down) height reads
    // as a huge unsigned value and fails the 16384 limit.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || bytes[28] != 24) return false;
    // Rows are padded to a multiple of 4 bytes, so a width of 5 gives 15 bytes padded to 16.
    const size_t stride = (size_t{width} * 3 + 3) & ~size_t{3};
    if (offset < 54 || bytes.size() < offset + stride * height) return false;
    rgb.resize(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        // Row 0 of the output is the last row stored in the file.
        const uint8_t* src = bytes.data() + offset + size_t{height - 1 - y} * stride;
        uint8_t* dst = rgb.data() + size_t{y} * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            // BMP pixels are stored blue, green, red; the order is swapped to RGB.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return true;
}

// The plug-in's output events, collected on the audio thread and printed on the main thread.
class EventLog {
public:
    // Only core parameter values and gesture begin or end events are kept. The size check ensures
    // the event really holds the larger struct before the cast. The line is formatted outside the
    // lock, so the audio thread holds it only while appending.
    void add(const clap_event_header_t& e) {
        if (e.space_id != CLAP_CORE_EVENT_SPACE_ID) return;
        char line[96];
        if (e.type == CLAP_EVENT_PARAM_VALUE && e.size >= sizeof(clap_event_param_value_t)) {
            const auto& v = reinterpret_cast<const clap_event_param_value_t&>(e);
            std::snprintf(line, sizeof line, "param %u value %.9g\n", v.param_id, v.value);
        } else if ((e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e.type == CLAP_EVENT_PARAM_GESTURE_END) &&
                   e.size >= sizeof(clap_event_param_gesture_t)) {
            const auto& g = reinterpret_cast<const clap_event_param_gesture_t&>(e);
            std::snprintf(line, sizeof line, "param %u gesture %s\n", g.param_id,
                          e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin" : "end");
        } else {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ += line;
    }
    // Swapping under the lock and printing afterwards keeps stdout writes from blocking the audio
    // thread.
    void print() {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            text.swap(pending_);
        }
        if (text.empty()) return;
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
    std::string pending_;
};

// Plays the default input in real time, block by block, until stopped.
class AudioThread {
public:
    // The runner is built before the thread starts. `playing` is stored by address, so the
    // caller's flag must outlive this object. `serviceRequests` is false because the main loop
    // services host requests.
    AudioThread(HostedPlugin& plugin, HostRecord& host, EventLog& log, const std::atomic<bool>& playing,
                AudioData input)
        : input_(std::move(input)) {
        RunSettings settings;
        settings.sampleRate = input_.sampleRate;
        settings.tempo = 120.0;
        settings.maxBlock = kBlock;
        settings.playing = &playing;
        settings.serviceRequests = false;
        runner_ = std::make_unique<BlockRunner>(plugin, settings);
        thread_ = std::thread([this, &host, &log] {
            // The thread registers itself with the host before processing its first block.
            host.setAudioThread(std::this_thread::get_id());
            run(log);
        });
    }
    // `stop_` is checked once per block, so joining waits at most for one block and its sleep.
    ~AudioThread() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;
    // How much audio has been played, in seconds.
    double seconds() const { return static_cast<double>(played_.load()) / input_.sampleRate; }
    // The first failure of the audio thread, or empty.
    std::string error() {
        std::lock_guard<std::mutex> lock(errorMutex_);
        return error_;
    }

private:
    static constexpr uint32_t kBlock = 256;
    // Paced by the steady clock from `start`. After n frames it sleeps until n / rate seconds, so
    // 256 frames at 48000 Hz wake at 5333 µs. A late block finds its deadline past and does not
    // sleep, so it catches up.
    void run(EventLog& log) {
        const auto start = std::chrono::steady_clock::now();
        uint64_t frames = 0;
        size_t source = 0;
        const size_t inFrames = input_.frames();
        const size_t channels = input_.channels;
        // Mono input reads channel 0 for both sides.
        const size_t rightChannel = channels > 1 ? 1 : 0;
        try {
            while (!stop_.load()) {
                float* left = runner_->inputLeft();
                float* right = runner_->inputRight();
                for (uint32_t i = 0; i < kBlock; ++i) {
                    // Samples are interleaved with `channels` floats per frame.
                    left[i] = input_.samples[channels * source];
                    right[i] = input_.samples[channels * source + rightChannel];
                    if (++source == inFrames) source = 0;
                }
                runner_->run(kBlock);
                const OutputEventList& out = runner_->outputEvents();
                for (uint32_t i = 0; i < out.size(); ++i) log.add(*out.at(i));
                frames += kBlock;
                // Published for `seconds()`, which the main thread reads for `--at`.
                played_.store(frames);
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(frames * 1000000 / input_.sampleRate));
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(errorMutex_);
            error_ = e.what();
        }
    }
    AudioData input_;
    std::unique_ptr<BlockRunner> runner_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> played_{0};
    std::thread thread_;
    std::mutex errorMutex_;
    std::string error_;
};

// What --input names, checked, or the built-in drums and chords.
AudioData loadInput(const std::string& path) {
    // Without `--input`, the built-in material at 120 BPM and 48000 Hz is used.
    if (path.empty()) return synthesizeDefaultInput(120.0, 48000);
    AudioData audio = readAudioFile(path);
    if (audio.sampleRate < 8000 || audio.sampleRate > 768000)
        throw failure(path + " has an unusable sample rate of " + std::to_string(audio.sampleRate) + " Hz");
    if (audio.channels == 0 || audio.frames() == 0) throw failure(path + " holds no audio");
    return audio;
}

// Converts the editor's BMP at bmpPath into a PNG beside it; prints what was written.
void finishScreenshot(const std::string& bmpPath, const std::string& pngPath, const std::string& what) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // The editor writes a BMP; this reads it back and re-encodes it as PNG.
    if (!readBmp(readFileBytes(bmpPath, 1u << 30), w, h, rgb))
        throw failure(bmpPath + " is not a 24-bit BMP");
    writeFileBytes(pngPath, encodeRgbPng(w, h, rgb));
    std::printf("screenshot%s: %u x %u -> %s and %s\n", what.c_str(), w, h, bmpPath.c_str(), pngPath.c_str());
    std::fflush(stdout);
}

// --at. The editor's screenshot mode writes the frame its environment names, counting the frames
// it draws; the tool counts the chances it gives the editor to draw (the editor's count can only
// be behind), so naming the next chance takes the first frame drawn from then on. Between shots
// the environment names frame 0, which is never drawn.
class TimedShots {
public:
    // Starts with no screenshot path and frame 0, which is never drawn, so nothing is written
    // until a time is reached.
    TimedShots(const std::string& base, std::vector<double> times) : base_(base), times_(std::move(times)) {
        setEnvironment("TRVL_EDITOR_SCREENSHOT", "");
        setEnvironment("TRVL_EDITOR_SCREENSHOT_FRAME", "0");
    }
    bool done() const { return next_ >= times_.size(); }

    // Before each chance the editor has to draw: `seconds` of audio have played, the audio whose
    // display values that frame reads (a slow frame ends long after).
    void beforeFrame(double seconds) {
        // Every call counts as a chance to draw, whether or not a timer actually draws.
        ++chances_;
        previous_ = current_;
        current_ = seconds;
        // Arms at most one shot at a time, at the first chance at or after the next requested
        // time. For example, with times {1, 2} and 1.02 s played at chance 40, frame 40 is named
        // and written as base-1.bmp.
        if (done() || armed_ || seconds < times_[next_]) return;
        name_ = absolutePath(base_ + "-" + std::to_string(next_ + 1));
        // A stale file from an earlier run is removed so that `afterFrame` sees only a new one.
        std::remove((name_ + ".bmp").c_str());
        setEnvironment("TRVL_EDITOR_SCREENSHOT", name_ + ".bmp");
        setEnvironment("TRVL_EDITOR_SCREENSHOT_FRAME", std::to_string(chances_));
        armed_ = true;
    }
    void afterFrame() {
        // The shot counts as taken only once its file exists. Until then it stays armed and later
        // times wait.
        if (!armed_ || !isRegularFile(name_ + ".bmp")) return;
        armed_ = false;
        ++next_;
        // Frame 0 again, so the editor writes nothing more until the next shot is armed.
        setEnvironment("TRVL_EDITOR_SCREENSHOT_FRAME", "0");
        char what[96];
        std::snprintf(what, sizeof what, " %zu at %.3f s of audio, the frame before at %.3f s", next_,
                      current_, previous_);
        finishScreenshot(name_ + ".bmp", name_ + ".png", what);
    }

private:
    std::string base_;
    std::vector<double> times_;
    std::string name_;
    size_t next_ = 0;
    long chances_ = 0;
    bool armed_ = false;
    double previous_ = 0, current_ = 0;
};

// The dirty count reports how many times the plug-in has marked its state dirty so far.
void printState(const HostedPlugin& plugin, const HostRecord& host) {
    const PluginStateSummary state = summarizeState(plugin);
    std::printf("state: preset \"%s\", factory row %d, bypass %s, dirty notices %u\n",
                state.presetName.c_str(), state.factoryRow, state.bypass ? "on" : "off", host.dirtyCount());
    std::fflush(stdout);
}

} // namespace

int runGui(const std::vector<std::string>& arguments) {
    bool helpShown = false;
    const GuiOptions o = parseOptions(arguments, helpShown);
    if (helpShown) return kExitOk;

    std::optional<PreparedPreset> preset;
    // Preparing the preset before loading the module makes a bad preset argument fail early.
    if (o.preset) preset = preparePreset(*o.preset);
    std::string bmpPath, pngPath;
    std::optional<TimedShots> shots;
    if (!o.at.empty())
        shots.emplace(withExtension(o.screenshot, ""), o.at);
    else if (!o.screenshot.empty()) {
        bmpPath = absolutePath(withExtension(o.screenshot, ".bmp"));
        pngPath = withExtension(o.screenshot, ".png");
        // A stale file from an earlier run is removed, because the main loop ends as soon as this
        // path exists.
        std::remove(bmpPath.c_str());
        setEnvironment("TRVL_EDITOR_SCREENSHOT", bmpPath);
        // Without `--frame`, the frame variable is set to an empty string.
        setEnvironment("TRVL_EDITOR_SCREENSHOT_FRAME", o.frame ? std::to_string(*o.frame) : std::string());
    }

    const auto module = ClapModule::load(modulePathOrDefault(o.modulePath));
    HostRecord host;
    // Declared before the plug-in is created, so the plug-in can find GUI support from the host.
    host.offerGuiSupport(true);
    // Part of the preset is applied before the instance exists and part afterwards, through the
    // live plug-in.
    if (preset) applyBeforeInit(*preset);
    HostedPlugin plugin(*module, host);
    if (preset) applyAfterInit(plugin, *preset);
    const clap_plugin_t* p = plugin.clap();

    const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin.extension(CLAP_EXT_GUI));
    const auto* timerExt =
        static_cast<const clap_plugin_timer_support_t*>(plugin.extension(CLAP_EXT_TIMER_SUPPORT));
    const auto* fdExt =
        static_cast<const clap_plugin_posix_fd_support_t*>(plugin.extension(CLAP_EXT_POSIX_FD_SUPPORT));
    // Timer and fd support are optional; without them their callbacks are skipped. Only the gui
    // extension is required.
    if (!gui) throw failure("the plug-in has no \"clap.gui\" extension");

    std::atomic<bool> playing{true};
    EventLog log;
    // The audio thread runs while the editor opens. Declared after `plugin`, it is joined before
    // the plug-in is destroyed.
    AudioThread audio(plugin, host, log, playing, loadInput(o.inputPath));

    const auto openStart = std::chrono::steady_clock::now();
    const double openCpuStart = threadCpuSeconds();
    // A refused scale is reported but does not stop the command.
    if (!gui->set_scale(p, o.scale)) std::printf("the plug-in refused the scale %.3g\n", o.scale);
    uint32_t width = 0, height = 0;
    if (!gui->get_size(p, &width, &height)) throw failure("clap_plugin_gui.get_size returned false");
    // `--size` sets the window size; `width` and `height` stay the editor's reported size for the
    // message below.
    const uint32_t windowWidth = o.width ? o.width : width, windowHeight = o.height ? o.height : height;
    auto window =
        HostWindow::create(windowWidth, windowHeight, "Tarvello5 - " + summarizeState(plugin).presetName);
    if (!gui->is_api_supported(p, window->api(), false))
        throw failure(std::string("the plug-in does not support the \"") + window->api() + "\" window API");
    if (!gui->create(p, window->api(), false)) throw failure("clap_plugin_gui.create returned false");
    // The first timer tick after show draws the editor's first frame: the end of opening it.
    bool firstFrameSeen = false;
    // Only the first call prints; every later timer tick returns at once.
    const auto afterTick = [&] {
        if (firstFrameSeen) return;
        firstFrameSeen = true;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - openStart).count();
        std::printf("editor: first frame %.1f ms after opening began (%.1f ms CPU)\n", ms,
                    (threadCpuSeconds() - openCpuStart) * 1000.0);
        std::fflush(stdout);
    };
    // Hooks the window runs around timer calls it makes itself. They bracket each call exactly as
    // the loop below does.
    window->beforePluginTimer = [&] {
        if (shots) shots->beforeFrame(audio.seconds());
    };
    window->afterPluginTimer = [&] {
        if (shots) shots->afterFrame();
        afterTick();
    };
    // Declared after `window`, so the editor is destroyed before its parent window, including when
    // a later step throws.
    struct GuiCloser {
        const clap_plugin_gui_t* gui;
        const clap_plugin_t* plugin;
        ~GuiCloser() { gui->destroy(plugin); }
    } closer{gui, p};
    // The editor is told the `--size` size only when one was given.
    if (o.width) gui->set_size(p, o.width, o.height);
    const clap_window_t parent = window->clapWindow();
    if (!gui->set_parent(p, &parent)) throw failure("clap_plugin_gui.set_parent returned false");
    if (!gui->show(p)) throw failure("clap_plugin_gui.show returned false");
    const double openMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - openStart).count();
    const double openCpuMs = (threadCpuSeconds() - openCpuStart) * 1000.0;
    std::printf("editor: %s, %u x %u at scale %.3g, opened in %.1f ms (%.1f ms CPU)\n", window->api(), width,
                height, o.scale, openMs, openCpuMs);
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    // Forwards descriptor readiness that the window's wait reports, only when the plug-in offers
    // fd support.
    const auto fdReady = [&](int fd, clap_posix_fd_flags_t flags) {
        if (fdExt) fdExt->on_fd(p, fd, flags);
    };
    // 300 s for the editor to draw, after the last --at time.
    const auto screenshotDeadline = start + std::chrono::seconds(300) +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(o.at.empty() ? 0.0 : o.at.back()));
    bool done = false;
    uint32_t dirtySeen = host.dirtyCount();
    while (!done) {
        auto now = std::chrono::steady_clock::now();
        // Waits at most 50 ms, and less when a timer is due sooner. An overdue timer gives a zero
        // timeout instead of a negative one.
        auto next = now + std::chrono::milliseconds(50);
        for (const auto& t : host.timers()) next = std::min(next, t.due);
        const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        const HostInput input = window->wait(std::max(timeout, std::chrono::milliseconds(0)), host, fdReady);

        // Timers: each due one once; a callback may register or unregister timers.
        now = std::chrono::steady_clock::now();
        std::vector<clap_id> due;
        for (auto& t : host.timers())
            if (t.due <= now) {
                due.push_back(t.id);
                // The next due time never lies in the past, so a late loop fires a timer once
                // instead of in a burst. For example, due at 100 ms, period 16 ms, now 150 ms
                // gives a next due time of 150 ms.
                t.due = std::max(t.due + t.period, now);
            }
        for (const clap_id id : due)
            if (timerExt) {
                if (shots) shots->beforeFrame(audio.seconds());
                timerExt->on_timer(p, id);
                if (shots) shots->afterFrame();
                afterTick();
            }

        // Requests the plug-in made are serviced here, on the main thread, since the audio
        // thread's runner does not service them.
        plugin.serviceHostRequests();
        log.print();
        // Each time the plug-in marks its state dirty, what a DAW would now save.
        if (host.dirtyCount() != dirtySeen) {
            dirtySeen = host.dirtyCount();
            printState(plugin, host);
        }
        // Each play/stop key press flips the flag the audio thread's runner reads.
        for (int i = 0; i < input.transportToggles; ++i) {
            playing.store(!playing.load());
            std::printf("transport %s\n", playing.load() ? "playing" : "stopped");
            std::fflush(stdout);
        }
        const std::string audioError = audio.error();
        if (!audioError.empty()) throw failure("audio thread: " + audioError);
        if (input.quit) done = true;
        // Measured from the `now` taken after the wait, so closing can trail the requested time by
        // up to one wait.
        if (o.seconds && now - start >= std::chrono::duration<double>(*o.seconds)) done = true;
        // Checked every pass, so a single `--screenshot` ends the command in the first pass after
        // the file appears.
        if (!bmpPath.empty() && isRegularFile(bmpPath)) {
            // The editor wrote it inside a timer callback on this thread: it is complete.
            finishScreenshot(bmpPath, pngPath, "");
            done = true;
        } else if (shots && shots->done()) {
            done = true;
        } else if ((!bmpPath.empty() || shots) && now > screenshotDeadline) {
            throw failure("the editor wrote no screenshot within 300 s");
        }
    }
    // The GUI thread's CPU time over the wall time since the loop began. For example, 500 ms CPU
    // in 10 s is 5 %.
    if (o.seconds) {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = threadCpuSeconds() - cpuStart;
        std::printf("gui thread: %.0f ms CPU in %.1f s (%.1f %%)\n", cpu * 1000.0, wall, 100.0 * cpu / wall);
    }
    // Drains events logged after the last pass, then prints the final state.
    log.print();
    printState(plugin, host);
    if (!o.statePath.empty()) {
        // The bytes from `saveState` are written unchanged.
        writeFileBytes(o.statePath, plugin.saveState());
        std::printf("state saved to %s\n", o.statePath.c_str());
    }
    return kExitOk;
}

} // namespace trvl::tool
