// Display texts of effect knobs and the two text helpers shared with the parameter texts.
#pragma once

#include <string>

namespace trvl {

// The knob's text for a type 0..30 and knob 0..4; empty where the caller shows the
// generic percentage. The value is clamped to [0, 1] first.
std::string knobText(int type, int knob, float value);

// Balance text of p in [-1, 1]: "<C>", "35 L", "100 R".
std::string panText(float p);

// A length in beats as a fraction of a whole note: 1/16, 3/16, 2/1, 1.5/64.
std::string beatsToNoteText(double beats);

} // namespace trvl
