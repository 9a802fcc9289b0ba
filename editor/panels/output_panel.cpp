// The routing, dry/wet and output panel.
#include "editor/panels/output_panel.h"

#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "core/params/param_table.h"
#include "core/params/param_text.h"
#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/fonts_style.h"
#include "editor/panels/slot_strip.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trvl {

namespace {

// Fields run head, headCount, branch rows, branchSizes, branchCount, tail, tailCount. Row 1 reads
// "(1-2 || 3-4)-5-6" and row 7 reads "1-(2-3 || 4-5)-6". Every row uses each of slots 1..6 exactly
// once, and routingDiagram relies on that to size its node array.
constexpr RoutingShape kRoutings[kRoutingCount] = {
    {{1, 2, 3, 4, 5, 6}, 6, {}, {}, 0, {}, 0},
    {{}, 0, {{1, 2}, {3, 4}}, {2, 2}, 2, {5, 6}, 2},
    {{}, 0, {{1}, {2}, {3}, {4}}, {1, 1, 1, 1}, 4, {5, 6}, 2},
    {{}, 0, {{1, 2, 3, 4}, {5, 6}}, {4, 2}, 2, {}, 0},
    {{}, 0, {{1, 2, 3}, {4, 5, 6}}, {3, 3}, 2, {}, 0},
    {{}, 0, {{1}, {2}, {3}, {4}, {5}, {6}}, {1, 1, 1, 1, 1, 1}, 6, {}, 0},
    {{}, 0, {{1, 2}, {3, 4}, {5, 6}}, {2, 2, 2}, 3, {}, 0},
    {{1}, 1, {{2, 3}, {4, 5}}, {2, 2}, 2, {6}, 1},
};

constexpr ImU32 kInk = rgba(42, 46, 58);
constexpr ImU32 kSoftInk = rgba(90, 95, 110);
constexpr ImU32 kCableColour = rgba(169, 194, 240);

// Joins slot numbers with '-' by turning each one into a single digit character, so {1, 2, 3}
// becomes "1-2-3". It only works for slots 0..9, and a count of 0 gives an empty string.
std::string chainText(const int* slots, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += '-';
        text += static_cast<char>('0' + slots[i]);
    }
    return text;
}

// Keeps the red, green and blue bytes and replaces the alpha byte with alpha, which is expected to
// be 0..255.
ImU32 withAlpha(ImU32 c, int alpha) {
    return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

} // namespace

// The index is clamped, so -1 reads as routing 0 and any index past the end reads as the last
// routing.
const RoutingShape& routingShape(int routing) { return kRoutings[std::clamp(routing, 0, kRoutingCount - 1)]; }

std::string routingText(int routing) {
    const RoutingShape& r = routingShape(routing);
    std::string text = chainText(r.head, r.headCount);
    if (r.branchCount > 0) {
        // Parentheses appear only when something comes before or after the branches. Routing 5
        // therefore reads "1 || 2 || 3 || 4 || 5 || 6", and routing 0, which has no branches,
        // reads "1-2-3-4-5-6".
        const bool enclosed = r.headCount > 0 || r.tailCount > 0;
        if (r.headCount > 0) text += '-';
        if (enclosed) text += '(';
        for (int b = 0; b < r.branchCount; ++b) {
            if (b > 0) text += " || ";
            text += chainText(r.branch[b], r.branchSize[b]);
        }
        if (enclosed) text += ')';
        if (r.tailCount > 0) text += '-';
    }
    return text + chainText(r.tail, r.tailCount);
}

float meterScaleDb(float fraction) {
    constexpr float kDb[5] = {-48, -24, -12, -6, 0};
    // Scales the fraction to 0..4 quarters. Capping i at 3 lets a fraction of 1 give i = 3 with a
    // remainder of 1, which lands on 0 dB. For example, 0.6 gives f = 2.4 and i = 2, so the result
    // is -12 + 6 × 0.4 = -9.6 dB.
    const float f = std::clamp(fraction, 0.0f, 1.0f) * 4;
    const int i = std::min(static_cast<int>(f), 3);
    return kDb[i] + (kDb[i + 1] - kDb[i]) * (f - static_cast<float>(i));
}

void meterBallistics(float& level, float& hold, double& holdUntil, float peak, double now,
                     float frameSeconds) {
    // An infinite peak is broken audio: show it at the top, but let the bar come back down.
    const float d = peak > 0.00001f ? std::min(20 * std::log10(peak), 200.0f) : -96.0f;
    // The bar either jumps up to the new peak or falls by 40 dB per second. At 60 fps that is
    // about 0.67 dB per frame.
    level = std::max(level - 40 * frameSeconds, d);
    const bool expired = now > holdUntil;
    // A peak at or above the hold raises it and restarts the 1.2 s timer. Once the timer runs out,
    // the hold drops to the current bar, or to the new peak if that is higher, and the timer
    // starts again.
    if (d >= hold || expired) {
        hold = std::max(expired ? level : hold, d);
        holdUntil = now + 1.2;
    }
}

bool meterSegmentLit(float level, float hold, int k) {
    // Segment k begins at the dB value k/20 of the way up the scale. k = 0 begins at -48 dB, k =
    // 10 at -12 dB and k = 19 at -1.2 dB.
    const float threshold = meterScaleDb(static_cast<float>(k) / 20);
    // The bar lights every segment whose start is at or below the level. A level of -96 dB means
    // silence and lights nothing.
    if (level > -96 && threshold <= level) return true;
    // The top segment also holds peaks above full scale.
    const float next = k >= 19 ? INFINITY : meterScaleDb(static_cast<float>(k + 1) / 20);
    // The hold lights only the one segment whose range [threshold, next) contains it. Holds at or
    // below -48 dB show nothing.
    return hold > -48 && hold >= threshold && hold < next;
}

std::string peakText(float holdDb) {
    // This branch catches NaN as well as any hold at or below -90 dB.
    if (!(holdDb > -90)) return " \u00b7 peak \u2013";
    char text[48];
    // The magnitude is printed with a separate U+2212 sign, so holds between -0.05 and 0, which
    // would round to "-0.0", print as a plain "0.0".
    std::snprintf(text, sizeof text, " \u00b7 peak %s%.1f", holdDb >= -0.05f ? "" : "\u2212",
                  static_cast<double>(std::fabs(holdDb)));
    return text;
}

bool EditorUi::paperButton(const char* id, float x, float y, float w, float h, const char* label) {
    const float s = layoutScale;
    ImGui::SetCursorScreenPos(toPixels(x, y));
    // Sizes are in layout units times layoutScale. The size is kept to at least one pixel so the
    // item never has zero size.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(w * s, 1.0f), std::max(h * s, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    vGradientRect(x, y, x + w, y + h, 3, hovered ? rgba(255, 255, 255) : rgba(247, 248, 250),
                  rgba(213, 216, 223));
    ImGui::GetWindowDrawList()->AddRect(toPixels(x, y), toPixels(x + w, y + h), rgba(154, 160, 174), 3 * s, 0,
                                        s);
    drawText(regular10, x, y + h / 2, kInk, label, 0.5f, w);
    return clicked;
}

void EditorUi::outputPanel(float x, float y, float w, float h) {
    // A fixed ID scope keeps this panel's button and knob IDs apart from those of the other
    // panels.
    ImGui::PushID(600);
    BoxBody(x, y, w, h, rgba(244, 245, 248), rgba(213, 216, 223), rgba(140, 145, 156), 11, true);
    drawText(display10, x + 13, y + 21, kInk, "ROUTING", 0, 0, 1.5f);

    const int routing = routingIndex(shownValues[pid::Routing]);
    int chosen = -1;
    // With eight routings, adding 7 modulo the count steps back by one, so routing 0 wraps to
    // routing 7.
    if (paperButton("rprev", x + w - 60, y + 11, 22, 20, "\u2039")) chosen = (routing + 7) % kRoutingCount;
    if (paperButton("rnext", x + w - 35, y + 11, 22, 20, "\u203a")) chosen = (routing + 1) % kRoutingCount;
    if (chosen >= 0) {
        // Writing shownValues as well as the plugin makes the new routing show on this same frame.
        shownValues[pid::Routing] = routingValue(chosen);
        plugin.setParameter(pid::Routing, routingValue(chosen));
    }
    routingDiagram(x + 13, y + 41, w - 26, 103);

    // Dry/wet.
    knob(pid::DryWet, x + 74, y + 244, 84, KnobStyle::Body, nullptr, kInk, rgba(213, 216, 223));
    char percent[16];
    // Rounds the 0..1 value to a whole percentage, so 0.375 shows as "38%".
    std::snprintf(percent, sizeof percent, "%ld%%", std::lround(shownValues[pid::DryWet] * 100));
    drawText(bold12, x + 24, y + 297.5f, kInk, percent, 0.5f, 100);
    drawText(regular9, x + 24, y + 314.5f, kSoftInk, "DRY / WET", 0.5f, 100, 0.5f);

    // Volume.
    fader(pid::MasterVolume, x + 172, y + 154, y + h - 50);
    outputMeter(x + 196, y + 154, y + h - 50);
    const std::string volume = paramText(shownValues, pid::MasterVolume, shownValues[pid::MasterVolume]);
    // The readout shows the larger of the two channel holds, which outputMeter updates each frame.
    const std::string peak = peakText(std::max(meterHold[0], meterHold[1]));
    const float volumeWidth = textWidth(bold11, volume.c_str()),
                peakWidth = textWidth(regular11, peak.c_str());
    // Centres the volume text and the peak text as one line on x + 200.5.
    const float start = x + 200.5f - (volumeWidth + peakWidth) / 2;
    drawText(bold11, start, y + 339, kInk, volume.c_str());
    drawText(regular11, start + volumeWidth, y + 339, kSoftInk, peak.c_str());
    drawText(regular9, x + 140.5f, y + 354, kSoftInk, "VOLUME \u00b7 L R", 0.5f, 120, 0.5f);
    ImGui::PopID();
}

void EditorUi::routingDiagram(float x, float y, float w, float h) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = layoutScale;
    const int routing = routingIndex(shownValues[pid::Routing]);
    const RoutingShape& shape = routingShape(routing);

    ImGui::SetCursorScreenPos(toPixels(x, y));
    // Clicking anywhere on the screen opens the menu of all routings, which is drawn at the end of
    // this method.
    if (ImGui::InvisibleButton("##routing", ImVec2(std::max(w * s, 1.0f), std::max(h * s, 1.0f))))
        ImGui::OpenPopup("routings");
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("Click: all eight routings");

    // Screen with scan lines.
    vGradientRect(x, y, x + w, y + h, 6, rgba(11, 16, 32), rgba(20, 27, 48));
    for (float line = y + 2; line < y + h - 1; line += 3)
        dl->AddLine(toPixels(x + 2, line), toPixels(x + w - 2, line), rgba(255, 255, 255, 7), 1.0f);
    dl->AddRect(toPixels(x, y), toPixels(x + w, y + h), hovered ? rgba(169, 194, 240) : rgba(140, 145, 156),
                6 * s, 0, 2 * s);
    char caption[64];
    std::snprintf(caption, sizeof caption, "R%d \u00b7 %s", routing + 1, routingText(routing).c_str());
    drawText(mono11, x + 10, y + 17, rgba(207, 227, 255), caption, 0, 0, 1);

    // Diagram units, scaled to fit under the caption.
    int longest = 0;
    for (int b = 0; b < shape.branchCount; ++b) longest = std::max(longest, shape.branchSize[b]);
    const bool parallel = shape.branchCount > 0;
    // Everything is laid out in diagram units first. A is the width of the parallel section (42
    // per node in the longest branch plus 48) and J is the height (28 per branch minus 8, or 20
    // for a plain chain). For routing 1, A = 132, J = 48 and W = 2 × 42 + 132 = 216.
    const float A = parallel ? 42.0f * static_cast<float>(longest) + 48 : 36.0f;
    const float J = parallel ? 28.0f * static_cast<float>(shape.branchCount) - 8 : 20.0f;
    const float W = 42.0f * static_cast<float>(shape.headCount + shape.tailCount) + A;
    // k is the largest scale at which the whole diagram fits both the height under the caption and
    // the width. ox and oy then centre the diagram in the space left over.
    const float k = std::min((h - 32) / J, (w - 20) / W);
    const float ox = x + 10 + ((w - 20) - W * k) / 2, oy = y + 26 + ((h - 32) - J * k) / 2;
    // c is the vertical centre line that the input, output, head, tail and join all sit on.
    const float c = J / 2;
    const auto at = [&](float u, float v) { return toPixels(ox + u * k, oy + v * k); };
    const auto wire = [&](float u1, float v1, float u2, float v2) {
        const ImVec2 a = at(u1, v1), b = at(u2, v2);
        cable(a.x, a.y, b.x, b.y);
    };

    struct Node {
        int slot;
        float u, v;
    };
    Node nodes[6];
    int nodeCount = 0;
    float pen = 12, node = 24;
    // Each box is 30 units wide and 20 tall, with its top at c - 10 so that it is centred on the
    // line. A cable runs from pen to the box's left edge, pen moves to the box's right edge, and
    // the next box starts 42 units further on, leaving a 12-unit gap.
    const auto chain = [&](const int* slots, int count) {
        for (int i = 0; i < count; ++i) {
            wire(pen, c, node, c);
            nodes[nodeCount++] = {slots[i], node, c - 10};
            pen = node + 30;
            node += 42;
        }
    };
    chain(shape.head, shape.headCount);
    if (parallel) {
        // The split point sits 6 units before the first branch column. The join sits one
        // longest-branch width after the split, so shorter branches run a longer cable into the
        // join.
        const float split = node - 6, join = split + 42.0f * static_cast<float>(longest);
        wire(pen, c, split, c);
        for (int b = 0; b < shape.branchCount; ++b) {
            // Row b has its boxes' top at 28b and their centre at 28b + 10, so rows are spaced 28
            // units apart with 8 units between boxes.
            const float cb = 28.0f * static_cast<float>(b) + 10;
            float column = node;
            wire(split, c, column, cb);
            for (int i = 0; i < shape.branchSize[b]; ++i) {
                if (i > 0) wire(column - 12, cb, column, cb);
                nodes[nodeCount++] = {shape.branch[b][i], column, 28.0f * static_cast<float>(b)};
                column += 42;
            }
            wire(column - 12, cb, join, c);
        }
        dl->AddCircleFilled(at(split, c), 2.5f * s, kCableColour, 12);
        dl->AddCircleFilled(at(join, c), 6 * k * s, rgba(20, 27, 48), 16);
        dl->AddCircle(at(join, c), 6 * k * s, kCableColour, 16, 1.2f * s);
        // After the join, cabling resumes at the right edge of the join circle (radius 6) and the
        // next box starts 12 units on.
        pen = join + 6;
        node = join + 12;
    }
    chain(shape.tail, shape.tailCount);
    wire(pen, c, node, c);
    // The input ring is drawn at u = 6, and the output ring one ring radius past where the next
    // box would start.
    dl->AddCircle(at(6, c), 5.4f * k * s, kCableColour, 16, 1.2f * s);
    dl->AddCircle(at(node + 6, c), 5.4f * k * s, kCableColour, 16, 1.2f * s);

    // Node boxes over the cables; an empty or bypassed slot is dimmed.
    for (int i = 0; i < nodeCount; ++i) {
        const Node& n = nodes[i];
        const SlotColors colours = slotColor(n.slot - 1);
        const bool dimmed = shownValues[pid::fxBypass(n.slot)] > 0.5f ||
                            effectTypeIndex(shownValues[pid::fxType(n.slot)]) == 0;
        dl->AddRectFilled(at(n.u, n.v), at(n.u + 30, n.v + 20),
                          dimmed ? withAlpha(colours.main, 70) : colours.main, 3 * k * s);
        dl->AddRect(at(n.u, n.v), at(n.u + 30, n.v + 20), withAlpha(colours.main, 255), 3 * k * s, 0, s);
        const char label[2] = {static_cast<char>('0' + n.slot), '\0'};
        drawText(monoBold13, ox + n.u * k, oy + (n.v + 10) * k,
                 dimmed ? withAlpha(colours.ink, 120) : colours.ink, label, 0.5f, 30 * k, 0,
                 std::min(1.15f * k, 1.0f));
    }

    // The popup's position is set again on every frame, which keeps the menu just under the
    // screen.
    ImGui::SetNextWindowPos(toPixels(x, y + h + 2), ImGuiCond_Always, ImVec2(0, 0));
    if (ImGui::BeginPopup("routings")) {
        ImGui::SetWindowFontScale(layoutScale / fontScale);
        for (int r = 0; r < kRoutingCount; ++r) {
            if (ImGui::Selectable(routingName(r), r == routing)) {
                shownValues[pid::Routing] = routingValue(r);
                plugin.setParameter(pid::Routing, routingValue(r));
            }
        }
        ImGui::EndPopup();
    }
}

void EditorUi::fader(int param, float x, float top, float bottom) {
    // Returns early for an unknown parameter or a track with no height, before any ImGui item is
    // made.
    if (param < 0 || param >= kParamCount || !(bottom > top)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    const float s = layoutScale;
    const ParamInfo* info = findParam(param);

    ImGui::PushID(param);
    ImGui::SetCursorScreenPos(toPixels(x - 20, top - 10));
    ImGui::InvisibleButton("fader", ImVec2(40 * s, (bottom - top + 20) * s));
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    // The press starts a host edit gesture. dragParam records which parameter owns the gesture so
    // that the release closes the right one.
    if (ImGui::IsItemActivated()) {
        dragParam = param;
        plugin.beginEdit(param);
    }
    if (active && dragParam == param && io.MouseDelta.y != 0) {
        const float fine = io.KeyShift ? 0.1f : 1.0f;
        // A drag the full height of the track in pixels moves the value by 1, or by 0.1 with Shift
        // held. Dragging up gives a negative delta and so raises the value.
        const float next =
            std::clamp(shownValues[param] - io.MouseDelta.y / ((bottom - top) * s) * fine, 0.0f, 1.0f);
        shownValues[param] = next;
        plugin.performEdit(param, next);
    }
    if (ImGui::IsItemDeactivated() && dragParam >= 0) {
        plugin.endEdit(dragParam);
        dragParam = -1;
    }
    // As on the knob: the second press's gesture carries the reset.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && info) {
        shownValues[param] = info->defaultValue;
        // During a gesture the reset is sent as part of that gesture. Otherwise it goes out as a
        // single parameter change.
        if (dragParam == param)
            plugin.performEdit(param, info->defaultValue);
        else
            plugin.setParameter(param, info->defaultValue);
    }
    if (hovered || active)
        ImGui::SetTooltip("%s: %s", info ? info->name.c_str() : "",
                          paramText(shownValues, param, shownValues[param]).c_str());

    // A NaN or infinite value draws the thumb at the bottom.
    const float v = std::clamp(std::isfinite(shownValues[param]) ? shownValues[param] : 0.0f, 0.0f, 1.0f);
    const float y = bottom - v * (bottom - top);
    dl->AddRectFilled(toPixels(x - 3, top), toPixels(x + 3, bottom), rgba(42, 46, 58), 3 * s);
    dl->AddRect(toPixels(x - 3, top), toPixels(x + 3, bottom), rgba(0, 0, 0, 120), 3 * s, 0, 1.0f);
    softShadow(x - 18, y - 9, x + 18, y + 9, 3, 3, 2, 120);
    vGradientRect(x - 18, y - 9, x + 18, y, 3, rgba(74, 79, 90), rgba(21, 23, 28));
    vGradientRect(x - 18, y, x + 18, y + 9, 3, rgba(21, 23, 28), rgba(58, 62, 72));
    dl->AddLine(toPixels(x - 14, y), toPixels(x + 14, y), rgba(244, 241, 232), 2 * s);
    ImGui::PopID();
}

void EditorUi::outputMeter(float x, float top, float bottom) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = layoutScale;
    const double now = ImGui::GetTime();
    const float frameSeconds = ImGui::GetIO().DeltaTime;
    // exchange(0) takes the peak and clears it in one step, so each frame's ballistics see only
    // the peak since the previous read.
    std::atomic<float>* peaks[2] = {&plugin.engine.display.peakLeft, &plugin.engine.display.peakRight};
    for (int ch = 0; ch < 2; ++ch)
        meterBallistics(meterLevel[ch], meterHold[ch], meterHoldUntil[ch], peaks[ch]->exchange(0.0f), now,
                        frameSeconds);

    dl->AddRectFilled(toPixels(x, top), toPixels(x + 29, bottom), rgba(20, 22, 28), 4 * s);
    dl->AddRect(toPixels(x, top), toPixels(x + 29, bottom), rgba(0, 0, 0, 160), 4 * s, 0, s);
    // The 20 segments split the height inside a 4-unit margin. Segments 0..13 are green, 14..17
    // amber and 18..19 red, and y0 leaves a 2-unit gap between segments.
    const float q = (bottom - top - 8) / 20;
    for (int ch = 0; ch < 2; ++ch) {
        const float x0 = x + 4 + 12.0f * static_cast<float>(ch), x1 = x0 + 9;
        for (int k = 0; k < 20; ++k) {
            const ImU32 colour = k < 14 ? rgba(47, 191, 90) : k < 18 ? rgba(242, 178, 51) : rgba(229, 72, 59);
            const float y0 = bottom - 4 - static_cast<float>(k + 1) * q + 2,
                        y1 = bottom - 4 - static_cast<float>(k) * q;
            // A lit segment gets a faint wider halo behind it. An unlit segment keeps its colour
            // at low alpha so the scale stays visible.
            if (meterSegmentLit(meterLevel[ch], meterHold[ch], k)) {
                dl->AddRectFilled(toPixels(x0 - 1, y0 - 1), toPixels(x1 + 1, y1 + 1), withAlpha(colour, 50),
                                  2 * s);
                dl->AddRectFilled(toPixels(x0, y0), toPixels(x1, y1), colour, s);
            } else {
                dl->AddRectFilled(toPixels(x0, y0), toPixels(x1, y1), withAlpha(colour, 38), s);
            }
        }
    }
    static const char* const kLabels[5] = {"\u221248", "\u221224", "\u221212", "\u22126", "0"};
    // The labels sit at the quarters of the height, matching the dB values meterScaleDb gives at
    // fractions 0, 0.25, 0.5, 0.75 and 1.
    for (int i = 0; i < 5; ++i)
        drawText(regular8, x + 35, bottom - 7 - static_cast<float>(i) * (bottom - top - 14) / 4, kSoftInk,
                 kLabels[i]);
}

} // namespace trvl
