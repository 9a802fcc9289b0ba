// The song-position clock that the sequencers, envelopes and synced LFOs follow.
#pragma once

#include "core/engine/transport_info.h"
#include "core/params/param_values.h"

#include <cstdint>

namespace trvl {

struct Clock {
    double sampleRate = 44100.0;
    double songPosition = 0.0;   // beats
    double beatsPerSample = 0.0; // 2 / sampleRate after activate (120 BPM)
    int32_t samplesPerWholeNote = 88200;
    double stepRates[4] = {1.0, 1.0, 1.0, 1.0}; // steps per beat of each sequencer
    double cycleRates[2] = {1.0, 1.0};          // 16 x cycles per beat of each envelope
};

// Sets the sample rate and assumes 120 BPM until the host gives a tempo.
void activateClock(Clock& clock, double sampleRate);
// Once per host block: tempo, position and the sequencer and envelope rates.
void updateClock(Clock& clock, const TransportInfo& transport, const ParamValues& live);
// After every chunk of n frames.
void advanceClock(Clock& clock, int n);

} // namespace trvl
