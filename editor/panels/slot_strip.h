// One effect slot's strip in the lower half of the editor (EditorUi::slotStrip, slot_strip.cpp):
// bypass lamp, effect title, the type's existing knobs with captions, level, pan and the effect
// type selector. These are the pieces of it that are plain data or formulas.
#pragma once

#include <imgui.h>

#include <string>

namespace trvl {

// Fixed colours of a slot (0..5), whatever effect it holds; ink is for text on the main colour.
struct SlotColors {
    ImU32 main, shade, ink;
};
SlotColors slotColor(int slot);

// The caption under a knob for its full name: "Delay Dry/wet" gives "MIX", "Band width" "WIDTH".
std::string shortKnobLabel(const char* fullName);

// One existing knob of an effect type, placed in a strip (layout units).
struct SlotKnobPlace {
    int knob = 0; // 0..4: which of the slot's five knobs, and so its parameter ids
    float cx = 0, cy = 0, diameter = 0;
};

// Places the existing knobs of type (0..30) in rows between the strip's title and its separator
// line at separatorY. Returns how many were placed (0..5).
int slotKnobLayout(int type, float x, float y, float w, float separatorY, SlotKnobPlace out[5]);

} // namespace trvl
