/*
 * Runs three measurements against one CLAP module at 48 kHz in 128-frame blocks and prints a table
 * or summary for each. Each measurement builds HostedPlugin and BlockRunner pairs and streams the
 * input through them with Feeder, which loops the input endlessly. measureSwitches times the first
 * block after a slot-type automation event on fresh instances. measureBrowsing loads each factory
 * preset through the state path and tracks resident memory. measureUse runs every type in every
 * slot, then times a reset and reloads factory row 0. Memory figures are differences of the
 * process's resident size, so they print only when the platform reports it.
 */
#include "tools/tarvello5/bench_memory.h"

#include "core/presets/factory_bank.h"
#include "core/presets/state_chunk.h"
#include "tools/tarvello5/block_runner.h"
#include "tools/tarvello5/hosted_plugin.h"
#include "tools/tarvello5/platform.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace trvl::tool {

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 128;
constexpr int kSlots = 6;
constexpr int kTypes = 30;

// Slot s maps to parameter id 2 + s, so slot 1 is id 3 and slot 6 is id 8. The type is sent as
// type/32, so type 3 becomes 0.09375 and type 30 becomes 0.9375.
clap_id fxTypeParam(int slot) { return static_cast<clap_id>(2 + slot); }
double fxTypeValue(int type) { return type / 32.0; }

// maxBlock equals kBlock because Feeder always fills and runs exactly kBlock frames.
RunSettings settings() {
    RunSettings s;
    s.sampleRate = kRate;
    s.tempo = 120.0;
    s.maxBlock = kBlock;
    return s;
}

// Plays the input on through the runner, block by block.
struct Feeder {
    // Reads two interleaved samples per frame and wraps cursor to 0 at the input's end, so the
    // input repeats. Because cursor persists between calls, each block continues where the last
    // one stopped.
    const AudioData& input;
    size_t cursor = 0;

    void fill(BlockRunner& runner) {
        float* left = runner.inputLeft();
        float* right = runner.inputRight();
        const size_t frames = input.frames();
        for (uint32_t i = 0; i < kBlock; ++i) {
            left[i] = input.samples[2 * cursor];
            right[i] = input.samples[2 * cursor + 1];
            cursor = cursor + 1 == frames ? 0 : cursor + 1;
        }
    }
    void play(BlockRunner& runner, double seconds) {
        // Only whole blocks run. 0.25 s is 12000 frames, or 93.75 blocks, so 93 blocks run; 0.5 s
        // runs 187 blocks and 6 s runs 2250.
        const auto blocks = static_cast<int>(seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b) {
            fill(runner);
            runner.run(kBlock);
        }
    }
};

double mib(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }
double micro(int64_t ns) { return static_cast<double>(ns) * 1e-3; }

// For an even count this takes the upper middle (index 2 of 4), and it returns 0 when there are no
// samples. It sorts its own copy, so the caller's vector stays in order.
int64_t median(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// 0 stands for an unknown size, and the printers test for it before reporting memory.
uint64_t residentNow() { return residentBytes().value_or(0); }

// Serialises factory row `row` into the chunk format that loadState takes.
std::vector<uint8_t> factoryState(int row) {
    return writeStateChunk(factoryPreset(row), buildSettingsText(0.0f, row, ""));
}

void measureSwitches(const ClapModule& module, HostRecord& host, const AudioData& input, int repeats) {
    std::printf("first block after automation switches slot 1 to a type (fresh instances, %d each)\n",
                repeats);
    std::printf("%-20s %12s %12s %8s\n", "type", "best us", "median us", "faults");
    int64_t worstMedian = 0;
    std::string worstName;
    // type runs from 0 through kTypes inclusive, which gives 31 rows. Type 0 is printed but left
    // out of the worst median.
    for (int type = 0; type <= kTypes; ++type) {
        std::vector<int64_t> times, faults;
        std::string name;
        for (int r = 0; r < repeats; ++r) {
            // Each repeat uses a fresh instance, so the measured block is that instance's first
            // block with the type, after 0.25 s of warm-up audio.
            HostedPlugin plugin(module, host);
            // The type's display name is asked for once, from the first instance, and falls back
            // to "?".
            if (name.empty()) name = plugin.valueText(fxTypeParam(1), fxTypeValue(type)).value_or("?");
            BlockRunner runner(plugin, settings());
            Feeder feed{input};
            feed.play(runner, 0.25);
            // The event sits at time 0 of the next block only, so the measured run is the block
            // that receives the switch.
            runner.nextEvents().pushParamValue(0, fxTypeParam(1), fxTypeValue(type));
            feed.fill(runner);
            runner.run(kBlock);
            // Thread time and page faults cover only that block's process call.
            times.push_back(runner.lastThreadTime());
            faults.push_back(static_cast<int64_t>(runner.lastPageFaults()));
        }
        const int64_t med = median(times);
        std::printf("%2d %-17s %12.1f %12.1f %8lld\n", type, name.c_str(),
                    micro(*std::min_element(times.begin(), times.end())), micro(med),
                    static_cast<long long>(median(faults)));
        if (type > 0 && med > worstMedian) {
            worstMedian = med;
            worstName = name;
        }
        std::fflush(stdout);
    }
    std::printf("worst median: %.1f us (%s)\n\n", micro(worstMedian), worstName.c_str());
}

void measureBrowsing(const ClapModule& module, HostRecord& host, const AudioData& input) {
    const uint64_t before = residentNow();
    HostedPlugin plugin(module, host);
    BlockRunner runner(plugin, settings());
    Feeder feed{input};
    feed.play(runner, 0.25);
    std::vector<int64_t> firstBlocks;
    uint64_t peak = 0;
    int peakRow = 0;
    // One instance and runner stay active across every load, so peak is the highest resident size
    // over the whole browse, and peakRow is the row where it was first reached.
    for (int row = 0; row < factoryCount(); ++row) {
        plugin.loadState(factoryState(row));
        feed.fill(runner);
        runner.run(kBlock);
        // Only the first block after each load is timed; 0.5 s more then plays before memory is
        // read.
        firstBlocks.push_back(runner.lastThreadTime());
        feed.play(runner, 0.5);
        const uint64_t now = residentNow();
        if (now > peak) {
            peak = now;
            peakRow = row;
        }
    }
    const uint64_t after = residentNow();
    std::printf("browsing all %d factory presets through the state extension, 0.5 s each\n", factoryCount());
    std::printf("first block after a load: median %.1f us, worst %.1f us\n", micro(median(firstBlocks)),
                micro(*std::max_element(firstBlocks.begin(), firstBlocks.end())));
    // Skipped when either reading is unknown (0).
    if (before && peak)
        std::printf("instance resident memory: at most %.2f MiB (after row %d), %.2f MiB at the end\n\n",
                    mib(peak - before), peakRow, mib(after - before));
}

void measureUse(const ClapModule& module, HostRecord& host, const AudioData& input, int repeats) {
    std::vector<int64_t> fresh;
    // This is the baseline: a reset on an instance its runner has just activated and which has
    // processed nothing, timed on the thread clock.
    for (int r = 0; r < repeats; ++r) {
        HostedPlugin plugin(module, host);
        BlockRunner runner(plugin, settings());
        const int64_t start = threadTimeNanoseconds();
        plugin.reset();
        fresh.push_back(threadTimeNanoseconds() - start);
    }

    const uint64_t before = residentNow();
    HostedPlugin plugin(module, host);
    BlockRunner runner(plugin, settings());
    Feeder feed{input};
    // Long enough for the largest ring (262144 samples) to be written through.
    for (int type = 1; type <= kTypes; ++type) {
        // Every slot gets the same type at time 0 of the next block. That type then plays for 6 s,
        // which is 288000 frames.
        for (int slot = 1; slot <= kSlots; ++slot)
            runner.nextEvents().pushParamValue(0, fxTypeParam(slot), fxTypeValue(type));
        feed.play(runner, 6.0);
    }
    // Memory is read before the reset, so the figure shows what the used instance holds.
    const uint64_t used = residentNow();
    const int64_t start = threadTimeNanoseconds();
    plugin.reset();
    const int64_t resetUsed = threadTimeNanoseconds() - start;
    // Row 0 is loaded, then 0.25 s plays before memory is read again.
    plugin.loadState(factoryState(0));
    feed.play(runner, 0.25);
    const uint64_t released = residentNow();

    std::printf("every type for 6 s in all six slots\n");
    if (before && used)
        std::printf("instance resident memory: %.2f MiB; after loading the empty preset: %.2f MiB\n",
                    mib(used - before), mib(released - before));
    std::printf("reset: %.1f us after that use, %.1f us for a fresh instance (median of %d)\n",
                micro(resetUsed), micro(median(fresh)), repeats);
}

} // namespace

void benchMemory(const ClapModule& module, HostRecord& host, const AudioData& input, int repeats) {
    measureSwitches(module, host, input, repeats);
    measureBrowsing(module, host, input);
    measureUse(module, host, input, repeats);
}

} // namespace trvl::tool
