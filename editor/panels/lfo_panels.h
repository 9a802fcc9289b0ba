// The LFO panels' waveform preview: what one cycle of each waveform looks like.
#pragma once

namespace trvl {

// Waveform w (0..7; anything above shows as 7, "Random") at phase p in [0, 1): -1..1. The
// "Random" preview steps through a fixed table of eight values per cycle.
float lfoPreview(int w, float p);

} // namespace trvl
