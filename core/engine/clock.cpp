#include "core/engine/clock.h"

#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"

#include <cmath>

namespace trvl {

void activateClock(Clock& clock, double sampleRate) {
    // A host never sends a rate this bad, but a zero here would make the clock infinite.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) sampleRate = 44100.0;
    clock.sampleRate = sampleRate;
    clock.beatsPerSample = 2.0 / sampleRate;
    clock.samplesPerWholeNote = static_cast<int32_t>(std::lround(2.0 * sampleRate));
}

void updateClock(Clock& clock, const TransportInfo& transport, const ParamValues& live) {
    // Tempi of 10 BPM and below are taken as a host glitch; the last good tempo stays.
    if (transport.hasTempo && transport.tempo > 10.0 && std::isfinite(transport.tempo)) {
        clock.beatsPerSample = transport.tempo * (1.0 / 60.0) / clock.sampleRate;
        clock.samplesPerWholeNote =
            static_cast<int32_t>(std::lround(240.0 / transport.tempo * clock.sampleRate));
    }
    // Stopped or without a timeline the clock runs on by itself, so patterns keep moving.
    if (transport.hasBeatsTimeline && transport.playing && std::isfinite(transport.songPosition))
        clock.songPosition = transport.songPosition;
    for (int n = 1; n <= 4; ++n) clock.stepRates[n - 1] = speedFactor(live.get(pid::seqSpeed(n)));
    for (int e = 0; e < 2; ++e) clock.cycleRates[e] = speedFactor(live.get(pid::graphicSpeed(e)));
}

void advanceClock(Clock& clock, int n) {
    // Only an absurd host tempo could overflow the position; hold it rather than go infinite.
    const double next = clock.songPosition + static_cast<double>(n) * clock.beatsPerSample;
    if (std::isfinite(next)) clock.songPosition = next;
}

} // namespace trvl
