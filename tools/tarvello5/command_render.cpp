/*
 * Implements the render command. It parses the options, prepares the preset, checks the output
 * format and loads or synthesizes the input before it loads the CLAP module. It then hosts the
 * plug-in, queues any --set values as events for the first block and runs the input through
 * BlockRunner. The preset is split around plug-in creation: applyBeforeInit runs before
 * HostedPlugin is constructed, and applyAfterInit runs after the --set ids have been checked
 * against the plug-in's parameter list. After rendering, the output is scanned for its peak and
 * for non-finite samples, then written and reported.
 */
#include "tools/tarvello5/audio_file.h"
#include "tools/tarvello5/block_runner.h"
#include "tools/tarvello5/clap_host.h"
#include "tools/tarvello5/clap_module.h"
#include "tools/tarvello5/commands.h"
#include "tools/tarvello5/default_input.h"
#include "tools/tarvello5/hosted_plugin.h"
#include "tools/tarvello5/options.h"
#include "tools/tarvello5/platform.h"
#include "tools/tarvello5/preset_source.h"
#include "tools/tarvello5/tool_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace trvl::tool {

const char* const kRenderHelp = R"(usage: tarvello5 render [options] [IN] OUT

Processes IN through the plug-in as a playing DAW track would (tempo, song position
advancing block by block) and writes the stereo result to OUT. Without IN the input is
a few bars of synthesized drums and chords at the tempo (about -6 dBFS peak).

options:
  --preset NAME|ROW|FILE  factory preset by name or row (tarvello5 presets lists them),
                          or a preset file (.fxp, .fxb: its first program) or a saved
                          state (tarvello5 state save)
  --tempo BPM             song tempo (default 120)
  --block N               frames per process call (default 512)
  --rate HZ               sample rate of the default input (default 48000; with IN the
                          file's own rate is used, and --rate must match it if given)
  --set ID=VALUE          parameter value sent as a CLAP_EVENT_PARAM_VALUE event in the
                          first block; may be repeated
  --bits 16|24|32         OUT sample format: 16 or 24-bit PCM, or 32-bit float
  --module PATH           the CLAP module (default: Tarvello5.clap beside this program)
)";

namespace {

// One --set request: the parameter id and the value queued for it in the first block.
struct ParamSetting {
    clap_id id = 0;
    double value = 0.0;
};

// Parsed render options. The optionals stay empty when their flag is absent, so an unset rate or
// format can be told apart from a default. An empty inPath selects the synthesized input.
struct RenderOptions {
    std::optional<PresetRequest> preset;
    double tempo = 120.0;
    uint32_t block = 512;
    std::optional<uint32_t> rate;
    std::vector<ParamSetting> settings;
    std::optional<SampleFormat> bits;
    std::string modulePath;
    std::string inPath;
    std::string outPath;
};

// Splits at the first '=', so "5=0.25" gives id 5 and value 0.25. The id range stops one short of
// UINT32_MAX, and text without '=' is a usage error.
ParamSetting parseSetting(const std::string& text) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) throw usageError("--set wants ID=VALUE, not \"" + text + "\"");
    ParamSetting setting;
    setting.id = parseCount(text.substr(0, eq), "--set parameter id", 0, UINT32_MAX - 1);
    setting.value = parseNumber(text.substr(eq + 1), "--set value", -1e300, 1e300);
    return setting;
}

// Walks the arguments once. On --help it prints the help and the audio format list, sets helpShown
// and returns at once, so later arguments are never checked. Positionals are kept in order: one is
// OUT, two are IN then OUT, and a third is rejected by name.
RenderOptions parseOptions(const std::vector<std::string>& arguments, bool& helpShown) {
    ArgList args(arguments);
    RenderOptions o;
    std::vector<std::string> positionals;
    while (!args.done()) {
        if (args.flag("--help") || args.flag("-h")) {
            std::fputs(kRenderHelp, stdout);
            std::printf("\n%s\n", audioFormatsHelp());
            helpShown = true;
            return o;
        }
        if (args.option("--preset")) {
            o.preset = parsePresetArgument(args.value());
        } else if (args.option("--tempo")) {
            // The lower bound keeps the default input's beat length, rate * 60 / tempo, finite.
            o.tempo = parseNumber(args.value(), "--tempo", 1.0, 999.0);
        } else if (args.option("--block")) {
            o.block = parseCount(args.value(), "--block", 1, 65536);
        } else if (args.option("--rate")) {
            o.rate = parseCount(args.value(), "--rate", 8000, 768000);
        } else if (args.option("--set")) {
            o.settings.push_back(parseSetting(args.value()));
        } else if (args.option("--bits")) {
            const std::string bits = args.value();
            if (bits == "16")
                o.bits = SampleFormat::Pcm16;
            else if (bits == "24")
                o.bits = SampleFormat::Pcm24;
            else if (bits == "32")
                o.bits = SampleFormat::Float32;
            else
                throw usageError("--bits takes 16, 24 or 32, not \"" + bits + "\"");
        } else if (args.option("--module")) {
            o.modulePath = args.value();
        } else if (args.atUnknownOption()) {
            throw usageError("render: unknown option " + args.peek());
        } else {
            positionals.push_back(args.takePositional());
        }
    }
    if (positionals.empty()) throw usageError("render: OUT is missing (see tarvello5 render --help)");
    if (positionals.size() > 2) throw usageError("render: unexpected argument " + positionals[2]);
    // OUT is always the last positional, whether or not IN comes before it.
    o.outPath = positionals.back();
    if (positionals.size() == 2) o.inPath = positionals[0];
    if (o.outPath.empty()) throw usageError("render: OUT is empty");
    return o;
}

// Mono input plays on both sides; of more channels the first two are taken.
AudioData loadInput(const RenderOptions& o) {
    // Without IN the input is synthesized at --rate or 48000 Hz. A file keeps its own rate, and a
    // --rate that disagrees with it is an error because nothing is resampled.
    if (o.inPath.empty()) return synthesizeDefaultInput(o.tempo, o.rate.value_or(48000));
    AudioData audio = readAudioFile(o.inPath);
    if (o.rate && *o.rate != audio.sampleRate)
        throw usageError("--rate " + std::to_string(*o.rate) + " differs from the input's " +
                         std::to_string(audio.sampleRate) + " Hz (the tool does not resample)");
    // Same range that --rate accepts, applied to the file's own rate.
    if (audio.sampleRate < 8000 || audio.sampleRate > 768000)
        throw failure(o.inPath + " has an unusable sample rate of " + std::to_string(audio.sampleRate) +
                      " Hz");
    if (audio.channels > 2)
        std::fprintf(stderr, "tarvello5: %s has %u channels; using the first two\n", o.inPath.c_str(),
                     audio.channels);
    return audio;
}

class ProgressBar {
public:
    // Draws a 40-column bar on stderr only when shown is true. The destructor clears it, so a
    // thrown exception does not leave a partial bar on the terminal.
    explicit ProgressBar(bool shown) : shown_(shown) {}
    ~ProgressBar() { finish(); }
    void update(double fraction) {
        if (!shown_) return;
        // Redraws only when the whole percentage changes, which caps output at about a hundred
        // writes however many blocks run. For example, 0.374 gives 37%, and 37 * 40 / 100 = 14 '#'
        // characters followed by 26 spaces.
        const int percent = static_cast<int>(fraction * 100.0);
        if (percent == last_) return;
        last_ = percent;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%.*s%.*s] %3d%%", filled, kBar, kWidth - filled, kSpace, percent);
        std::fflush(stderr);
    }
    void finish() {
        if (!shown_ || last_ < 0) return;
        // Blanks the whole line and returns the cursor to its start. The width is 40 bar columns
        // plus brackets, a space, three digits and the percent sign, which is kWidth + 7.
        // Resetting last_ makes a second call, such as the destructor's, do nothing.
        std::fprintf(stderr, "\r%*s\r", kWidth + 7, "");
        std::fflush(stderr);
        last_ = -1;
    }

private:
    static constexpr int kWidth = 40;
    // Both strings are exactly kWidth characters long; %.*s prints a prefix of each.
    static constexpr const char* kBar = "########################################";
    static constexpr const char* kSpace = "                                        ";
    bool shown_;
    // -1 means nothing is drawn yet.
    int last_ = -1;
};

} // namespace

// Returns kExitOk after help or a completed render; usage errors and failures are thrown.
int runRender(const std::vector<std::string>& arguments) {
    bool helpShown = false;
    const RenderOptions o = parseOptions(arguments, helpShown);
    if (helpShown) return kExitOk;

    // Names and files are checked before anything slow happens.
    std::optional<PreparedPreset> preset;
    if (o.preset) preset = preparePreset(*o.preset);
    const SampleFormat outFormat = checkOutputFormat(o.outPath, o.bits);
    const AudioData input = loadInput(o);

    const auto module = ClapModule::load(modulePathOrDefault(o.modulePath));
    HostRecord host;
    // The two preset steps straddle the HostedPlugin constructor: the first runs before the
    // plug-in exists and the second on the created plug-in.
    if (preset) applyBeforeInit(*preset);
    HostedPlugin plugin(*module, host);

    if (!o.settings.empty()) {
        // Every --set id must name a parameter the plug-in reports. An unknown id stops the
        // command before any audio is processed.
        std::vector<clap_param_info_t> infos = plugin.paramInfos();
        for (const ParamSetting& s : o.settings) {
            const bool known =
                std::any_of(infos.begin(), infos.end(), [&](const auto& p) { return p.id == s.id; });
            if (!known)
                throw usageError("--set: the plug-in has no parameter with id " + std::to_string(s.id));
        }
    }
    if (preset) {
        // The printed name is read back from the plug-in after the preset is applied, not taken
        // from the request.
        applyAfterInit(plugin, *preset);
        std::printf("preset \"%s\" from %s\n", summarizeState(plugin).presetName.c_str(),
                    preset->source.c_str());
    }

    RunSettings settings;
    // A file input runs at its own rate; the default input runs at --rate or 48000 Hz.
    settings.sampleRate = input.sampleRate;
    settings.tempo = o.tempo;
    settings.maxBlock = o.block;
    BlockRunner runner(plugin, settings);
    // Every setting is queued at sample offset 0 of the first block's events, in command-line
    // order.
    for (const ParamSetting& s : o.settings) runner.nextEvents().pushParamValue(0, s.id, s.value);

    const size_t frames = input.frames();
    // Long inputs get a progress bar, when someone is watching.
    ProgressBar progress(stderrIsTerminal() && frames > static_cast<size_t>(input.sampleRate) * 20);
    // The bar appears only when stderr is a terminal and the input is longer than 20 seconds, for
    // example more than 960000 frames at 48000 Hz. renderThrough reports a fraction, which the bar
    // turns into a percentage.
    const AudioData output =
        renderThrough(runner, input, frames, [&](double fraction) { progress.update(fraction); });
    // Clears the bar before the summary goes to stdout.
    progress.finish();

    // Non-finite samples are counted rather than folded into the peak, so a single NaN or infinity
    // does not spoil the reported level.
    double peak = 0.0;
    size_t nonFinite = 0;
    for (const float sample : output.samples) {
        if (!std::isfinite(sample))
            ++nonFinite;
        else
            peak = std::max(peak, static_cast<double>(std::abs(sample)));
    }
    // The file is written and the summary printed even when non-finite samples were found. The
    // failure thrown afterwards still makes the exit code report them.
    writeAudioFile(o.outPath, output, outFormat);
    // The frame count shown is the input's length, which is the number of frames the render was
    // asked to produce.
    std::printf("%zu frames at %u Hz, peak %s dBFS -> %s\n", frames, output.sampleRate,
                decibelText(peak).c_str(), o.outPath.c_str());
    if (nonFinite > 0)
        throw failure("the plug-in produced " + std::to_string(nonFinite) + " non-finite sample" +
                      (nonFinite == 1 ? "" : "s"));
    return kExitOk;
}

} // namespace trvl::tool
