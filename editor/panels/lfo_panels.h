// The formulas the LFO and input panels draw by: what one cycle of each waveform looks like, and
// where levels sit on the input meter.
#pragma once

namespace trvl {

// Waveform w (0..7; anything above shows as 7, "Random") at phase p in [0, 1): -1..1. The
// "Random" preview steps through a fixed table of eight values per cycle.
float lfoPreview(int w, float p);

// Height of a level on the input meter, 0 at -96 dB to 1 at 0 dB (clamped; NaN reads as 0).
float inputMeterFraction(float db);

// Where the follower's band sits on the meter (meter heights 0..1): it starts moving at the
// threshold and reaches full output 2 to 42 dB above it, as the range says.
struct FollowerBand {
    float low = 0, high = 0;
};
FollowerBand followerBand(float thresholdValue, float rangeValue);

} // namespace trvl
