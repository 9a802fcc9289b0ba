// What every modulator panel shares: the row labels and the list of knobs a modulator moves.
#pragma once

#include <string>

namespace trvl {

// Indexed by modulation source: the four sequencers, the two envelopes, the LFOs, the follower.
inline constexpr const char* modulatorLabel[9] = {"SEQ 1", "SEQ 2", "SEQ 3", "SEQ 4", "ENV 1",
                                                  "ENV 2", "LFO 1", "LFO 2", "INPUT"};

// "→ FX1 Delay, FX3 Cutoff +2": the knobs of the occupied slots that source (0..8) moves with
// a depth of at least 1 %, the first maxItems by name and the rest as a count; "no targets" when
// there are none. values are all 1117 parameter values.
std::string modulationTargets(const float* values, int source, int maxItems);

} // namespace trvl
