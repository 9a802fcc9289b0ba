// The nine modulators: four step sequencers, two drawn envelopes, two LFOs, the follower.
#pragma once

#include "core/engine/clock.h"

namespace trvl {

inline constexpr int kModulatorCount = 9;

// 0..8 the current outputs in modulator order, 9 spare, 10..11 LFO phases, 12..13 the
// phases of the previous chunk, 14..15 held random values, 16 the follower.
struct ModulatorState {
    float s[17] = {};
    const float* outputs() const { return s; }
};

// Once per chunk of n frames, from the chunk's parameter snapshot and its input level.
void updateModulators(ModulatorState& state, const Clock& clock, const float* snapshot, int n,
                      float inputLevelDb);

// activate and reset clear only the follower.
inline void resetFollower(ModulatorState& state) { state.s[16] = 0.0f; }

// A drawn envelope (its 257 stored values) at phase x in [0, 1): a value in [-1, 1).
float envelopeValue(const float* stored, double x);

} // namespace trvl
