// One function per effect type, in type order; each line is one knob of the mapping table.
#include "core/effects/knob_mapping.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trvl {

namespace {

// Rounds to nearest, ties to even (the default floating-point rounding).
int32_t nearest(float y) { return static_cast<int32_t>(std::nearbyint(y)); }
// Rounds halves upwards; y is never negative here.
int32_t roundUp(float y) { return static_cast<int32_t>(y + 0.5f); }

// The sample rate as a float for the products below.
float sampleRateOf(const MapContext& c) { return static_cast<float>(c.sampleRate); }

// Indexed by roundUp(16 × knob) over 17 positions. Knob 0.5 gives index 8, which is 3/16; at 88200
// samples per whole note that is 16537.5, rounded to even as 16538.
constexpr float kSyncDelayFractions[17] = {1.0f / 64, 1.0f / 32, 1.0f / 24, 1.0f / 16, 1.0f / 12, 3.0f / 32,
                                           1.0f / 8,  1.0f / 6,  3.0f / 16, 1.0f / 4,  1.0f / 3,  3.0f / 8,
                                           1.0f / 2,  2.0f / 3,  3.0f / 4,  1.0f,      2.0f};

// Retrigger and Reverser: 1/16 note up to two bars.
constexpr float kSliceLengths[6] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
// Knob 0.5 gives roundUp(2.5) = 3, so 2 beats; the clamp guards both table ends.
float sliceLength(float x) { return kSliceLengths[std::clamp(roundUp(5.0f * x), 0, 5)]; }

} // namespace

VolumePanKnobs mapVolumePan(const float* v, const MapContext&) {
    // Pan spans -1..1, centred at knob 0.5.
    return {.gain = v[0], .pan = 2.0f * v[1] - 1.0f, .width = v[2]};
}

DelayKnobs mapDelay(const float* v, const MapContext& c) {
    // The delay knob is in seconds: 0.25 at 48000 Hz gives 12000 samples. Feedback reaches 1.1 at
    // full knob.
    return {.wet = v[0],
            .dry = 1.0f - v[0],
            .delaySamples = nearest(v[1] * sampleRateOf(c)),
            .feedback = 1.1f * v[2],
            .filter = v[3]};
}

DelayKnobs mapSyncDelay(const float* v, const MapContext& c) {
    // Only the delay length differs from mapDelay; wet, dry, feedback and filter are shared.
    const int i = std::clamp(roundUp(16.0f * v[1]), 0, 16);
    DelayKnobs k = mapDelay(v, c);
    k.delaySamples = nearest(static_cast<float>(c.samplesPerWholeNote) * kSyncDelayFractions[i]);
    return k;
}

FlangerKnobs mapFlanger(const float* v, const MapContext& c) {
    const float sr = sampleRateOf(c);
    // At 44100 Hz, depth knob 1 gives depthA 445 and depthB 89; knob 0 still gives 4 and 1. Rate
    // runs 0..2.75.
    return {.wet = v[0],
            .depthA = nearest((v[1] + 0.01f) * sr * 0.01f),
            .depthB = nearest((v[1] + 0.01f) * sr * 0.002f),
            .rate = (v[2] + 0.1f) * v[2] * 2.5f,
            .feedback = 2.0f * v[3] - 1.0f,
            .stereoPhase = v[4] * std::numbers::pi_v<float>};
}

ChorusKnobs mapChorus(const float* v, const MapContext&) {
    return {.wet = v[0], .depth = v[1], .rate = 5.0f * v[2], .width = v[3]};
}

VibratorKnobs mapVibrator(const float* v, const MapContext&) {
    // Depth spans 0..256 and rate 64..8256.
    return {
        .wet = v[0], .depth = 256.0f * v[1], .rate = 8192.0f * v[2] + 64.0f, .tremolo = v[3], .stereo = v[4]};
}

// Gain rises with the square of knob 0, from 0.3 to 15.3; the high-pass spans 60..260 Hz.
ValveKnobs mapValve(const float* v, const MapContext&) {
    // The top position (index 20) runs "RealValve", the curve its text names.
    return {.gain = 15.0f * v[0] * v[0] + 0.3f,
            .driveType = std::min(roundUp(20.0f * v[1]), 19),
            .volume = v[2],
            .highpassHz = 200.0f * v[3] + 60.0f,
            .tone = v[4]};
}

FilterKnobs mapFilter(const float* v, const MapContext&) {
    // Cutoff runs exponentially from 20 Hz to about 21.9 kHz. Resonance spans 7..99, poles 1..8
    // and mode 0..9.
    return {.cutoff = 20.0f * std::exp(7.0f * v[0]),
            .resonance = 92.0f * v[1] + 7.0f,
            .poles = roundUp(7.0f * v[2]) + 1,
            .mode = roundUp(9.0f * v[3])};
}

ThreeBandKnobs mapThreeBand(const float* v, const MapContext&) {
    // High-pass about 20..402 Hz; mid ±18 dB at about 90..5410 Hz with Q 1..11; low-pass about 402
    // Hz..24.2 kHz.
    return {.highpassFreq = 20.0f * std::exp(3.0f * v[0]),
            .midGainDb = 36.0f * v[1] - 18.0f,
            .midFreq = 20.0f * std::exp(4.1f * v[2] + 1.5f),
            .midQ = 10.0f * v[3] * v[3] * v[3] + 1.0f,
            .lowpassFreq = 20.0f * std::exp(4.1f * v[4] + 3.0f)};
}

TwoShelfKnobs mapTwoShelf(const float* v, const MapContext&) {
    return {.lowGainDb = 24.0f * v[0] - 12.0f,
            .lowFreq = 20.0f * std::exp(3.0f * v[1]),
            .highFreq = 20.0f * std::exp(4.1f * v[2] + 3.0f),
            .highGainDb = 24.0f * v[3] - 12.0f};
}

LimiterKnobs mapLimiter(const float* v, const MapContext&) {
    // Both gains are 1 at the centre and span e^-2..e^2, about 0.135..7.39.
    return {.inputGain = std::exp(4.0f * (v[0] - 0.5f)),
            .outputGain = std::exp(4.0f * (v[1] - 0.5f)),
            .release = v[2]};
}

PitchKnobs mapPitch(const float* v, const MapContext&) {
    // Ratio 0.25..4, two octaves either way; slice rate 5..30.
    return {.wet = v[0], .ratio = std::exp2(4.0f * (v[1] - 0.5f)), .sliceRate = 25.0f * v[2] + 5.0f};
}

SampleHoldKnobs mapSampleHold(const float* v, const MapContext&) {
    // Knob 3 is not read.
    return {.wet = v[0], .frequency = 20.0f * std::exp(7.0f * v[1]), .bitReduce = 0.3f * v[2], .tone = v[4]};
}

RetriggerKnobs mapRetrigger(const float* v, const MapContext&) {
    // The retrigger rate runs from 5 to about 100.
    return {.wet = v[0],
            .length = sliceLength(v[1]),
            .retrigRate = 5.0f * std::exp(3.0f * v[2]),
            .retrigDelay = v[3]};
}

ReverserKnobs mapReverser(const float* v, const MapContext&) {
    return {.wet = v[0], .length = sliceLength(v[1])};
}

RingModKnobs mapRingMod(const float* v, const MapContext&) {
    return {.depth = v[0], .frequency = 20.0f * std::exp(7.0f * v[1])};
}

BandDistKnobs mapBandDist(const float* v, const MapContext&) {
    // Q falls from 5 at knob 0 to about 0.56 at knob 1; drive runs 0.5..150.5 on a cubic curve.
    return {.depth = v[0],
            .frequency = 20.0f * std::exp(7.0f * v[1]),
            .q = 5.0f / (8.0f * v[2] + 1.0f),
            .drive = 150.0f * v[3] * v[3] * v[3] + 0.5f};
}

// Vinyl position spans -0.5..0.5 and drift -2..2.
ScratcherKnobs mapScratcher(const float* v, const MapContext&) {
    // Knob 4 has no label but still sets the drift.
    return {.wet = v[0], .gridOffset = v[1], .vinylPosition = v[2] - 0.5f, .drift = 4.0f * (v[3] - 0.5f)};
}

VinylKnobs mapVinyl(const float* v, const MapContext&) {
    return {.crackle = v[0], .pink = v[1], .hiss = v[2], .rumble = v[3]};
}

ReverbKnobs mapReverb(const float* v, const MapContext&) {
    const float x = v[3];
    // The tone knob splits at 0.5. Below it is a low-pass from about 1095 Hz at 0 up to 22 kHz;
    // from 0.5 up it is a high-pass from 20 Hz to about 402 Hz. Feedback spans 0.5..0.99 and size
    // 0.5..2.
    const bool highpass = x >= 0.5f;
    return {.wet = v[0],
            .dry = 1.0f - v[0],
            .feedback = 0.49f * std::pow(v[1], 0.25f) + 0.5f,
            .size = std::exp2(2.0f * v[2] - 1.0f),
            .toneFreq =
                highpass ? 20.0f * std::exp(6.0f * (x - 0.5f)) : 22000.0f / std::exp(6.0f * (0.5f - x)),
            .toneHighpass = highpass};
}

GateKnobs mapGate(const float* v, const MapContext&) {
    // Threshold -60..0 dB; attack and release use the squared knob.
    return {
        .depth = v[0], .thresholdDb = 60.0f * v[1] - 60.0f, .attack = v[2] * v[2], .release = v[3] * v[3]};
}

CrossoverKnobs mapCrossover(const float* v, const MapContext&) {
    // Q 0.1..10, mode 0..4.
    return {.freq1 = 20.0f * std::exp(7.0f * v[0]),
            .q = 9.9f * v[1] * v[1] + 0.1f,
            .freq2 = 20.0f * std::exp(7.0f * v[2]),
            .mode = roundUp(4.0f * v[3])};
}

PhaserKnobs mapPhaser(const float* v, const MapContext&) {
    // Stages 1..16; rate up to 256 hundredths, that is 2.56 Hz; feedback -0.99..0.99.
    return {.mix = v[0],
            .stages = roundUp(15.0f * v[1]) + 1,
            .rate = nearest(256.0f * v[2]),
            .feedback = 1.98f * v[3] - 0.99f};
}

ComboKnobs mapCombo(const float* v, const MapContext&) {
    // Knob 2 is not read; profile spans 0..15.
    return {.depth = v[0], .size = v[1], .profile = roundUp(15.0f * v[3])};
}

ReorderKnobs mapReorder(const float* v, const MapContext&) {
    // The length is 0.125 × 2^i beats with i in 0..4; knob 0.5 gives i = 2, so 0.5 beats.
    return {.wet = v[0], .length = std::ldexp(0.125, std::clamp(roundUp(4.0f * v[1]), 0, 4)), .shift = v[2]};
}

CombKnobs mapComb(const float* v, const MapContext& c) {
    // A fractional delay of up to 20 ms: 882 samples at 44100 Hz.
    return {.wet = v[0],
            .dry = 1.0f - v[0],
            .delaySamples = 0.02f * v[1] * sampleRateOf(c),
            .feedback = 1.1f * v[2],
            .filter = v[3]};
}

MultiCombKnobs mapMultiComb(const float* v, const MapContext& c) {
    // The base delay spans a factor of 64, from 8× at knob 0 down to 1/8× at knob 1. The preset
    // reaches its cap of 12 from knob 0.36 upwards.
    return {.wet = v[0],
            .dry = 1.0f - v[0],
            .baseDelay = std::exp2(3.0f - 6.0f * v[1]) * sampleRateOf(c) * 0.0038022813f,
            .feedback = 1.01f * v[2],
            .filter = v[3],
            .preset = std::min(roundUp(32.0f * v[4]), 12)};
}

GeneratorKnobs mapGenerator(const float* v, const MapContext&) {
    // Knob 5 ("Smooth") is not read.
    return {.volume = v[0],
            .pan = 2.0f * v[1] - 1.0f,
            .frequency = 20.0f * std::exp(7.0f * v[2]),
            .waveform = roundUp(4.0f * v[3])};
}

CompressorKnobs mapCompressor(const float* v, const MapContext&) {
    // Ratio 1..40, attack 0..300 ms, release 0..3000 ms, gain 1 to about 10.
    return {.thresholdDb = 40.0f * v[0] - 40.0f,
            .ratio = 39.0f * v[1] * v[1] + 1.0f,
            .attackMs = 300.0f * v[2] * v[2],
            .releaseMs = 3000.0f * v[3] * v[3],
            .gain = std::exp2(3.3333335f * v[4])};
}

WaveshaperKnobs mapWaveshaper(const float* v, const MapContext&) {
    // Type 0..8 by nearest rounding; mix 0..2.
    return {.gain = 15.0f * v[0] * v[0] + 1.0f,
            .type = std::clamp(nearest(8.0f * v[1]), 0, 8),
            .param1 = v[2],
            .param2 = v[3],
            .mix = 2.0f * v[4]};
}

} // namespace trvl
