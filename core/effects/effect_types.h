// The 31 effect types: names, knob names and which knobs glide.
#pragma once

#include <cstdint>

namespace trvl {

inline constexpr int kEffectTypeCount = 31; // 0 "Bypass" .. 30 "Waveshaper"

// "?" for a type outside 0..30.
const char* effectTypeName(int type);
// "n/a" for a type outside 0..30 or a knob outside 0..4.
const char* effectKnobName(int type, int knob);
// Bit k set: knob k (0-based) glides instead of jumping. 0 outside 0..30.
uint8_t smoothingMask(int type);

} // namespace trvl
