// The knob widget and its modulation source popup.
#include "editor/panels/knob.h"

#include "core/params/param_mapping.h"
#include "core/params/param_table.h"
#include "core/params/param_text.h"
#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/fonts_style.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace trvl {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Stored and engine values pass through this before they reach geometry, so NaN or infinity falls
// back to the given value.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

ImU32 withAlpha(ImU32 c, int alpha) {
    // Replaces only the alpha byte of a packed colour. alpha must be 0..255.
    return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

// Screen y grows downwards, so a growing angle turns clockwise, as knobAngle expects.
ImVec2 onCircle(ImVec2 c, float radius, float angle) {
    return ImVec2(c.x + radius * std::cos(angle), c.y + radius * std::sin(angle));
}

ImVec2 along(ImVec2 c, float radius, ImVec2 unit) {
    return ImVec2(c.x + radius * unit.x, c.y + radius * unit.y);
}

// Unit vectors at N evenly spaced angles from angle0 to angle1 (both included). Every knob of
// every frame draws the same shapes, so their directions are computed once.
template <int N> struct UnitArc {
    ImVec2 p[N];
    UnitArc(float angle0, float angle1) {
        for (int i = 0; i < N; ++i) {
            // N - 1 steps include both ends, so N must be at least 2.
            const float a = angle0 + (angle1 - angle0) * static_cast<float>(i) / static_cast<float>(N - 1);
            p[i] = ImVec2(std::cos(a), std::sin(a));
        }
    }
};

// A closed circle of N segments, starting at angle 0 as Dear ImGui's own circles do.
template <int N> const UnitArc<N>& unitCircle() {
    // Stops one step short of 2π so the last point does not repeat the first. The closing segment
    // comes from the closed stroke or the convex fill. Each N is built once, on first use.
    static const UnitArc<N> circle(0.0f, 2 * kPi * static_cast<float>(N - 1) / static_cast<float>(N));
    return circle;
}

template <int N> void pathCircle(ImDrawList* dl, ImVec2 c, float radius) {
    for (const ImVec2& u : unitCircle<N>().p) dl->PathLineTo(along(c, radius, u));
}

// As AddCircleFilled and AddCircle with N segments.
template <int N> void fillCircle(ImDrawList* dl, ImVec2 c, float radius, ImU32 colour) {
    // A fully transparent circle, or one under half a pixel, draws nothing and leaves no path
    // behind.
    if ((colour & IM_COL32_A_MASK) == 0 || radius < 0.5f) return;
    pathCircle<N>(dl, c, radius);
    dl->PathFillConvex(colour);
}
template <int N> void strokeCircle(ImDrawList* dl, ImVec2 c, float radius, ImU32 colour, float thickness) {
    if ((colour & IM_COL32_A_MASK) == 0 || radius < 0.5f) return;
    // Half a pixel inside the radius, as Dear ImGui's AddCircle draws, so a stroke and a fill of
    // the same radius line up.
    pathCircle<N>(dl, c, radius - 0.5f);
    dl->PathStroke(colour, ImDrawFlags_Closed, thickness);
}

void strokeArc(ImDrawList* dl, ImVec2 c, float radius, float a0, float a1, int segments, ImU32 colour,
               float thickness) {
    dl->PathArcTo(c, radius, a0, a1, segments);
    // An open stroke: the arc keeps two separate ends, which the ring style covers with filled
    // circles.
    dl->PathStroke(colour, 0, thickness);
}

// The cap's radial gradient, lit from the upper left: t is the distance from the light's centre
// as a fraction of the gradient radius.
ImU32 capColour(float t) {
    // Three linear segments that meet at t 0.35 and t 0.85. Example: t 0.6 lies halfway between
    // the second and third colours, and any t beyond 1 holds the last colour.
    if (t < 0.35f) return lerpColor(rgba(255, 255, 255), rgba(217, 220, 227), t / 0.35f);
    if (t < 0.85f) return lerpColor(rgba(217, 220, 227), rgba(142, 146, 158), (t - 0.35f) * 2);
    return lerpColor(rgba(142, 146, 158), rgba(106, 110, 122), std::min((t - 0.85f) / 0.15f, 1.0f));
}

// The cap mesh: the centre, then 8 rings of 40 vertices, as offsets in units of the cap's
// radius with their gradient colours (the light sits at a fixed place relative to the cap).
struct CapMesh {
    // 8 rings of 40 give 321 vertices. 40 fan triangles plus 7 × 40 quads of two triangles give
    // 1800 indices.
    static constexpr int kRings = 8, kPerRing = 40;
    static constexpr int kVertices = 1 + kRings * kPerRing;
    static constexpr int kIndices = 3 * kPerRing + (kRings - 1) * kPerRing * 6;
    ImVec2 offset[kVertices];
    ImU32 colour[kVertices];
    ImDrawIdx index[kIndices];

    CapMesh() {
        // Lies up and to the left of the centre, because screen y points down. The offset is in
        // cap radii.
        const ImVec2 light(-0.16f, -0.32f);
        int v = 0;
        offset[v++] = ImVec2(0, 0);
        for (int k = 1; k <= kRings; ++k)
            for (int i = 0; i < kPerRing; ++i) {
                // 40 steps of π/20 cover the full turn.
                const float r = static_cast<float>(k) / kRings, a = static_cast<float>(i) * (kPi / 20);
                offset[v++] = ImVec2(r * std::cos(a), r * std::sin(a));
            }
        // t is the vertex's distance from the light divided by 1.76, the gradient radius in cap
        // radii.
        for (int i = 0; i < kVertices; ++i)
            colour[i] = capColour(std::sqrt((offset[i].x - light.x) * (offset[i].x - light.x) +
                                            (offset[i].y - light.y) * (offset[i].y - light.y)) /
                                  1.76f);
        const auto ring = [](int k, int i) {
            // i % kPerRing wraps index 40 back to 0, which closes each ring.
            return static_cast<ImDrawIdx>(1 + (k - 1) * kPerRing + i % kPerRing);
        };
        int n = 0;
        // The fan joins the centre to the first ring.
        for (int i = 0; i < kPerRing; ++i) {
            index[n++] = 0;
            index[n++] = ring(1, i);
            index[n++] = ring(1, i + 1);
        }
        for (int k = 1; k < kRings; ++k)
            for (int i = 0; i < kPerRing; ++i) {
                const ImDrawIdx a = ring(k, i), b = ring(k, i + 1), c = ring(k + 1, i + 1),
                                d = ring(k + 1, i);
                // Each quad between ring k and ring k+1 is split along a–c into two triangles.
                for (ImDrawIdx x : {a, b, c, a, c, d}) index[n++] = x;
            }
    }
};

void drawCap(ImDrawList* dl, ImVec2 c, float rc) {
    // Built once. Every cap reuses the same offsets, colours and indices.
    static const CapMesh mesh;
    // The font atlas's white pixel makes these vertices draw in their plain colours.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    dl->PrimReserve(CapMesh::kIndices, CapMesh::kVertices);
    // Read after the reservation, so the mesh's indices count from the index that the new vertices
    // will start at.
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (int i = 0; i < CapMesh::kVertices; ++i)
        dl->PrimWriteVtx(along(c, rc, mesh.offset[i]), uv, mesh.colour[i]);
    for (const ImDrawIdx i : mesh.index) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

} // namespace

KnobModulation knobModulation(float value, float maximum, bool modulatable, float depthValue,
                              float sourceValue, const float* outputs) {
    KnobModulation m;
    if (modulatable) {
        // Stored 0..1 maps to -1..+1, so 0.5 means no modulation. A non-finite stored value reads
        // as 0.
        m.depth = finiteOr(2.0f * depthValue - 1.0f, 0.0f);
        m.source = modSourceIndex(sourceValue);
    }
    m.shown = std::fabs(m.depth) > kDepthDeadZone;
    // A maximum of zero or less falls back to 1, so the division stays defined.
    const float max = maximum > 0 ? maximum : 1.0f;
    const auto position = [&](float v) { return clamp01(clamp01(v) / max); };
    // With no output array, or a non-finite output, the live dot sits at the unmodulated value.
    const float output = outputs ? finiteOr(outputs[m.source], 0.0f) : 0.0f;
    // A negative depth extends the range below the value and a positive depth above it. Example:
    // value 0.5, maximum 1, depth 0.25 and output 0.4 give low 0.5, high 0.75 and live 0.6.
    m.low = position(value + std::min(m.depth, 0.0f));
    m.high = position(value + std::max(m.depth, 0.0f));
    m.live = position(value + m.depth * output);
    return m;
}

void EditorUi::knob(int param, float cx, float cy, float diameter, KnobStyle style, const char* label,
                    ImU32 colorA, ImU32 colorB, int depthParam, int sourceParam, bool showValue) {
    // A param out of range draws nothing. Depth or source ids past the table are treated as absent
    // (-1).
    if (param < 0 || param >= kParamCount) return;
    if (depthParam >= kParamCount) depthParam = -1;
    if (sourceParam >= kParamCount) sourceParam = -1;
    const float s = layoutScale;
    const ImGuiIO& io = ImGui::GetIO();
    const ParamInfo* info = findParam(param);
    // Also guards the divisions by maximum below.
    const float maximum = info && info->maximum > 0 ? info->maximum : 1.0f;
    // R is in screen pixels, while diameter is in layout units.
    const float R = diameter / 2 * s;
    const ImVec2 C = toPixels(cx, cy);

    // The button, the "modsrc" popup and the check for an open popup all live under this id, so
    // each knob has its own popup. This is why modSourcePopup is called before PopID.
    ImGui::PushID(param);
    ImGui::SetCursorScreenPos(ImVec2(C.x - R, C.y - R));
    // At least one pixel in each direction, since Dear ImGui does not accept a zero-sized
    // invisible button. Both mouse buttons activate it, so a right-drag can start a gesture.
    ImGui::InvisibleButton("knob", ImVec2(std::max(2 * R, 1.0f), std::max(2 * R, 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();

    // 1. Press: a gesture begins on the value or, with the right button or Ctrl, on the depth.
    if (ImGui::IsItemActivated()) {
        // dragParam and dragIsDepth are EditorUi members shared by all knobs. Only one item is
        // active at a time, so they track a single gesture.
        dragIsDepth = depthParam >= 0 && (ImGui::IsMouseDown(ImGuiMouseButton_Right) || io.KeyCtrl);
        dragParam = dragIsDepth ? depthParam : param;
        dragTravel = 0;
        // Every press opens a host gesture, which the release or endLostDrag closes.
        plugin.beginEdit(dragParam);
    }
    // 2. Drag: only vertical movement counts, upward increases. On a slow frame the move onto the
    // knob arrives with the press; that motion came before the press and is no part of the drag.
    if (active && dragParam >= 0) {
        const ImVec2 delta = ImGui::IsItemActivated() ? ImVec2(0, 0) : io.MouseDelta;
        // Travel is counted in pixels on both axes, and it decides at release whether a right
        // press was a click.
        dragTravel += std::fabs(delta.x) + std::fabs(delta.y);
        if (delta.y != 0) {
            const float range = dragIsDepth ? 1.0f : maximum;
            const float fine = io.KeyShift ? 0.1f : 1.0f;
            // Each layout unit moves 0.005 of the range, because a pixel delta divided by s gives
            // layout units. At s 2, 10 pixels upward are 5 units, or 0.025 of the range. Shift
            // makes this 0.0025. The depth range is its stored 0..1.
            const float next =
                std::clamp(shownValues[dragParam] + 0.005f / s * fine * -delta.y * range, 0.0f, range);
            // The shown value is the running value, so each frame adds to the last one and the
            // drawing follows at once.
            shownValues[dragParam] = next;
            plugin.performEdit(dragParam, next);
        }
    }
    // 3. Release: the gesture ends; a right-click that barely moved opens the source popup.
    if (ImGui::IsItemDeactivated() && dragParam >= 0) {
        plugin.endEdit(dragParam);
        // Less than 3 pixels of travel counts as a click. A right-button depth drag that moved
        // further only sets the depth.
        if (dragIsDepth && dragTravel < 3 && sourceParam >= 0 &&
            ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
            popupSourceParam = sourceParam;
            popupDepthParam = depthParam;
            ImGui::OpenPopup("modsrc");
        }
        // Cleared so that endLostDrag and later frames see no open gesture.
        dragParam = -1;
    }
    // 4. Double-click: the default value, never the depth. The second press has already begun a
    // gesture on this knob; the reset goes inside it so the host sees begin, value, end once.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && info) {
        shownValues[param] = info->defaultValue;
        // When Ctrl is held, the second press began a depth gesture instead, so the reset is sent
        // as a change of its own.
        if (dragParam == param)
            plugin.performEdit(param, info->defaultValue);
        else
            plugin.setParameter(param, info->defaultValue);
    }

    const bool modulatable = depthParam >= 0 && sourceParam >= 0;
    // Drawing uses the shown value clamped to the knob's range. A non-finite value draws at 0.
    const float value = std::clamp(finiteOr(shownValues[param], 0.0f), 0.0f, maximum);
    const float n = clamp01(value / maximum);
    float outputs[9];
    // One output for each of the nine modulators. Relaxed loads read each output on its own, which
    // is enough for one frame's drawing.
    for (int i = 0; i < 9; ++i)
        outputs[i] = plugin.engine.display.modulatorOutputs[i].load(std::memory_order_relaxed);
    const KnobModulation mod =
        knobModulation(value, maximum, modulatable, modulatable ? shownValues[depthParam] : 0.5f,
                       modulatable ? shownValues[sourceParam] : 0.0f, outputs);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (style == KnobStyle::Body) {
        // Ticks every 27 degrees.
        static const UnitArc<11> ticks(3 * kPi / 4, 9 * kPi / 4);
        const ImU32 tick = withAlpha(colorA, 115);
        for (const ImVec2& u : ticks.p)
            dl->AddLine(along(C, R - 4 * s, u), along(C, R, u), tick, std::max(s, 1.0f));
        // The swept range in the modulator's colour, the live value as a white dot.
        if (mod.shown) {
            const float r = R - 2 * s;
            const ImU32 colour = modulatorColor[mod.source];
            // One arc of 32 segments, stroked three times: dark edge, glow, line.
            const float a0 = knobAngle(mod.low), a1 = knobAngle(mod.high);
            ImVec2 arc[33];
            for (int i = 0; i <= 32; ++i)
                arc[i] = onCircle(C, r, a0 + (a1 - a0) * static_cast<float>(i) / 32);
            const std::pair<ImU32, float> strokes[3] = {
                {rgba(0, 0, 0, 140), 5.0f}, {withAlpha(colour, 70), 4.5f}, {colour, 2.5f}};
            for (const auto& [strokeColour, width] : strokes) {
                for (const ImVec2& p : arc) dl->PathLineTo(p);
                dl->PathStroke(strokeColour, 0, width * s);
            }
            // The live position is drawn as a dot on the same radius.
            fillCircle<12>(dl, onCircle(C, r, knobAngle(mod.live)), 1.8f * s, IM_COL32_WHITE);
        }
        // Body with its soft shadow.
        const float Rb = 0.66f * R;
        // Six translucent circles, largest first, 4 units below the body. Where they overlap, the
        // shadow grows darker toward the body.
        for (int k = 6; k >= 1; --k)
            fillCircle<40>(dl, ImVec2(C.x, C.y + 4 * s), Rb + static_cast<float>(k) * 0.6f * s,
                           rgba(0, 0, 0, 20));
        fillCircle<48>(dl, C, Rb, rgba(32, 34, 39));
        // Grip ridges: the cap hides their inner part.
        const UnitArc<72>& rim = unitCircle<72>();
        // Each wedge spans one step of a 72-point circle, and every second step is skipped, which
        // leaves 36 ridges of 5 degrees with 5-degree gaps between them.
        for (int j = 0; j < 36; ++j)
            dl->AddTriangleFilled(C, along(C, Rb, rim.p[2 * j]), along(C, Rb, rim.p[2 * j + 1]),
                                  rgba(76, 80, 89));
        // Rim and the highlight along the top.
        strokeCircle<48>(dl, C, 0.93f * Rb, rgba(0, 0, 0, 70), 0.14f * Rb);
        static const UnitArc<25> highlight(3.6128316f, 5.811947f);
        // An open path half a pixel inside the body edge.
        for (const ImVec2& u : highlight.p) dl->PathLineTo(along(C, Rb - 0.5f * s, u));
        dl->PathStroke(rgba(255, 255, 255, 64), 0, s);
        // Cap.
        const float Rc = 0.6f * Rb;
        // The cap radius, 0.6 × 0.66, is about 0.4 of R.
        drawCap(dl, C, Rc);
        strokeCircle<40>(dl, C, Rc, rgba(0, 0, 0, 70), 0.8f * s);
        // Pointer: light on a large knob's cap, dark across a small knob's cap and grip.
        const float a = knobAngle(n);
        const float pointerWidth = std::max(2 * s, 1.5f);
        // The size test uses the layout diameter, so its outcome does not change with the scale.
        if (diameter >= 80)
            dl->AddLine(onCircle(C, 0.12f * R, a), onCircle(C, 0.64f * R, a), rgba(244, 241, 232),
                        pointerWidth);
        else
            dl->AddLine(onCircle(C, 0.4f * Rb - 2 * s, a), onCircle(C, Rb - 2 * s, a), rgba(27, 29, 34),
                        pointerWidth);
        // A hover ring just outside the body.
        if (hovered || active) strokeCircle<48>(dl, C, Rb + 1.5f * s, rgba(255, 255, 255, 110), s);
        if (label && *label) {
            // A shadow one unit below the caption. It is drawn first so the caption covers it.
            drawText(bold9, cx - 40, cy + diameter / 2 + 8.5f, rgba(0, 0, 0, 77), label, 0.5f, 80, 0.6f);
            drawText(bold9, cx - 40, cy + diameter / 2 + 7.5f, colorA, label, 0.5f, 80, 0.6f);
        }
    } else {
        const float r = 0.765f * R;
        // The track width scales with the knob but never falls below 2 pixels.
        const float w = std::max(0.176f * R, 2.0f);
        constexpr float start = 3 * kPi / 4;
        strokeArc(dl, C, r, start, 9 * kPi / 4, 40, colEdge, w);
        // Round ends of the track at 3π/4 and 9π/4, where cos and sin are ±√2/2. These are the
        // lower left and lower right.
        fillCircle<12>(dl, ImVec2(C.x - r * 0.70710677f, C.y + r * 0.70710677f), w / 2, colEdge);
        fillCircle<12>(dl, ImVec2(C.x + r * 0.70710677f, C.y + r * 0.70710677f), w / 2, colEdge);
        const float a = knobAngle(n);
        // At n 0 the arc would have no length, so the small minimum keeps the start visible.
        strokeArc(dl, C, r, start, std::max(a, start + 0.01f), 40, colorB, w);
        fillCircle<12>(dl, onCircle(C, r, start), w / 2, colorB);
        fillCircle<12>(dl, onCircle(C, r, a), w / 2, colorB);
        if (hovered || active) strokeCircle<40>(dl, C, R, withAlpha(colText, 60), s);
        float y = cy + diameter / 2 + 6;
        if (showValue) {
            // The text comes from the shown value, so it matches the knob during a drag.
            const std::string text = paramText(shownValues, param, shownValues[param]);
            drawText(semibold10, cx - 50, y, colText, text.c_str(), 0.5f, 100);
            y += 11.5f;
        } else {
            y -= 0.5f;
        }
        if (label && *label) drawText(regular9, cx - 40, y, colTextDim, label, 0.5f, 80);
    }

    // No tooltip is shown while this knob's popup is open, so the tooltip does not cover the menu.
    if ((hovered || active) && !ImGui::IsPopupOpen("modsrc")) {
        ImGui::BeginTooltip();
        ImGui::SetWindowFontScale(layoutScale / fontScale);
        ImGui::TextUnformatted(info ? info->name.c_str() : (label ? label : ""));
        ImGui::TextUnformatted(paramText(shownValues, param, shownValues[param]).c_str());
        if (depthParam >= 0) {
            // Example: depth -0.25 prints "-25% from" and the modulator's name, in the modulator's
            // colour.
            if (mod.shown)
                ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(modulatorColor[mod.source]),
                                   "%s%d%% from %s", mod.depth > 0 ? "+" : "-",
                                   static_cast<int>(std::lround(std::fabs(mod.depth) * 100)),
                                   modulatorName(mod.source));
            ImGui::TextDisabled("Right-drag: modulation depth. Right-click: source.");
        }
        ImGui::TextDisabled("Double-click: default. Shift: fine.");
        ImGui::EndTooltip();
    }
    // Called for every knob on every frame, but it draws only under the id that opened the popup.
    modSourcePopup();
    ImGui::PopID();
}

void EditorUi::endLostDrag(bool closing) {
    // While the editor stays open, a gesture ends here only once no item is active, for example
    // when the knob was no longer drawn before its release. On closing the gesture always ends, so
    // every begin gets its end.
    if (dragParam < 0 || (!closing && ImGui::IsAnyItemActive())) return;
    plugin.endEdit(dragParam);
    dragParam = -1;
}

void EditorUi::modSourcePopup() {
    if (!ImGui::BeginPopup("modsrc")) return;
    ImGui::SetWindowFontScale(layoutScale / fontScale);
    ImGui::TextDisabled("Moved by");
    // The ids come from the knob that opened the popup. An id out of range turns off the changes
    // that need it.
    const bool hasSource = popupSourceParam >= 0 && popupSourceParam < kParamCount;
    const bool hasDepth = popupDepthParam >= 0 && popupDepthParam < kParamCount;
    // -1 checks no item when there is no source parameter.
    const int current = hasSource ? modSourceIndex(shownValues[popupSourceParam]) : -1;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 9; ++i) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float f = ImGui::GetFontSize();
        // A colour swatch, 0.6 of the font size high, drawn beside each item. The cursor then
        // moves one font size right to make room for it.
        dl->AddRectFilled(ImVec2(p.x, p.y + 0.2f * f), ImVec2(p.x + 0.6f * f, p.y + 0.8f * f),
                          modulatorColor[i], 2);
        ImGui::SetCursorScreenPos(ImVec2(p.x + f, p.y));
        // hasSource is tested after MenuItem, so the item is drawn even when there is no source.
        if (ImGui::MenuItem(modulatorName(i), nullptr, i == current) && hasSource) {
            shownValues[popupSourceParam] = modSourceValue(i);
            plugin.setParameter(popupSourceParam, modSourceValue(i));
            // A first source also gets a depth that can be heard; an existing depth stays.
            if (hasDepth && std::fabs(shownValues[popupDepthParam] - 0.5f) < 0.002f) {
                shownValues[popupDepthParam] = 0.625f;
                plugin.setParameter(popupDepthParam, 0.625f);
            }
        }
    }
    if (hasDepth) {
        ImGui::Separator();
        if (ImGui::MenuItem("No modulation")) {
            // 0.5 is zero depth. The source stays as it was.
            shownValues[popupDepthParam] = 0.5f;
            plugin.setParameter(popupDepthParam, 0.5f);
        }
    }
    ImGui::EndPopup();
}

} // namespace trvl
