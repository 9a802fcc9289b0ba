// Opening an editor as a host does, through the instance's clap.gui on a real X display
// (Xvfb): create, set_scale, get_size, set_size, set_parent on the host's window, show, timer
// ticks until the first frame is on screen, destroy. The first open in a process also pays for
// loading the GL driver; it runs first and on its own (filter "EditorOpen" to keep it first).
// "Time" is wall, "CPU" the GUI thread's; the counters split one open into its steps.
#include "core/plugin/plugin_instance.h"
#include "editor/editor_window.h"
#include "tests/gui/gui_test_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

using namespace trvl;

namespace {

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void addStep(benchmark::State& state, const char* name, const EditorOpenStep& step) {
    state.counters[std::string(name) + "_cpu_ms"] += step.cpuMs;
    state.counters[std::string(name) + "_wall_ms"] += step.wallMs;
}

void BM_EditorOpen(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no DISPLAY: run under Xvfb");
        return;
    }
    const double scale = static_cast<double>(state.range(0)) / 100.0;
    test::GuiHost host;
    PluginInstance plugin(host.clap());
    host.attach(&plugin.plugin);
    const auto* gui =
        static_cast<const clap_plugin_gui_t*>(plugin.plugin.get_extension(&plugin.plugin, CLAP_EXT_GUI));
    test::ParentWindow parent(static_cast<int>(1280 * scale + 0.5), static_cast<int>(800 * scale + 0.5));
    const clap_window_t window = parent.clap();
    const bool firstInProcess = editorWindowCounters().opens == 0;
    double processCpu = 0.0, closeMs = 0.0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMs();
        bool ok =
            gui->create(&plugin.plugin, test::windowApi(), false) && gui->set_scale(&plugin.plugin, scale);
        uint32_t w = 0, h = 0;
        ok = ok && gui->get_size(&plugin.plugin, &w, &h) && gui->set_size(&plugin.plugin, w, h) &&
             gui->set_parent(&plugin.plugin, &window) && gui->show(&plugin.plugin);
        const long target = editorWindowCounters().frames + 1;
        for (int tick = 0; ok && editorWindowCounters().frames < target && tick < 100; ++tick) host.tickNow();
        processCpu += processCpuMs() - cpuBefore;
        if (!ok || editorWindowCounters().frames < target) {
            state.SkipWithError("the editor did not open or draw");
            break;
        }
        state.PauseTiming();
        const EditorOpenTimes& t = editorWindowCounters().lastOpen;
        addStep(state, "1window", t.window);
        addStep(state, "2context", t.context);
        addStep(state, "3backend", t.backend);
        addStep(state, "4fonts", t.fonts);
        addStep(state, "5device", t.deviceObjects);
        addStep(state, "6frame", t.firstFrame);
        const auto closeStart = std::chrono::steady_clock::now();
        gui->destroy(&plugin.plugin);
        closeMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closeStart).count();
        state.ResumeTiming();
    }
    for (auto& [name, counter] : state.counters) counter.flags = benchmark::Counter::kAvgIterations;
    state.counters["process_cpu_ms"] = benchmark::Counter(processCpu, benchmark::Counter::kAvgIterations);
    state.counters["close_ms"] = benchmark::Counter(closeMs, benchmark::Counter::kAvgIterations);
    state.SetLabel(firstInProcess ? "first open in the process" : "");
}
// The first open of the process alone, then the following ones.
BENCHMARK(BM_EditorOpen)->Name("BM_EditorOpen/first")->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorOpen)->Arg(100)->Arg(150)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
