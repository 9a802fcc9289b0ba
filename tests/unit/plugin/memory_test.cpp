// Sample memory on the main thread: presets and states make the memory of their types resident
// before the audio needs it; what no slot holds goes back once the audio thread lets go of it.
#include "core/params/param_ids.h"
#include "core/plugin/plugin_calls.h"
#include "core/plugin/plugin_instance.h"
#include "core/presets/factory_bank.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <fstream>
#include <unistd.h>

using namespace trvl;
using namespace trvl::test;

namespace {

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Running {
    TestHost host;
    std::unique_ptr<PluginInstance> self = std::make_unique<PluginInstance>(&host.host);
    std::vector<float> l = std::vector<float>(128), r = std::vector<float>(128);

    Running() {
        self->plugin.init(&self->plugin);
        EXPECT_TRUE(self->plugin.activate(&self->plugin, 48000.0, 1, 128));
        EXPECT_TRUE(self->plugin.start_processing(&self->plugin));
    }
    void block() {
        float* ch[2] = {l.data(), r.data()};
        clap_audio_buffer_t buf{ch, nullptr, 2, 0, 0};
        InputEvents events;
        OutputEvents out;
        clap_process_t proc{};
        proc.frames_count = 128;
        proc.audio_inputs = &buf;
        proc.audio_inputs_count = 1;
        proc.audio_outputs = &buf;
        proc.audio_outputs_count = 1;
        proc.in_events = events.get();
        proc.out_events = out.get();
        for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.1f * static_cast<float>(i % 9) - 0.4f;
        ASSERT_EQ(self->plugin.process(&self->plugin, &proc), CLAP_PROCESS_CONTINUE);
    }
};

// Six slots of the types with the most sample memory: about 10 MiB.
PresetRecord heavyPreset() {
    PresetRecord p = emptyPreset();
    const int types[6] = {15, 25, 27, 2, 14, 18};
    for (int s = 1; s <= 6; ++s)
        p.values[static_cast<size_t>(pid::fxType(s))] = static_cast<float>(types[s - 1]) / 32.0f;
    return p;
}

} // namespace

TEST(InstanceMemory, LoadsMakeMemoryResidentAndGiveItBack) {
    Running run;
    run.block();
    const double base = residentMiB();

    // Made resident on the main thread, before any block ran these types.
    run.self->applyPreset(heavyPreset());
    EXPECT_GT(residentMiB() - base, 9.0);
    run.block();

    // The audio thread still runs them: nothing can go back yet, so the instance asks for a
    // main-thread callback.
    const int asked = run.host.callbackRequests;
    run.self->applyPreset(emptyPreset());
    EXPECT_GT(run.host.callbackRequests, asked);
    EXPECT_GT(residentMiB() - base, 9.0);

    // Once a block has run the empty slots, the callback gives the memory back.
    run.block();
    run.self->plugin.on_main_thread(&run.self->plugin);
    EXPECT_LT(residentMiB() - base, 3.0);
}

TEST(InstanceMemory, AutomationKeepsMemoryUntilDeactivation) {
    Running run;
    run.self->applyPreset(heavyPreset());
    for (int n = 0; n < 2000; ++n) run.block(); // the rings fill as they run
    const double used = residentMiB();
    // Automation switches every slot to Bypass: the effects keep their state (and memory),
    // as a type change by itself clears nothing.
    for (int s = 1; s <= 6; ++s) run.self->values.set(pid::fxType(s), 0.0f);
    run.block();
    EXPECT_GT(residentMiB(), used - 1.0);
    // Deactivated, no audio thread runs: what no slot holds goes back.
    run.self->plugin.stop_processing(&run.self->plugin);
    run.self->plugin.deactivate(&run.self->plugin);
    EXPECT_LT(residentMiB(), used - 8.0);
}
#endif
