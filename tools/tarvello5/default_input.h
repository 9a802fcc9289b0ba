// The input `render` uses when it is given no file: a few bars of drums and chords at the
// song tempo, so the tempo-synced effects have something musical to chew on.
#pragma once

#include "tools/tarvello5/audio_data.h"

namespace trvl::tool {

inline constexpr int kDefaultInputBars = 4;
inline constexpr double kDefaultInputPeakDb = -6.0;

// Stereo, 4/4: kick, snare, hats and a chord pad, normalised to kDefaultInputPeakDb. The
// same arguments always give the same samples.
AudioData synthesizeDefaultInput(double tempo, uint32_t sampleRate, int bars = kDefaultInputBars);

} // namespace trvl::tool
