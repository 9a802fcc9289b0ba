// Right of the modulator rows: the two LFO panels, the input-level follower and the swing.
#include "editor/panels/lfo_panels.h"

#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "core/params/param_text.h"
#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/fonts_style.h"
#include "editor/panels/modulation_targets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trvl {

// Returns the preview value (-1..1) of wave w at phase p (0..1). The cases are a sine, an inverted
// sine, a rising ramp, a falling ramp, a triangle, a square, a sine tripled and clipped, and eight
// held steps.
float lfoPreview(int w, float p) {
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr float randomTable[8] = {0.3f, -0.7f, 0.9f, -0.2f, 0.5f, -0.9f, 0.1f, 0.7f};
    // An index out of range draws as the nearest valid wave.
    switch (std::clamp(w, 0, 7)) {
    case 0:
        return std::sin(twoPi * p);
    case 1:
        return -std::sin(twoPi * p);
    case 2:
        return 2 * p - 1;
    case 3:
        return 1 - 2 * p;
    case 4:
        // Starts at 1, falls to -1 at p 0.5, then rises back to 1.
        return 2 * std::fabs(1 - 2 * p) - 1;
    case 5:
        return p < 0.5f ? 1.0f : -1.0f;
    case 6:
        return std::clamp(3 * std::sin(twoPi * p), -1.0f, 1.0f);
    default:
        // One table entry for each eighth of the cycle. p 1 would give 8 and is clamped to the
        // last entry.
        return randomTable[std::clamp(static_cast<int>(8 * p), 0, 7)];
    }
}

float inputMeterFraction(float db) {
    // -96 dB maps to 0, -48 dB to 0.5 and 0 dB to 1. NaN fails the comparison and reads as 0.
    const float v = db / 96.0f + 1.0f;
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

FollowerBand followerBand(float thresholdValue, float rangeValue) {
    // A stored threshold of 0..1 spans -96..0 dB. The band's top lies 40 dB times the range, plus
    // 2 dB, above it. Example: threshold 0.5 and range 0.5 give -48 and -26 dB, which are
    // fractions 0.5 and about 0.73.
    const float threshold = 96.0f * thresholdValue - 96.0f;
    return {inputMeterFraction(threshold), inputMeterFraction(threshold + 40.0f * rangeValue + 2.0f)};
}

namespace {

float modulatorOutput(const PluginInstance& plugin, int source) {
    // A relaxed load. This file passes 6 and 7 for the two LFOs and 8 for the input follower.
    return plugin.engine.display.modulatorOutputs[source].load(std::memory_order_relaxed);
}

// The rounded frame every small panel sits in.
void panelFrame(const EditorUi& ui, float x, float y, float w, float h) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = ui.layoutScale;
    // The corners round at 12 layout units, and the outline is one layout unit wide.
    dl->AddRectFilled(ui.toPixels(x, y), ui.toPixels(x + w, y + h), colScreen, 12 * s);
    dl->AddRect(ui.toPixels(x, y), ui.toPixels(x + w, y + h), colPanelHi, 12 * s, 0, s);
}

// A panel's title with the knobs its modulator moves beside it, clipped to the panel.
void titleAndTargets(EditorUi& ui, float x, float y, float right, ImU32 colour, const char* title,
                     int source) {
    ui.drawText(ui.semibold12, x, y + 16.5f, colour, title);
    // The targets start 6 units after the measured width of the title.
    const float tx = x + ui.textWidth(ui.semibold12, title) + 6;
    // Clipped to the given right edge, so a long target list is cut off instead of running over
    // the frame.
    ImGui::PushClipRect(ui.toPixels(tx, y + 6), ui.toPixels(right, y + 28), true);
    ui.drawText(ui.regular10, tx, y + 17, colTextDim, ui.targetList(source, 1).c_str());
    ImGui::PopClipRect();
}

} // namespace

void EditorUi::lfoPanel(int n, float x, float y, float w, float h) {
    // Only n 0 and n 1 are accepted. They are LFO 1 and LFO 2, which are modulators 6 and 7.
    if (n < 0 || n > 1) return;
    const float s = layoutScale;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 colour = modulatorColor[6 + n];
    const int lfo = n + 1;
    panelFrame(*this, x, y, w, h);
    // Both panels use the same button labels, and this id keeps them apart.
    ImGui::PushID(400 + n);
    titleAndTargets(*this, x + 11, y, x + w - 8, colour, modulatorLabel[6 + n], 6 + n);

    // Two cycles of the waveform, and the live output beside them.
    const int wave = std::min(lfoWaveIndex(shownValues[pid::lfoType(lfo)]), 7);
    ImVec2 previous;
    for (int j = 0; j <= 64; ++j) {
        // 65 samples with p running 0..2. Its fraction draws two cycles across the width, swinging
        // 16.2 units each side of y + 47.
        const float p = static_cast<float>(j) / 32.0f;
        const ImVec2 point = toPixels(x + 11 + static_cast<float>(j) / 64.0f * (w - 22),
                                      y + 47 - lfoPreview(wave, p - std::floor(p)) * 16.2f);
        if (j > 0) dl->AddLine(previous, point, colour, 1.8f * s);
        previous = point;
    }
    // The modulator's current output, drawn on the same vertical scale at the right edge.
    dl->AddCircleFilled(toPixels(x + w - 9, y + 47 - modulatorOutput(plugin, 6 + n) * 16.2f), 3 * s, colText,
                        12);

    drawText(semibold13, x + 63, y + 85, colText,
             paramText(shownValues, pid::lfoRate(lfo), shownValues[pid::lfoRate(lfo)]).c_str());

    const int syncId = pid::lfoSync(lfo);
    // A stored value above 0.5 counts as on, and a click stores the other end, 0 or 1.
    const bool sync = shownValues[syncId] > 0.5f;
    if (pillButton("sync", x + 63, y + 98, w - 74, 20, "Sync", sync, colour)) {
        shownValues[syncId] = sync ? 0.0f : 1.0f;
        plugin.setParameter(syncId, shownValues[syncId]);
    }

    const int typeId = pid::lfoType(lfo);
    int step = 0;
    // 7 is one step back modulo 8, so going back from wave 0 wraps to wave 7.
    if (pillButton("prev", x + 11, y + 130, 18, 20, "\u2039")) step = 7;
    if (pillButton("next", x + w - 29, y + 130, 18, 20, "\u203a")) step = 1;
    if (step != 0) {
        shownValues[typeId] = lfoWaveValue((wave + step) % 8);
        plugin.setParameter(typeId, shownValues[typeId]);
    }
    drawText(regular11, x + 29, y + 140, colText, lfoWaveName(wave), 0.5f, w - 58);
    ImGui::PopID();
}

void EditorUi::inputPanel(float x, float y, float w, float h) {
    const float s = layoutScale;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 colour = modulatorColor[8];
    panelFrame(*this, x, y, w, h);

    // The meter: -96 dB at the bottom, 0 dB at the top.
    const float top = y + 9, bottom = y + h - 9, height = bottom - top;
    dl->AddRectFilled(toPixels(x + 11, top), toPixels(x + 37, bottom), colPanel, 4 * s);
    // The vertex count before the level bar, so the gradient below shades only the bar's vertices.
    const int first = dl->VtxBuffer.Size;
    const float input = plugin.engine.display.inputLevelDb.load(std::memory_order_relaxed);
    dl->AddRectFilled(toPixels(x + 16, bottom - height * inputMeterFraction(input)), toPixels(x + 32, bottom),
                      IM_COL32_WHITE, 2 * s);
    // The gradient spans the whole meter height, from the modulator's colour at the bottom to the
    // second colour at the top, so the bar's top colour shows the level. The white bar's alpha is
    // kept.
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(dl, first, dl->VtxBuffer.Size, toPixels(x, bottom),
                                                  toPixels(x, top), colour, rgba(255, 181, 71));

    // The follower's band: it rises from the threshold over the range.
    const FollowerBand band =
        followerBand(shownValues[pid::AudioInThreshold], shownValues[pid::AudioInRange]);
    // Screen y grows downward, so highY lies above lowY.
    const float lowY = bottom - height * band.low, highY = bottom - height * band.high;
    for (float markY : {lowY, highY})
        dl->AddLine(toPixels(x + 11, markY), toPixels(x + 37, markY), colText, s);
    // Dashes every 4 units, each 2 units long, down both sides of the band. The last dash is cut
    // off at lowY.
    for (int dash = 0; highY + 4.0f * static_cast<float>(dash) < lowY; ++dash) {
        const float dashY = highY + 4.0f * static_cast<float>(dash), end = std::min(dashY + 2, lowY);
        for (float dashX : {x + 12, x + 36})
            dl->AddLine(toPixels(dashX, dashY), toPixels(dashX, end), colText, s);
    }

    const float output = modulatorOutput(plugin, 8);
    // The follower's output as a thin bar beside the meter. An output of 1 fills the meter's
    // height.
    dl->AddRectFilled(toPixels(x + 40, bottom - height * output), toPixels(x + 43, bottom), colour, s);

    titleAndTargets(*this, x + 47, y, x + w - 8, colour, "INPUT LEVEL", 8);
    drawText(regular10, x + 47, y + 34, colTextFaint, "moves knobs by how loud the input is");
}

void EditorUi::swingPanel(float x, float y, float w, float h) {
    panelFrame(*this, x, y, w, h);
    // A ring-style knob with no caption. This panel draws the value and the labels below it
    // itself.
    knob(pid::Swing, x + w / 2, y + 49.5f, 52, KnobStyle::Ring, nullptr, colText, colText);
    drawText(semibold13, x, y + 85.5f, colText,
             paramText(shownValues, pid::Swing, shownValues[pid::Swing]).c_str(), 0.5f, w);
    drawText(regular10, x, y + 101.5f, colTextDim, "Swing", 0.5f, w);
    drawText(regular9, x, y + 115, colTextFaint, "all sequencers", 0.5f, w);
}

} // namespace trvl
