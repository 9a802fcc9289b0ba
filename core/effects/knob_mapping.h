// What each effect receives: the five normalised knobs mapped to physical values, one
// record and one mapping function per effect type, in type order.
#pragma once

#include <cstdint>

namespace trvl {

// What a mapping needs besides the knobs.
struct MapContext {
    int32_t sampleRate = 44100;          // of the sub-block being processed
    int32_t samplesPerWholeNote = 88200; // four beats, rounded
};

// Timing handed to the tempo-locked effects for the first frame of a sub-block.
struct SlotTiming {
    double position = 0.0;       // beats
    double beatsPerSample = 0.0; // beats
    int32_t samplesPerWholeNote = 88200;
    // Set for the first call after the slot was prepared or changed type: what the effect glides
    // towards its knobs starts at the target, so a preset never sweeps in from stale values.
    bool startAtTargets = false;
};

struct VolumePanKnobs {
    float gain, pan, width;
}; // 1
struct DelayKnobs {
    float wet, dry;
    int32_t delaySamples;
    float feedback, filter;
}; // 2, 3
struct FlangerKnobs {
    float wet;
    int32_t depthA, depthB;
    float rate, feedback, stereoPhase;
}; // 4
struct ChorusKnobs {
    float wet, depth, rate, width;
}; // 5
struct VibratorKnobs {
    float wet, depth, rate, tremolo, stereo;
}; // 6
struct ValveKnobs {
    float gain;
    int32_t driveType;
    float volume, highpassHz, tone;
}; // 7
struct FilterKnobs {
    float cutoff, resonance;
    int32_t poles, mode;
}; // 8
struct ThreeBandKnobs {
    float highpassFreq, midGainDb, midFreq, midQ, lowpassFreq;
}; // 9
struct TwoShelfKnobs {
    float lowGainDb, lowFreq, highFreq, highGainDb;
}; // 10
struct LimiterKnobs {
    float inputGain, outputGain, release;
}; // 11
struct PitchKnobs {
    float wet, ratio, sliceRate;
}; // 12
struct SampleHoldKnobs {
    float wet, frequency, bitReduce, tone;
}; // 13
struct RetriggerKnobs {
    float wet, length, retrigRate, retrigDelay;
}; // 14 (length in beats)
struct ReverserKnobs {
    float wet, length;
}; // 15
struct RingModKnobs {
    float depth, frequency;
}; // 16
struct BandDistKnobs {
    float depth, frequency, q, drive;
}; // 17
struct ScratcherKnobs {
    float wet, gridOffset, vinylPosition, drift;
}; // 18
struct VinylKnobs {
    float crackle, pink, hiss, rumble;
}; // 19
struct ReverbKnobs {
    float wet, dry, feedback, size, toneFreq;
    bool toneHighpass;
}; // 20
struct GateKnobs {
    float depth, thresholdDb, attack, release;
}; // 21
struct CrossoverKnobs {
    float freq1, q, freq2;
    int32_t mode;
}; // 22
struct PhaserKnobs {
    float mix;
    int32_t stages, rate;
    float feedback;
}; // 23 (rate in 1/100 Hz)
struct ComboKnobs {
    float depth, size;
    int32_t profile;
}; // 24
struct ReorderKnobs {
    float wet;
    double length;
    float shift;
}; // 25 (length in beats)
struct CombKnobs {
    float wet, dry, delaySamples, feedback, filter;
}; // 26
struct MultiCombKnobs {
    float wet, dry, baseDelay, feedback, filter;
    int32_t preset;
}; // 27
struct GeneratorKnobs {
    float volume, pan, frequency;
    int32_t waveform;
}; // 28
struct CompressorKnobs {
    float thresholdDb, ratio, attackMs, releaseMs, gain;
}; // 29
struct WaveshaperKnobs {
    float gain;
    int32_t type;
    float param1, param2, mix;
}; // 30

// v: the five knob values, already clamped to [0, 1].
VolumePanKnobs mapVolumePan(const float* v, const MapContext& c);
DelayKnobs mapDelay(const float* v, const MapContext& c);
DelayKnobs mapSyncDelay(const float* v, const MapContext& c);
FlangerKnobs mapFlanger(const float* v, const MapContext& c);
ChorusKnobs mapChorus(const float* v, const MapContext& c);
VibratorKnobs mapVibrator(const float* v, const MapContext& c);
ValveKnobs mapValve(const float* v, const MapContext& c);
FilterKnobs mapFilter(const float* v, const MapContext& c);
ThreeBandKnobs mapThreeBand(const float* v, const MapContext& c);
TwoShelfKnobs mapTwoShelf(const float* v, const MapContext& c);
LimiterKnobs mapLimiter(const float* v, const MapContext& c);
PitchKnobs mapPitch(const float* v, const MapContext& c);
SampleHoldKnobs mapSampleHold(const float* v, const MapContext& c);
RetriggerKnobs mapRetrigger(const float* v, const MapContext& c);
ReverserKnobs mapReverser(const float* v, const MapContext& c);
RingModKnobs mapRingMod(const float* v, const MapContext& c);
BandDistKnobs mapBandDist(const float* v, const MapContext& c);
ScratcherKnobs mapScratcher(const float* v, const MapContext& c);
VinylKnobs mapVinyl(const float* v, const MapContext& c);
ReverbKnobs mapReverb(const float* v, const MapContext& c);
GateKnobs mapGate(const float* v, const MapContext& c);
CrossoverKnobs mapCrossover(const float* v, const MapContext& c);
PhaserKnobs mapPhaser(const float* v, const MapContext& c);
ComboKnobs mapCombo(const float* v, const MapContext& c);
ReorderKnobs mapReorder(const float* v, const MapContext& c);
CombKnobs mapComb(const float* v, const MapContext& c);
MultiCombKnobs mapMultiComb(const float* v, const MapContext& c);
GeneratorKnobs mapGenerator(const float* v, const MapContext& c);
CompressorKnobs mapCompressor(const float* v, const MapContext& c);
WaveshaperKnobs mapWaveshaper(const float* v, const MapContext& c);

} // namespace trvl
