/*
 * Benchmarks a CLAP plug-in through the command line. `runBench` parses options, loads the module
 * and prints a header read from a probe instance. It then runs one of three modes: a fixed list of
 * slot-type settings followed by a memory figure, every factory preset, or `benchMemory`. Each
 * setting gets a fresh `HostedPlugin` and `BlockRunner`, fed the looped default input in 128-frame
 * blocks at 48000 Hz. Timing comes from the nanoseconds each `run` call returns. Memory comes from
 * resident bytes before and after creating instances side by side.
 */
#include "core/presets/factory_names.h"
#include "tools/tarvello5/bench_memory.h"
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
#include <memory>
#include <string>
#include <vector>

namespace trvl::tool {

const char* const kBenchHelp =
    R"(usage: tarvello5 bench [--seconds S] [--instances N] [--presets | --memory] [--module PATH] [MODULE]

Measures the plug-in at 48000 Hz in 128-frame blocks with a playing transport at 120 BPM:
for the default preset and for the six slots set to effect types 1-6, 7-12, 13-18, 19-24
and 25-30 (sent as parameter events), the real-time factor (processing time / audio time)
and the mean and worst nanoseconds per stereo frame. Then the resident memory per active
instance, from N instances created side by side.

options:
  --seconds S    audio processed per setting (default 5)
  --instances N  instances for the memory figure, or repeats with --memory (default 8)
  --presets      instead, every factory preset in turn: the median and the heaviest
  --memory       instead, what sample memory costs the audio thread and what an instance
                 holds: the first block after automation switches a slot to each type
                 (best and median of N fresh instances), the first blocks and the resident
                 memory while every factory preset is loaded in turn, and the memory and
                 reset cost after every type ran in all six slots
  --module PATH  the CLAP module (default: Tarvello5.clap beside this program)
)";

namespace {

// Fixed run parameters; the help text quotes the same rate, block size and tempo.
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 128;
constexpr double kTempo = 120.0;
constexpr int kSlots = 6;

// One benchmarked configuration: a printed name and the type for slot 1.
struct Setting {
    std::string name;
    int firstType = 0; // slot s gets type firstType + s - 1; 0 leaves the preset alone
};

// Results of one `measure` call; a factor below 1 means faster than real time.
struct Measurement {
    double realTimeFactor = 0.0;
    double meanNsPerFrame = 0.0;
    double worstNsPerFrame = 0.0;
};

// Slots are numbered from 1, so slot 1 is parameter id 3 and slot 6 is id 8.
clap_id fxTypeParam(int slot) { return static_cast<clap_id>(2 + slot); }
// For example, type 7 is sent as 7 / 32 = 0.21875.
double fxTypeValue(int type) { return type / 32.0; }

// Builds a new plug-in and runner for each call, so settings do not carry state into each other.
// Any slot-type events are queued at time 0 and reach the plug-in with the first block.
Measurement measure(const ClapModule& module, HostRecord& host, const Setting& setting,
                    const AudioData& input, double seconds) {
    HostedPlugin plugin(module, host);
    RunSettings settings;
    settings.sampleRate = kRate;
    settings.tempo = kTempo;
    settings.maxBlock = kBlock;
    BlockRunner runner(plugin, settings);
    // Slot s gets type firstType + s - 1, so firstType 7 gives slots 1-6 the types 7-12.
    if (setting.firstType > 0)
        for (int slot = 1; slot <= kSlots; ++slot)
            runner.nextEvents().pushParamValue(0, fxTypeParam(slot),
                                               fxTypeValue(setting.firstType + slot - 1));

    // For example, 5 s gives 5 * 48000 / 128 = 1875 blocks. Rounding up and the floor of 1 keep
    // very short runs measurable.
    const uint64_t blocks = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(seconds * kRate / kBlock)));
    const size_t inputFrames = input.frames();
    size_t cursor = 0;
    int64_t total = 0;
    int64_t worst = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        float* left = runner.inputLeft();
        float* right = runner.inputRight();
        for (uint32_t i = 0; i < kBlock; ++i) {
            // `samples` is stereo interleaved, so frame `cursor` occupies two consecutive floats.
            left[i] = input.samples[2 * cursor];
            right[i] = input.samples[2 * cursor + 1];
            // The input repeats from its first frame once it runs out.
            cursor = cursor + 1 == inputFrames ? 0 : cursor + 1;
        }
        // `run` returns the nanoseconds that block took. The sum gives the mean and the maximum
        // gives the worst case.
        const int64_t ns = runner.run(kBlock);
        total += ns;
        worst = std::max(worst, ns);
        const float* outLeft = runner.outputLeft();
        const float* outRight = runner.outputRight();
        // Every output sample is checked, and the first NaN or infinity aborts the benchmark with
        // the setting's name.
        for (uint32_t i = 0; i < kBlock; ++i)
            if (!std::isfinite(outLeft[i]) || !std::isfinite(outRight[i]))
                throw failure("the plug-in produced a non-finite sample with " + setting.name);
    }
    const double frames = static_cast<double>(blocks) * kBlock;
    Measurement m;
    // Processing seconds over audio seconds. For example, 0.5 s spent on 5 s of audio gives 0.1.
    m.realTimeFactor = (static_cast<double>(total) * 1e-9) / (frames / kRate);
    m.meanNsPerFrame = static_cast<double>(total) / frames;
    // The slowest block divided by its 128 frames, so a 64000 ns block gives 500 ns per frame.
    m.worstNsPerFrame = static_cast<double>(worst) / kBlock;
    return m;
}

// Resident memory is sampled before any instance exists and again after all of them have processed
// one block.
void measureMemory(const ClapModule& module, HostRecord& host, uint32_t instances) {
    const auto before = residentBytes();
    {
        std::vector<std::unique_ptr<HostedPlugin>> plugins;
        std::vector<std::unique_ptr<BlockRunner>> runners;
        RunSettings settings;
        settings.sampleRate = kRate;
        settings.tempo = kTempo;
        settings.maxBlock = kBlock;
        for (uint32_t i = 0; i < instances; ++i) {
            plugins.push_back(std::make_unique<HostedPlugin>(module, host));
            runners.push_back(std::make_unique<BlockRunner>(*plugins.back(), settings));
            // One block, so that memory first touched while processing counts too.
            runners.back()->run(kBlock);
        }
        const auto after = residentBytes();
        // `residentBytes` yields nothing where the system cannot report it; either missing sample
        // ends the figure.
        if (!before || !after) {
            std::printf("memory: the system does not report resident memory\n");
            return;
        }
        // The difference in bytes is divided by the instance count and converted to MiB. For
        // example, 100 to 140 MiB over 8 instances gives 5 MiB each.
        const double perInstance =
            (static_cast<double>(*after) - static_cast<double>(*before)) / instances / (1024.0 * 1024.0);
        std::printf("memory: %.2f MiB resident per active instance (%u instances: %.1f -> %.1f MiB)\n",
                    perInstance, instances, static_cast<double>(*before) / (1024.0 * 1024.0),
                    static_cast<double>(*after) / (1024.0 * 1024.0));
        // Runners go before their plug-ins.
        runners.clear();
    }
}

// Every factory row, selected through the plug-in's start-up preset variable.
void benchPresets(const ClapModule& module, HostRecord& host, const AudioData& input, double seconds) {
    // Pairs sort by factor first, so after sorting the front is the lightest row.
    std::vector<std::pair<double, int>> factors; // real-time factor, row
    for (int row = 0; row < kFactoryCount; ++row) {
        // Set before `measure` creates its plug-in, so each new instance starts on this factory
        // row.
        setEnvironment(kStartupPresetVariable, std::to_string(row));
        const Measurement m = measure(module, host, Setting{kFactoryNames[row], 0}, input, seconds);
        factors.emplace_back(m.realTimeFactor, row);
    }
    // Reset to empty so that instances created afterwards do not keep the last row.
    setEnvironment(kStartupPresetVariable, "");
    std::sort(factors.begin(), factors.end());
    const auto show = [&](const char* what, const std::pair<double, int>& f) {
        // The second figure is the inverse factor. It prints 0 for a zero factor instead of
        // dividing by it.
        std::printf("%-9s %-30s %12.5f %12.1f x real time\n", what, kFactoryNames[f.second], f.first,
                    f.first > 0.0 ? 1.0 / f.first : 0.0);
    };
    std::printf("%d factory presets, %g s each\n", kFactoryCount, seconds);
    show("lightest", factors.front());
    // With an even count, `size / 2` takes the upper of the two middle rows.
    show("median", factors[factors.size() / 2]);
    show("heaviest", factors.back());
}

} // namespace

// Options may come in any order. A single positional argument names the module, and `--module`
// also sets it.
int runBench(const std::vector<std::string>& arguments) {
    ArgList args(arguments);
    std::string modulePath;
    double seconds = 5.0;
    uint32_t instances = 8;
    bool presets = false;
    bool memory = false;
    while (!args.done()) {
        if (args.flag("--help") || args.flag("-h")) {
            std::fputs(kBenchHelp, stdout);
            return kExitOk;
        }
        if (args.option("--seconds")) {
            seconds = parseNumber(args.value(), "--seconds", 0.01, 3600.0);
        } else if (args.option("--instances")) {
            instances = parseCount(args.value(), "--instances", 1, 256);
        } else if (args.flag("--presets")) {
            presets = true;
        } else if (args.flag("--memory")) {
            memory = true;
        } else if (args.option("--module")) {
            modulePath = args.value();
        } else if (args.atUnknownOption()) {
            // Unknown options are rejected before the positional check, so a misspelt flag is
            // never taken as a module path.
            throw usageError("bench: unknown option " + args.peek());
        } else if (modulePath.empty()) {
            modulePath = args.takePositional();
        } else {
            throw usageError("bench: unexpected argument " + args.peek());
        }
    }

    const auto module = ClapModule::load(modulePathOrDefault(modulePath));
    HostRecord host;
    const AudioData input = synthesizeDefaultInput(kTempo, static_cast<uint32_t>(kRate));
    {
        // A throwaway instance, used only for its descriptor and destroyed at the end of the
        // block. Either name may be null and prints as "?".
        HostedPlugin probe(*module, host);
        const auto& d = probe.descriptor();
        std::printf("%s %s from %s\n", d.name ? d.name : "?", d.version ? d.version : "?",
                    module->path().c_str());
    }
    std::printf("%.0f Hz, %u-frame blocks, %g s of audio per setting, default input at %.0f BPM\n\n", kRate,
                kBlock, seconds, kTempo);

    // Checked after the module is loaded and the header printed, so this usage error comes after
    // that output.
    if (presets && memory) throw usageError("bench: --presets and --memory are separate measurements");
    if (presets) {
        benchPresets(*module, host, input, seconds);
        return kExitOk;
    }
    if (memory) {
        // In this mode `--instances` counts repeats rather than side-by-side instances.
        benchMemory(*module, host, input, static_cast<int>(instances));
        return kExitOk;
    }

    // The first types 1, 7, 13, 19 and 25 together cover types 1-30 across the six slots.
    const Setting settingsList[] = {
        {"default preset", 0},    {"slot types 1-6", 1},    {"slot types 7-12", 7},
        {"slot types 13-18", 13}, {"slot types 19-24", 19}, {"slot types 25-30", 25},
    };
    std::printf("%-18s %12s %12s %15s %15s\n", "setting", "real-time", "x real time", "mean ns/frame",
                "worst ns/frame");
    for (const Setting& setting : settingsList) {
        const Measurement m = measure(*module, host, setting, input, seconds);
        std::printf("%-18s %12.5f %12.1f %15.1f %15.1f\n", setting.name.c_str(), m.realTimeFactor,
                    m.realTimeFactor > 0.0 ? 1.0 / m.realTimeFactor : 0.0, m.meanNsPerFrame,
                    m.worstNsPerFrame);
        // Flushed per row so each result appears as soon as it is measured.
        std::fflush(stdout);
    }
    std::printf("\n");
    measureMemory(*module, host, instances);
    return kExitOk;
}

} // namespace trvl::tool
