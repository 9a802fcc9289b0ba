// The effect slot strip.
#include "editor/panels/slot_strip.h"

#include "core/effects/effect_types.h"
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/fonts_style.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace trvl {

namespace {

// Slots 0..5 index this table through slotColor. Each entry is main, shade and ink. Only the
// fourth entry, whose main colour is the lightest, gets a dark ink; the others get near-white.
constexpr SlotColors kSlotColors[6] = {
    {rgba(44, 100, 200), rgba(29, 69, 146), rgba(244, 241, 232)},
    {rgba(107, 75, 194), rgba(74, 49, 142), rgba(244, 241, 232)},
    {rgba(194, 58, 78), rgba(142, 37, 54), rgba(244, 241, 232)},
    {rgba(229, 154, 46), rgba(184, 115, 27), rgba(42, 29, 10)},
    {rgba(46, 156, 106), rgba(30, 112, 73), rgba(244, 241, 232)},
    {rgba(58, 63, 76), rgba(35, 38, 46), rgba(244, 241, 232)},
};

// Captions of the names the general rule would shorten badly.
constexpr std::pair<const char*, const char*> kShortLabels[] = {
    {"Highpass freq", "HP freq"},   {"Lowpass freq", "LP freq"},      {"Low shelf gain", "Low gain"},
    {"Low shelf freq", "Low freq"}, {"High shelf freq", "High freq"}, {"High shelf gain", "High gain"},
    {"Crossover freq 2", "Freq 2"}, {"Crossover freq", "Freq"},       {"Stereo width", "Width"},
    {"Reverb length", "Length"},    {"Reverb Size", "Size"},          {"Retrigger delay", "Delay"},
    {"Vinyl position", "Position"}, {"Shift position", "Shift"},      {"Sync Rate", "Sync"},
    {"Retrig Rate", "Retrig"},      {"Slice rate", "Slices"},         {"Bit reducer", "Bits"},
    {"Filter Type", "Type"},        {"Input gain", "Input"},          {"Output gain", "Output"},
    {"Pink Noise", "Pink"},         {"Valve preamp gain", "Gain"},
};

// Only the bytes 'a'..'z' change, so digits, punctuation and the bytes of multi-byte UTF-8
// characters pass through untouched.
std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Read once per process: a slot number (1..6) whose type menu opens by itself for screenshots.
int typesMenuSlot() {
    // The environment is read on the first call only. Text that is unset or not a number gives 0
    // through atoi, and any value outside 1..6 matches no slot.
    static const int slot = [] {
        const char* text = std::getenv("TRVL_EDITOR_TYPES_MENU");
        return text ? std::atoi(text) : 0;
    }();
    return slot;
}

} // namespace

// An out-of-range slot takes the nearest end of the table: -3 gives slot 0's colours.
SlotColors slotColor(int slot) { return kSlotColors[std::clamp(slot, 0, 5)]; }

// Tries, in order: an exact match in kShortLabels, any name containing Dry/wet, the last word of a
// name longer than 9 characters, and finally the whole name. Every result is upper-cased, and a
// null name gives an empty caption.
std::string shortKnobLabel(const char* fullName) {
    const std::string name = fullName ? fullName : "";
    for (const auto& [full, caption] : kShortLabels)
        if (name == full) return upperAscii(caption);
    if (name.find("Dry/wet") != std::string::npos || name.find("Dry/Wet") != std::string::npos) return "MIX";
    const size_t space = name.rfind(' ');
    // rfind takes the last space. "Band width" has 10 characters, so it gives "WIDTH", while "Low
    // gain" has 8 and stays whole as "LOW GAIN".
    if (name.size() > 9 && space != std::string::npos) return upperAscii(name.substr(space + 1));
    return upperAscii(name);
}

int slotKnobLayout(int type, float x, float y, float w, float separatorY, SlotKnobPlace out[5]) {
    int existing[5];
    int count = 0;
    // Keeps the indices of the knobs whose name is not "n/a", in knob order. A type with knobs 0,
    // 2 and 4 gives {0, 2, 4} and count 3.
    for (int j = 0; j < 5; ++j)
        if (std::strcmp(effectKnobName(type, j), "n/a") != 0) existing[count++] = j;
    if (count == 0) return 0;

    struct Row {
        int first, size;
        float diameter, gap;
    };
    Row rows[2];
    int rowCount = 0;
    // Row shapes by count: one or two large knobs share one row. Three are one large knob over two
    // small ones, four are two over two, and five are two large over three small. Sizes are in
    // layout units.
    switch (count) {
    case 1:
    case 2:
        rows[rowCount++] = {0, count, 56, 14};
        break;
    case 3:
        rows[rowCount++] = {0, 1, 56, 0};
        rows[rowCount++] = {1, 2, 44, 18};
        break;
    case 4:
        rows[rowCount++] = {0, 2, 56, 14};
        rows[rowCount++] = {2, 2, 44, 22};
        break;
    default:
        rows[rowCount++] = {0, 2, 56, 14};
        rows[rowCount++] = {2, 3, 44, 0};
        break;
    }

    // Rows sit between y + 51 and the separator. Each row takes its diameter plus 13, and the rest
    // is split into rowCount + 1 equal gaps. With y = 0, separatorY = 250 and four knobs, used =
    // 126 and g ≈ 24.3, so the row centres land near 103.3 and 190.7.
    const float top = y + 51, bottom = separatorY;
    float used = 0;
    for (int k = 0; k < rowCount; ++k) used += rows[k].diameter + 13;
    const float g = ((bottom - top) - used) / static_cast<float>(rowCount + 1);
    float above = 0;
    int placed = 0;
    for (int k = 0; k < rowCount; ++k) {
        const Row& row = rows[k];
        const float rowTop = top + g * static_cast<float>(k + 1) + above;
        const float m = static_cast<float>(row.size);
        // Centres the row's total width, m × diameter + (m − 1) × gap, within w and starts at the
        // first knob's centre. With w = 200 and two 56-unit knobs 14 apart, cx starts at x + 65
        // and the second knob is at x + 135.
        float cx = x + (w - ((m - 1) * row.gap + m * row.diameter) + row.diameter) / 2;
        for (int i = 0; i < row.size; ++i) {
            out[placed++] = {existing[row.first + i], cx, rowTop + row.diameter / 2, row.diameter};
            cx += row.gap + row.diameter;
        }
        above += row.diameter + 13;
    }
    return placed;
}

void EditorUi::slotStrip(int slot, float x, float y, float w, float h) {
    if (slot < 0 || slot > 5) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = layoutScale;
    const float right = x + w;
    // The selector is 22 tall. The level and pan knobs sit 26 below v with a diameter of 36.
    const float B = y + h - 44; // top of the type selector
    const float v = B - 63;     // separator line
    const SlotColors colours = slotColor(slot);
    const int typeId = pid::fxType(slot + 1), bypassId = pid::fxBypass(slot + 1);
    const int type = effectTypeIndex(shownValues[typeId]);
    const bool bypassed = shownValues[bypassId] > 0.5f;

    // Keeps the ids "lamp", "type" and "types" apart across the six strips. It is matched by the
    // PopID at the end, and nothing returns in between.
    ImGui::PushID(500 + slot);
    // The seed (slot + 1) × 977 gives each slot its own speckle pattern, and that pattern stays
    // the same from frame to frame.
    BoxBody(x, y, w, h, colours.main, colours.shade, colours.shade, static_cast<uint32_t>(slot + 1) * 977u,
            false);

    // Bypass lamp.
    ImGui::SetCursorScreenPos(toPixels(x + 13, y + 6));
    // A click writes the new value both to shownValues and to the plugin. Because bypassed was
    // read above, the lamp and the dimming only show the change on the next frame.
    if (ImGui::InvisibleButton("lamp", ImVec2((w - 26) * s, 14 * s))) {
        const float next = bypassed ? 0.0f : 1.0f;
        shownValues[bypassId] = next;
        plugin.setParameter(bypassId, next);
    }
    if (ImGui::IsItemHovered()) {
        if (bypassed)
            ImGui::SetTooltip("FX %d is bypassed: click to switch it on", slot + 1);
        else
            ImGui::SetTooltip("FX %d: click to bypass", slot + 1);
    }
    {
        const float L = x + 17, R = right - 17, N = y + 11;
        // While the slot is active, three widening translucent rectangles stack their alpha into a
        // glow that grows stronger toward the bar. The bar's new vertices are then shaded from its
        // left end to its middle; past the middle the colour stays at the gradient's end.
        if (!bypassed) {
            const ImU32 glow = rgba(255, 90, 60, 22);
            for (float d : {6.0f, 4.0f, 2.0f})
                dl->AddRectFilled(toPixels(L - d, N - d), toPixels(R + d, N + 4 + d), glow, 4 * s);
            const int first = dl->VtxBuffer.Size;
            dl->AddRectFilled(toPixels(L, N), toPixels(R, N + 4), IM_COL32_WHITE, 2 * s);
            ImGui::ShadeVertsLinearColorGradientKeepAlpha(dl, first, dl->VtxBuffer.Size, toPixels(L, N),
                                                          toPixels((L + R) / 2, N), rgba(255, 177, 153),
                                                          rgba(255, 90, 60));
        } else {
            dl->AddRectFilled(toPixels(L, N), toPixels(R, N + 4), rgba(74, 30, 24), 2 * s);
        }
    }

    // Title: tighter letter spacing, then a smaller size, until it fits.
    {
        const std::string title = type == 0 ? std::string("EMPTY") : upperAscii(effectTypeName(type));
        // The spacing steps through 1.5, 1.0, 0.5 and 0, and stops at the first value that fits in
        // w − 16.
        float spacing = 1.5f;
        while (textWidth(display10, title.c_str(), spacing) > w - 16 && spacing > 0) spacing -= 0.5f;
        const float width = textWidth(display10, title.c_str(), spacing);
        // size drops below 1 only when even spacing 0 is too wide. For example, a 200-unit title
        // with room 184 is drawn at 0.92.
        const float size = width > 0 ? std::min((w - 16) / width, 1.0f) : 1.0f;
        // A translucent black copy one unit lower acts as a shadow under the inked title. Both are
        // centred across w.
        drawText(display10, x, y + 31.5f, rgba(0, 0, 0, 77), title.c_str(), 0.5f, w, spacing, size);
        drawText(display10, x, y + 30.5f, colours.ink, title.c_str(), 0.5f, w, spacing, size);
    }
    char number[16];
    std::snprintf(number, sizeof number, "FX %d", slot + 1);
    drawText(bold9, x, y + 45.5f, (colours.ink & ~IM_COL32_A_MASK) | (180u << IM_COL32_A_SHIFT), number, 0.5f,
             w);

    // Effect knobs.
    SlotKnobPlace places[5];
    const int placed = slotKnobLayout(type, x, y, w, v, places);
    for (int i = 0; i < placed; ++i) {
        const SlotKnobPlace& p = places[i];
        // Parameter ids count slots and knobs from 1.
        const int id = pid::fxKnob(slot + 1, p.knob + 1);
        const std::string caption = shortKnobLabel(effectKnobName(type, p.knob));
        knob(id, p.cx, p.cy, p.diameter, KnobStyle::Body, caption.c_str(), colours.ink, colours.main, id + 1,
             id + 2);
    }

    // Separator, level and pan.
    dl->AddLine(toPixels(right - 13, v), toPixels(x + 13, v), rgba(0, 0, 0, 70), s);
    dl->AddLine(toPixels(right - 13, v + 1), toPixels(x + 13, v + 1), rgba(255, 255, 255, 40), s);
    knob(pid::fxVolume(slot + 1), x + 43.5f, v + 26, 36, KnobStyle::Body, "LEVEL", colours.ink, colours.main);
    knob(pid::fxPan(slot + 1), right - 43.5f, v + 26, 36, KnobStyle::Body, "PAN", colours.ink, colours.main);

    // Type selector.
    ImGui::SetCursorScreenPos(toPixels(x + 13, B));
    // The button is submitted before the selector is drawn, so its hover state sets this frame's
    // border and arrow colours.
    if (ImGui::InvisibleButton("type", ImVec2((w - 26) * s, 22 * s))) ImGui::OpenPopup("types");
    const bool hovered = ImGui::IsItemHovered();
    vGradientRect(x + 13, B, right - 13, B + 22, 4, rgba(11, 16, 32), rgba(20, 27, 48));
    dl->AddRect(toPixels(x + 13, B), toPixels(right - 13, B + 22),
                hovered ? rgba(169, 194, 240) : rgba(0, 0, 0, 130), 4 * s, 0, s);
    drawText(mono11, x + 20, B + 11, rgba(207, 227, 255), effectTypeName(type));
    {
        const ImU32 arrow = hovered ? IM_COL32_WHITE : rgba(143, 166, 207);
        const float ax = right - 25, ay = B + 11;
        dl->AddTriangleFilled(toPixels(ax - 3.5f, ay - 1.5f), toPixels(ax + 3.5f, ay - 1.5f),
                              toPixels(ax, ay - 5.5f), arrow);
        dl->AddTriangleFilled(toPixels(ax - 3.5f, ay + 1.5f), toPixels(ax, ay + 5.5f),
                              toPixels(ax + 3.5f, ay + 1.5f), arrow);
    }
    // Screenshot hook: the menu opens only on frame 60, and only in the slot named by the
    // environment variable.
    if (typesMenuSlot() == slot + 1 && ImGui::GetFrameCount() == 60) ImGui::OpenPopup("types");

    // Types popup: two columns, opening upwards from the selector.
    ImGui::SetNextWindowPos(toPixels(x + 13, B - 2), ImGuiCond_Appearing, ImVec2(0, 1));
    // The pivot (0, 1) set just above puts the popup's bottom-left corner above the selector, so
    // the popup grows upward. Appearing applies that position only when the popup opens.
    if (ImGui::BeginPopup("types", ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoScrollWithMouse)) {
        // Makes the popup text come out at FontSize / fontScale × layoutScale pixels, the same
        // size drawText uses.
        ImGui::SetWindowFontScale(layoutScale / fontScale);
        if (ImGui::BeginTable("cols", 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadInnerX)) {
            ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthFixed, 150 * s);
            ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthFixed, 150 * s);
            // Type t sits at row t mod 16 of column t / 16, so type 19 is in row 3 of column 1.
            // Cells from kEffectTypeCount on stay empty.
            for (int row = 0; row < 16; ++row) {
                ImGui::TableNextRow();
                for (int column = 0; column < 2; ++column) {
                    const int t = row + 16 * column;
                    if (t >= kEffectTypeCount) break;
                    ImGui::TableSetColumnIndex(column);
                    // As with the lamp, a choice updates both shownValues and the plugin, and it
                    // stores effectTypeValue(t), not the index.
                    if (ImGui::Selectable(effectTypeName(t), t == type)) {
                        shownValues[typeId] = effectTypeValue(t);
                        plugin.setParameter(typeId, effectTypeValue(t));
                    }
                }
            }
            ImGui::EndTable();
        }
        ImGui::EndPopup();
    }

    // The dimming runs from below the lamp to just above the selector, so the lamp and the
    // selector both stay undimmed.
    if (bypassed)
        dl->AddRectFilled(toPixels(x + 6, y + 18), toPixels(right - 6, B - 4), rgba(10, 12, 20, 70), 6 * s);
    ImGui::PopID();
}

} // namespace trvl
