// The editor's CPU cost without a GPU: building one frame's draw lists, and building the font set
// (the bulk of opening an editor).
#include "core/params/param_ids.h"
#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/panels/envelope_shape.h"
#include "editor/panels/step_patterns.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

using namespace trvl;

namespace {

struct BenchEditor {
    BenchEditor(float width, float height, float scale) : plugin(nullptr) {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        io.DisplaySize = ImVec2(width, height);
        ui = std::make_unique<EditorUi>(plugin, nullptr);
        ui->buildFonts(scale);
        plugin.hostTempo = 120.0;
    }
    ~BenchEditor() {
        ui.reset();
        ImGui::DestroyContext(context);
    }
    PluginInstance plugin;
    ImGuiContext* context;
    std::unique_ptr<EditorUi> ui;
};

// drawFrame and ImGui::Render, frame after frame: everything the editor does on the CPU.
template <typename Before> void measureFrames(benchmark::State& state, EditorUi& ui, Before before) {
    for (auto _ : state) {
        before();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ui.drawFrame();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}

void BM_EditorFrame(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    BenchEditor editor(1280 * scale, 800 * scale, scale);
    editor.ui->loadFactoryPreset(7);
    measureFrames(state, *editor.ui, [] {});
}
BENCHMARK(BM_EditorFrame)->Arg(100)->Arg(150)->Unit(benchmark::kMicrosecond);

// The heaviest lower half: every slot holds a five-knob effect with every knob modulated, and
// the meter is lit. Arg 0 draws the slot strips empty instead, for comparison.
void BM_EditorFrameFullStrips(benchmark::State& state) {
    BenchEditor editor(1280, 800, 1.0f);
    const bool full = state.range(0) != 0;
    for (int slot = 0; slot < 6; ++slot) {
        editor.plugin.values.set(3 + slot, full ? 4.0f / 32 : 0.0f); // Flanger: five knobs
        for (int j = 0; j < 5; ++j) {
            const int knob = 18 + 15 * slot + 3 * j;
            editor.plugin.values.set(knob, 0.2f * static_cast<float>(j));
            editor.plugin.values.set(knob + 1, 0.7f);
            editor.plugin.values.set(knob + 2, static_cast<float>(j) / 8);
        }
    }
    // The meter takes the peaks each frame; they come back as audio would bring them.
    measureFrames(state, *editor.ui, [&] {
        editor.plugin.engine.display.peakLeft = 0.7f;
        editor.plugin.engine.display.peakRight = 0.5f;
    });
}
BENCHMARK(BM_EditorFrameFullStrips)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The heaviest modulator panels: both envelopes with every point they may have, all four
// patterns 64 steps long.
void BM_EditorFrameFullModulators(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    BenchEditor editor(1280 * scale, 800 * scale, scale);
    editor.ui->loadFactoryPreset(7);
    EnvelopeShape full;
    for (int i = 0; i < kEnvelopeMaxPoints; ++i)
        full.points[static_cast<size_t>(i)] = {i * 129, (i % 3 - 1) * 30000};
    full.count = kEnvelopeMaxPoints;
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < kEnvelopeValues; ++i)
            editor.plugin.values.set(pid::envelopeData(e) + i, shapeValue(full, i));
    for (int n = 1; n <= 4; ++n) {
        editor.plugin.values.set(pid::seqLength(n), patternStepsValue(64));
        for (int i = 0; i < 64; ++i)
            editor.plugin.values.set(pid::seqStep(n, i), stepLevelValue(i * 37 % 101));
    }
    measureFrames(state, *editor.ui, [] {});
}
BENCHMARK(BM_EditorFrameFullModulators)->Arg(100)->Arg(150)->Unit(benchmark::kMicrosecond);

// The whole font set and its atlas at a scale.
void BM_EditorBuildFonts(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    BenchEditor editor(1280, 800, 1.0f);
    for (auto _ : state) {
        editor.ui->buildFonts(scale);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h); // what the renderer uploads
        benchmark::DoNotOptimize(pixels);
        state.counters["atlas_w"] = w;
        state.counters["atlas_h"] = h;
    }
}
BENCHMARK(BM_EditorBuildFonts)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
