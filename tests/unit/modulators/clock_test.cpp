/*
 * Checks the clock that turns the host transport into a position in beats, beats per sample and
 * samples per whole note, and reads the step rate of each sequencer and the cycle rate of each
 * envelope from the parameters. Each test activates a Clock at a sample rate, passes a
 * TransportInfo and the live values to updateClock, then moves it with advanceClock. Tempi and
 * positions it cannot use leave the last good values in place. The last test hands the clock to
 * the modulators in the order the engine uses.
 */
#include "core/engine/clock.h"
#include "core/engine/modulators.h"
#include "core/params/param_ids.h"
#include "core/params/param_table.h"
#include "core/params/param_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace trvl {
namespace {

// Writes each parameter table default into the live values, so updateClock reads the default
// speeds.
void loadDefaults(ParamValues& live) {
    for (const ParamInfo& row : paramTable().rows) live.set(row.id, row.defaultValue);
}

// A playing transport with both tempo and beat timeline; tests clear single flags to reach each
// fallback.
TransportInfo playingAt(double tempo, double position) {
    TransportInfo t;
    t.hasTempo = true;
    t.tempo = tempo;
    t.hasBeatsTimeline = true;
    t.songPosition = position;
    t.playing = true;
    return t;
}

TEST(Clock, ActivateAssumes120BeatsPerMinute) {
    Clock clock;
    // Before activation nothing advances, yet a whole note already holds 88200 samples: four beats
    // of half a second at 44.1 kHz.
    EXPECT_EQ(clock.beatsPerSample, 0.0);
    EXPECT_EQ(clock.samplesPerWholeNote, 88200);
    activateClock(clock, 48000.0);
    EXPECT_EQ(clock.sampleRate, 48000.0);
    // 120 BPM is 2 beats per second, so a whole note is 4 · 0.5 s · 48000 = 96000 samples; at
    // 44100.5 Hz the product 88201 is rounded with lround.
    EXPECT_DOUBLE_EQ(clock.beatsPerSample, 2.0 / 48000.0);
    EXPECT_EQ(clock.samplesPerWholeNote, 96000);
    activateClock(clock, 44100.5); // lround of 88201
    EXPECT_EQ(clock.samplesPerWholeNote, 88201);
}

TEST(Clock, FollowsTheHostWhilePlaying) {
    ParamValues live;
    loadDefaults(live);
    Clock clock;
    activateClock(clock, 48000.0);
    updateClock(clock, playingAt(90.0, 7.25), live);
    EXPECT_EQ(clock.songPosition, 7.25);
    EXPECT_DOUBLE_EQ(clock.beatsPerSample, 90.0 / 60.0 / 48000.0);
    EXPECT_EQ(clock.samplesPerWholeNote, 128000); // 240 / 90 * 48000
    advanceClock(clock, 32000);                   // one beat at 90 BPM
    EXPECT_DOUBLE_EQ(clock.songPosition, 8.25);
    // Default speeds: 4 steps per beat for the sequencers, a 16-bar envelope cycle.
    for (double r : clock.stepRates) EXPECT_EQ(r, 4.0);
    for (double r : clock.cycleRates) EXPECT_EQ(r, 0.25);
}

TEST(Clock, ReadsEachSequencerAndEnvelopeSpeed) {
    ParamValues live;
    loadDefaults(live);
    // Speed ids count from 1 and the rate arrays from 0: sequencer 3 at knob 1.0 becomes
    // stepRates[2] = 32, envelope 1 at knob 0.0 becomes cycleRates[0]... here cycleRates[1] = 1/16
    // for graphicSpeed(1).
    live.set(pid::seqSpeed(3), 1.0f);
    live.set(pid::graphicSpeed(1), 0.0f);
    Clock clock;
    // An empty transport on an unactivated clock still lets the speeds be read.
    updateClock(clock, TransportInfo{}, live);
    EXPECT_EQ(clock.stepRates[0], 4.0);
    EXPECT_EQ(clock.stepRates[2], 32.0);
    EXPECT_EQ(clock.cycleRates[0], 0.25);
    EXPECT_EQ(clock.cycleRates[1], 1.0 / 16.0);
}

TEST(Clock, IgnoresUnusableTempi) {
    ParamValues live;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        bool hasTempo;
        double tempo;
    };
    // Tempi of 10 BPM or less, negative, missing, NaN or infinite must all keep the 100 BPM set
    // just before: 240 / 100 · 48000 = 115200 samples per whole note.
    for (const Case& c : {Case{true, 5.0}, Case{true, 10.0}, Case{true, -120.0}, Case{false, 140.0},
                          Case{true, nan}, Case{true, inf}}) {
        Clock clock;
        activateClock(clock, 48000.0);
        updateClock(clock, playingAt(100.0, 0.0), live);
        TransportInfo t = playingAt(c.tempo, 0.0);
        t.hasTempo = c.hasTempo;
        updateClock(clock, t, live);
        EXPECT_DOUBLE_EQ(clock.beatsPerSample, 100.0 / 60.0 / 48000.0) << c.tempo;
        EXPECT_EQ(clock.samplesPerWholeNote, 115200) << c.tempo;
    }
    Clock clock;
    activateClock(clock, 48000.0);
    updateClock(clock, playingAt(10.5, 0.0), live); // just above the floor counts
    EXPECT_DOUBLE_EQ(clock.beatsPerSample, 10.5 / 60.0 / 48000.0);
}

TEST(Clock, RunsOnWhenStoppedAndJumpsWhenPlayingAgain) {
    ParamValues live;
    Clock clock;
    activateClock(clock, 48000.0);
    updateClock(clock, playingAt(120.0, 10.0), live);

    TransportInfo stopped = playingAt(120.0, 0.0);
    stopped.playing = false;
    // Stopped, the clock keeps its own position instead of the host's 0, and still advances at the
    // last tempo.
    updateClock(clock, stopped, live);
    EXPECT_EQ(clock.songPosition, 10.0);
    stopped.hasTempo = false; // the host may drop its tempo too: the last one stays
    updateClock(clock, stopped, live);
    advanceClock(clock, 24000); // one beat at 120 BPM
    EXPECT_DOUBLE_EQ(clock.songPosition, 11.0);

    TransportInfo noTimeline = playingAt(120.0, 3.0);
    noTimeline.hasBeatsTimeline = false;
    // Playing without a beat timeline also keeps the running position.
    updateClock(clock, noTimeline, live);
    EXPECT_DOUBLE_EQ(clock.songPosition, 11.0);

    // With the timeline back, the position jumps straight to the host's value.
    updateClock(clock, playingAt(120.0, 3.0), live);
    EXPECT_EQ(clock.songPosition, 3.0);
}

TEST(Clock, AcceptsPreRollAndRejectsNonFinitePositions) {
    ParamValues live;
    Clock clock;
    activateClock(clock, 48000.0);
    // Negative pre-roll positions are taken as given; NaN and infinity are dropped and the last
    // finite position stays.
    updateClock(clock, playingAt(120.0, -0.3), live);
    EXPECT_EQ(clock.songPosition, -0.3);
    updateClock(clock, playingAt(120.0, std::numeric_limits<double>::quiet_NaN()), live);
    EXPECT_EQ(clock.songPosition, -0.3);
    updateClock(clock, playingAt(120.0, std::numeric_limits<double>::infinity()), live);
    EXPECT_EQ(clock.songPosition, -0.3);
}

TEST(Clock, AbsurdTempoNeverMakesThePositionInfinite) {
    ParamValues live;
    Clock clock;
    activateClock(clock, 1.0);
    updateClock(clock, playingAt(1e308, 1.0), live); // one chunk would pass the largest double
    // At 1 Hz, 1e308 BPM adds about 1.7e306 beats per sample, so 128 samples would pass the
    // largest double near 1.8e308; the position is expected to stay at 1.0, not become infinite.
    advanceClock(clock, 128);
    EXPECT_EQ(clock.songPosition, 1.0);
}

// The engine's order: clock from the transport, then the modulators at the chunk's start.
TEST(Clock, HostAt120BeatsPerMinuteDrivesTheSequencer) {
    ParamValues live;
    loadDefaults(live);
    // Step i gets level i %, so the output read back in percent names the step that sounds.
    for (int i = 0; i < 64; ++i)
        live.set(pid::seqStep(1, i), static_cast<float>(i) * 0.0033333334f + 0.6666667f);
    std::vector<float> snapshot(kParamCount);
    live.copyTo(snapshot.data());

    Clock clock;
    activateClock(clock, 48000.0);
    // At 0.5 beats and the default 4 steps per beat the sequencer stands on step 2.
    updateClock(clock, playingAt(120.0, 0.5), live);
    ModulatorState mods;
    // The modulators read a flat snapshot, not the live values; 128 is the chunk length and −200
    // dB a silent input.
    updateModulators(mods, clock, snapshot.data(), 128, -200.0f);
    EXPECT_EQ(std::lround((mods.outputs()[0] + 1.0f) * 50.0f), 2); // step 2 has level 2 %
}

} // namespace
} // namespace trvl
