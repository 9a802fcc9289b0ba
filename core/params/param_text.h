// The display text of every parameter, for the host and the editor.
#pragma once

#include <string>

namespace trvl {

// Text of parameter id at the normalised value v. values (a copy of all 1117 values, or null)
// supplies the slot's effect type for knob texts and the LFO's Sync switch for rate texts.
std::string paramText(const float* values, int id, float v);

} // namespace trvl
