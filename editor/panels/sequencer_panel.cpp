// The MODULATORS panel: the four step sequencers as rows of cells painted with the mouse, with
// their step and pattern lengths, the pattern operations and the knobs each one moves. The
// three-dot button, the target list and the "rates" popup serve the other modulator panels too.
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "core/params/param_text.h"
#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/fonts_style.h"
#include "editor/panels/modulation_targets.h"
#include "editor/panels/step_patterns.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trvl {

namespace {

// Keeps the red, green and blue bytes and replaces the alpha byte with alpha, which is expected to
// be 0..255.
constexpr ImU32 withAlpha(ImU32 c, int alpha) {
    return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

} // namespace

std::string EditorUi::targetList(int source, int maxItems) const {
    // The list is built from shownValues, so it reflects the editor's own changes at once.
    return modulationTargets(shownValues, source, maxItems);
}

bool EditorUi::opsButton(float x, float y) {
    const float s = layoutScale;
    ImGui::SetCursorScreenPos(toPixels(x, y));
    // The "ops" ID is only unique inside the caller's ID scope. modulatorsPanel gives each
    // sequencer row its own scope.
    const bool clicked = ImGui::InvisibleButton("ops", ImVec2(16 * s, 16 * s));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) {
        dl->AddRectFilled(toPixels(x, y), toPixels(x + 16, y + 16), rgba(26, 31, 51), 4 * s);
        ImGui::SetTooltip("Pattern and shape operations");
    }
    // Draws three dots at 4, 8 and 12 units across the centre of the 16-unit square.
    for (int i = 1; i <= 3; ++i)
        dl->AddCircleFilled(toPixels(x + 4.0f * static_cast<float>(i), y + 8), 1.2f * s,
                            hovered ? colText : colTextFaint, 8);
    return clicked;
}

float EditorUi::rateButton(int param, float x, float y, const char* tooltip) {
    const float s = layoutScale;
    const std::string text = paramText(shownValues, param, shownValues[param]);
    // The button is as wide as the text plus 6 units. The width is returned so the caller can
    // place the next item right after it.
    const float w = textWidth(regular10, text.c_str()) + 6;
    ImGui::SetCursorScreenPos(toPixels(x, y));
    if (ImGui::InvisibleButton("rate", ImVec2(w * s, 16 * s))) ImGui::OpenPopup("rates");
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("%s", tooltip);
    drawText(regular10, x + 3, y + 8, hovered ? colText : colTextFaint, text.c_str());
    if (ImGui::BeginPopup("rates")) {
        ImGui::SetWindowFontScale(layoutScale / fontScale);
        // The current value is matched to its nearest choice for the tick mark. Each menu label is
        // paramText of the value that item would set.
        const int current = rateChoice(shownValues[param]);
        for (int i = 0; i < kRateChoices; ++i) {
            const float value = rateChoiceValue(i);
            ImGui::PushID(i);
            if (ImGui::MenuItem(paramText(shownValues, param, value).c_str(), nullptr, i == current)) {
                shownValues[param] = value;
                plugin.setParameter(param, value);
            }
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
    return w;
}

void EditorUi::applyPatternOp(int sequencer, int op) {
    if (sequencer < 0 || sequencer > 3 || op < 0 || op >= kPatternOpCount) return;
    const int n = sequencer + 1;
    // Only the first length steps are read, transformed and written back. Steps past the pattern
    // length keep their stored values.
    const int length = patternSteps(shownValues[pid::seqLength(n)]);
    StepLevels levels{};
    for (int i = 0; i < length; ++i)
        levels[static_cast<size_t>(i)] = stepLevel(shownValues[pid::seqStep(n, i)]);
    levels = patternOpLevels(op, levels, length, sharedRandom());
    for (int i = 0; i < length; ++i) {
        const float value = stepLevelValue(levels[static_cast<size_t>(i)]);
        shownValues[pid::seqStep(n, i)] = value;
        // Each step is written as an internal value, and the host is told once, after the whole
        // pattern has been written.
        plugin.setInternalValue(pid::seqStep(n, i), value);
    }
    plugin.notifyStateChanged();
}

void EditorUi::modulatorsPanel(float x, float y, float width) {
    const float s = layoutScale;
    const ImGuiIO& io = ImGui::GetIO();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const double position = plugin.engine.display.position.load(std::memory_order_relaxed);

    drawText(regular11, x, y - 1, colTextDim, "MODULATORS", 0, 0, 1.5f);
    drawText(regular11, x + textWidth(regular11, "MODULATORS", 1.5f) + 10, y - 1, colTextFaint,
             "each color lights up on the knobs it moves below");

    for (int k = 0; k < 4; ++k) {
        const int n = k + 1;
        // Rows are 38 units apart, and each one's cells and target text fill 34 units of it.
        const float t = y + 10 + 38.0f * static_cast<float>(k);
        const ImU32 colour = modulatorColor[k];
        ImGui::PushID(200 + k);

        drawText(semibold12, x, t + 9.5f, colour, modulatorLabel[k]);
        const float u = x + textWidth(semibold12, modulatorLabel[k]) + 3;
        const float rateWidth = rateButton(pid::seqSpeed(n), u, t + 2, "Step length: click to pick");

        // Pattern length: 6 units of vertical travel per step, fractions kept for the next drag.
        const int lengthId = pid::seqLength(n);
        const int length = patternSteps(shownValues[lengthId]);
        char lengthText[16];
        std::snprintf(lengthText, sizeof lengthText, "\u00b7 %d", length);
        const float lengthX = u + rateWidth;
        ImGui::SetCursorScreenPos(toPixels(lengthX, t + 2));
        ImGui::InvisibleButton("len", ImVec2((textWidth(regular10, lengthText) + 6) * s, 16 * s));
        if (ImGui::IsItemActivated()) plugin.beginEdit(lengthId);
        if (ImGui::IsItemActive()) {
            // Mouse pixels are divided by s to get layout units, and 6 units make one step.
            // Dragging up gives a negative delta and lengthens the pattern. Moves of 4 units add
            // 0.67 and change nothing, and the next 4 reach 1.33, which adds one step and keeps
            // 0.33.
            lengthDragRemainder -= (1.0f / 6.0f) / s * io.MouseDelta.y;
            const float whole = std::trunc(lengthDragRemainder);
            if (whole != 0.0f) {
                lengthDragRemainder -= whole;
                const int steps =
                    static_cast<int>(std::clamp(static_cast<float>(length) + whole, 4.0f, 64.0f));
                const float value = patternStepsValue(steps);
                shownValues[lengthId] = value;
                plugin.performEdit(lengthId, value);
            }
        }
        if (ImGui::IsItemDeactivated()) plugin.endEdit(lengthId);
        const bool lengthLit = ImGui::IsItemHovered() || ImGui::IsItemActive();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Pattern length in steps: drag up or down");
        drawText(regular10, lengthX, t + 10, lengthLit ? colText : colTextFaint, lengthText);

        if (opsButton(x + 132, t + 2)) ImGui::OpenPopup("patops");
        if (ImGui::BeginPopup("patops")) {
            ImGui::SetWindowFontScale(layoutScale / fontScale);
            for (int op = 0; op < kPatternOpCount; ++op)
                if (ImGui::MenuItem(kPatternOpNames[op])) applyPatternOp(k, op);
            ImGui::EndPopup();
        }

        // Clips the target text to the 150-unit label column, so a long list is cut off instead of
        // running into the cells.
        ImGui::PushClipRect(toPixels(x, t), toPixels(x + 150, t + 34), true);
        drawText(regular10, x, t + 25, colTextDim, targetList(k, 2).c_str());
        ImGui::PopClipRect();

        // Cells: painted one per frame under the mouse while a button is held.
        const int steps = patternSteps(shownValues[lengthId]);
        // At least 16 cells are drawn so short patterns keep the same grid. Cells past the pattern
        // length are outlines and cannot be painted.
        const int cells = std::max(steps, 16);
        const float p = x + 160, m = width - 160;
        const float q = (m - 6) / static_cast<float>(cells);
        dl->AddRectFilled(toPixels(p, t), toPixels(p + m, t + 34), colScreen, 6 * s);
        ImGui::SetCursorScreenPos(toPixels(p, t));
        ImGui::InvisibleButton("cells", ImVec2(std::max(m * s, 1.0f), 34 * s),
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        if (ImGui::IsItemActive()) {
            // Converts the mouse position to a cell index by taking off the window origin and the
            // 3-unit left pad in pixels, then dividing by the cell width in pixels.
            const float cell = std::trunc((io.MousePos.x - (p + 3) * s - originX) / (q * s));
            if (cell >= 0.0f && cell < static_cast<float>(steps)) {
                const int id = pid::seqStep(n, static_cast<int>(cell));
                const float mouseY = (io.MousePos.y - originY) / s;
                // With the left button, the height above the cell floor (t + 31) maps 28 units to
                // level 100, so 14 units up paints 50. The right button paints 0.
                const int level = ImGui::IsMouseDown(ImGuiMouseButton_Left)
                                      ? static_cast<int>(std::clamp(
                                            std::round((t + 31 - mouseY) * 100.0f / 28.0f), 0.0f, 100.0f))
                                      : 0;
                const float value = stepLevelValue(level);
                // Writes only when the level changes, so holding the mouse still does not resend
                // the step on every frame.
                if (value != shownValues[id]) {
                    shownValues[id] = value;
                    plugin.setInternalValue(id, value);
                }
            }
        }
        // As in applyPatternOp, the host is told about the painted steps once, when the drag ends.
        if (ImGui::IsItemDeactivated()) plugin.notifyStateChanged();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Drag: step levels. Right-drag: clear.");

        // Works out which step is playing from the transport position, the step rate and the
        // shared swing.
        const int current =
            currentStep(position, speedFactor(shownValues[pid::seqSpeed(n)]), shownValues[pid::Swing], steps);
        for (int i = 0; i < cells; ++i) {
            const float cx = p + 4 + static_cast<float>(i) * q, right = cx + q - 2;
            if (i >= steps) {
                dl->AddRect(toPixels(cx, t + 3), toPixels(right, t + 31), colEdge, 2 * s, 0, s);
                continue;
            }
            // A step's bar is 0.28 units per level, so level 100 reaches 28 units. The 2-unit
            // minimum keeps a silent step visible.
            const float top =
                t + 31 -
                std::max(0.28f * static_cast<float>(stepLevel(shownValues[pid::seqStep(n, i)])), 2.0f);
            // The playing step is drawn in white over a wider glow in the row's colour.
            if (i == current) {
                dl->AddRectFilled(toPixels(cx - 1, top - 1), toPixels(right + 1, t + 32),
                                  withAlpha(colour, 90), 3 * s);
                dl->AddRectFilled(toPixels(cx, top), toPixels(right, t + 31), IM_COL32_WHITE, 2 * s);
            } else {
                dl->AddRectFilled(toPixels(cx, top), toPixels(right, t + 31), withAlpha(colour, 205), 2 * s);
            }
        }
        ImGui::PopID();
    }
}

} // namespace trvl
