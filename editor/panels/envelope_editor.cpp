// The two graphic envelope rows: a graph in which points are added, dragged and deleted with the
// mouse, the cycle length, the shape operations, the targets and the playhead.
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/fonts_style.h"
#include "editor/panels/envelope_shape.h"
#include "editor/panels/modulation_targets.h"

#include <imgui.h>

#include <algorithm>

namespace trvl {

namespace {

// Replaces only the alpha byte of a packed colour and keeps its red, green and blue.
constexpr ImU32 withAlpha(ImU32 c, int alpha) {
    return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

} // namespace

EnvelopeShape EditorUi::loadShape(int envelope) const {
    // The envelope index is clamped to 0 or 1, and the shape is decoded from the values starting
    // at that envelope's data id.
    return shapeFromValues(shownValues + pid::envelopeData(std::clamp(envelope, 0, 1)));
}

void EditorUi::storeShape(int envelope, const EnvelopeShape& shape) {
    const int base = pid::envelopeData(std::clamp(envelope, 0, 1));
    for (int i = 0; i < kEnvelopeValues; ++i) {
        const float value = shapeValue(shape, i);
        // Only changed values are written, so a drag that leaves the shape unmoved sends nothing
        // to the plugin. shownValues is updated as well, so the rest of this frame draws the new
        // shape.
        if (value == shownValues[base + i]) continue;
        shownValues[base + i] = value;
        plugin.setInternalValue(base + i, value);
    }
}

void EditorUi::envelopeEditor(float x, float y, float width) {
    const float s = layoutScale;
    const ImGuiIO& io = ImGui::GetIO();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const double position = plugin.engine.display.position.load(std::memory_order_relaxed);

    for (int e = 0; e < 2; ++e) {
        // Rows start at y + 10 and are 74 units apart, with a graph 70 units high, leaving a gap
        // of 4.
        const float v = y + 10 + 74.0f * static_cast<float>(e);
        // 4 + e selects Graphic 1 or 2 in the modulation source order.
        const ImU32 colour = modulatorColor[4 + e];
        const char* label = modulatorLabel[4 + e];
        const int speedId = pid::graphicSpeed(e);
        // The ID keeps the two rows' "envops" and "graph" items apart.
        ImGui::PushID(300 + e);

        drawText(semibold12, x, v + 26.5f, colour, label);
        rateButton(speedId, x + textWidth(semibold12, label) + 3, v + 19, "Cycle length: click to pick");
        if (opsButton(x + 132, v + 19)) ImGui::OpenPopup("envops");
        if (ImGui::BeginPopup("envops")) {
            ImGui::SetWindowFontScale(layoutScale / fontScale);
            for (int op = 0; op < kShapeOpCount; ++op) {
                if (!ImGui::MenuItem(kShapeOpNames[op])) continue;
                EnvelopeShape shape = loadShape(e);
                applyShapeOp(shape, op);
                storeShape(e, shape);
                plugin.notifyStateChanged();
            }
            ImGui::EndPopup();
        }
        ImGui::PushClipRect(toPixels(x, v), toPixels(x + 150, v + 70), true);
        drawText(regular10, x, v + 44, colTextDim, targetList(4 + e, 2).c_str());
        ImGui::PopClipRect();

        // With the width of 834 set in main_layout.cpp, the graph is 674 units wide, to the right
        // of a 160-unit label column.
        const float x0 = x + 160, w = width - 160;
        const EnvelopeGraph graph{x0, w, v + 4, v + 66, s, originX, originY};
        EnvelopeShape shape = loadShape(e);
        // The clamp keeps the drawing loops below inside points whatever count the values decode
        // to.
        const int count = std::clamp(shape.count, 0, kEnvelopeMaxPoints);

        dl->AddRectFilled(toPixels(x0, v), toPixels(x0 + w, v + 70), colScreen, 6 * s);
        for (int i = 1; i < 16; ++i) {
            const float gx = x0 + w * static_cast<float>(i) / 16;
            dl->AddLine(toPixels(gx, v), toPixels(gx, v + 70), colPanelHi, 1.0f);
        }
        const float fillBottom = toPixels(0, v + 70).y - 1;
        for (int i = 1; i < count; ++i) {
            const ImVec2 a = graph.pixelOf(shape.points[static_cast<size_t>(i - 1)]);
            const ImVec2 b = graph.pixelOf(shape.points[static_cast<size_t>(i)]);
            // A segment whose end is not to the right of its start gets its line but no fill.
            if (b.x > a.x)
                dl->AddQuadFilled(a, b, ImVec2(b.x, fillBottom), ImVec2(a.x, fillBottom),
                                  withAlpha(colour, 34));
        }
        for (int i = 1; i < count; ++i)
            dl->AddLine(graph.pixelOf(shape.points[static_cast<size_t>(i - 1)]),
                        graph.pixelOf(shape.points[static_cast<size_t>(i)]), colour, 2.2f * s);
        for (int i = 0; i < count; ++i) {
            const bool dragged = envDragEnvelope == e && envDragPoint == i;
            dl->AddCircleFilled(graph.pixelOf(shape.points[static_cast<size_t>(i)]),
                                (dragged ? 5.0f : 3.5f) * s, dragged ? colText : colour, 16);
        }
        // The playhead sits at x0 + w * phase, so a phase of 0.25 on a 674-wide graph puts it
        // 168.5 units in.
        const double phase = envelopePhase(position, speedFactor(shownValues[speedId]));
        const float playX = x0 + w * static_cast<float>(phase);
        dl->AddLine(toPixels(playX, v + 2), toPixels(playX, v + 68), withAlpha(colText, 200), 1.3f * s);

        // Input: a click adds a point (or takes the one under the mouse) and drags it at once.
        ImGui::SetCursorScreenPos(toPixels(x0 - 3, v));
        // The button reaches 3 units past each side, so points at the edges can still be clicked;
        // it takes both the left and right buttons.
        ImGui::InvisibleButton("graph", ImVec2((w + 6) * s, 70 * s),
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        if (ImGui::IsItemActivated()) {
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Right, false)) {
                // A negative result means no point is near the mouse, and then a right-click does
                // nothing.
                const int i = nearestPoint(shape, graph, io.MousePos);
                if (i >= 0) {
                    deletePoint(shape, i);
                    storeShape(e, shape);
                    plugin.notifyStateChanged();
                }
            } else {
                envDragEnvelope = e;
                // A left-click takes the nearest point or inserts one at the mouse. It stores the
                // shape at once so the new point exists before dragging starts.
                envDragPoint = nearestPoint(shape, graph, io.MousePos);
                if (envDragPoint < 0) {
                    const EnvelopePoint at = graph.pointAt(io.MousePos);
                    envDragPoint = insertPoint(shape, at.x, at.y);
                }
                storeShape(e, shape);
            }
        }
        // The shape is reloaded from shownValues each frame, so the dragged index is checked
        // against its current count, and only the row that began the drag moves it.
        if (ImGui::IsItemActive() && envDragEnvelope == e && envDragPoint >= 0 &&
            envDragPoint < shape.count && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            const EnvelopePoint at = graph.pointAt(io.MousePos);
            if (dragPoint(shape, envDragPoint, at.x, at.y)) storeShape(e, shape);
        }
        // Release ends the drag and notifies the host once per drag, not once per frame moved.
        if (ImGui::IsItemDeactivated() && envDragEnvelope == e) {
            envDragEnvelope = -1;
            envDragPoint = -1;
            plugin.notifyStateChanged();
        }
        // The tooltip stays hidden while a point in either row is being dragged.
        if (ImGui::IsItemHovered() && envDragEnvelope < 0)
            ImGui::SetTooltip("Click: add or move a point. Right-click: delete it.");
        ImGui::PopID();
    }
}

} // namespace trvl
