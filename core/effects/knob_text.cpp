/*
 * Turns one effect knob's position into its display text. knobText clamps the raw value and passes
 * it to typeText. typeText puts the value into an otherwise zeroed knob array, runs the effect
 * type's mapping function from knob_mapping.h with a default MapContext, and formats the mapped
 * field as Hz, dB, ms, a note fraction or a name from the tables below. A type and knob pair
 * without a case yields an empty string. typeText also uses panText and beatsToNoteText for pan
 * and note-length knobs.
 */
#include "core/effects/knob_text.h"

#include "core/effects/knob_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trvl {

namespace {

// Indexed by round(16x), clamped to 0..16: x = 0.5 gives 16·0.5 + 0.5 = 8.5, truncated to 8, which
// is "3/16".
constexpr const char* kSyncDelayNames[17] = {"1/64", "1/32", "1/24", "1/16", "1/12", "3/32",
                                             "1/8",  "1/6",  "3/16", "1/4",  "1/3",  "3/8",
                                             "1/2",  "2/3",  "3/4",  "1",    "2"};
// Indexed by round(20x), clamped to 19, so both x = 0.975 and x = 1 give 20, which shows the last
// name as 19.
constexpr const char* kDriveTypeNames[20] = {
    "Valve",      "ValveSquare", "Sigmoid",     "HalfDrive", "Extreme",       "Cubic",    "SoftClip",
    "Crunch",     "Shaper",      "ValveSlight", "ValveHalf", "ValveClipback", "Tunnel",   "TunnelSat",
    "Compressor", "BrightClip",  "DI",          "Spring",    "Hysteresys",    "RealValve"};
constexpr const char* kFilterTypeNames[10] = {"LP",      "HP",      "BP",       "BR",      "Peak",
                                              "Peak-LP", "LP-Peak", "Notch-LP", "Phaser+", "Phaser-"};
constexpr const char* kCrossoverTypeNames[5] = {"LP Linkwitz-Riley 4", "HP Linkwitz-Riley 4",
                                                "BP Linkwitz Riley 4", "BP 2nd order", "BR 2nd order"};
constexpr const char* kMultiCombPresetNames[13] = {
    "Chorus",     "Octave chorus", "6 octaves", "Organ 1", "Organ 2",   "Bass+Minor", "Bass+Minor 7",
    "Bass+Major", "Bass+Major 7",  "Minor 7",   "Major 7", "Wholetone", "Augmented"};
constexpr const char* kWaveformNames[5] = {"Sine", "Square", "Saw", "Noise", "Off"};
constexpr const char* kWaveshaperNames[9] = {"Linear", "Clip",     "Soft", "Shelf", "Step",
                                             "Sin",    "Triangle", "Bits", "Cos"};

// printf-style text of one value; the formats used here fit easily into 64 characters.
std::string format(const char* fmt, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

std::string integer(int value) { return std::to_string(value); }

std::string hz(float f) { return format("%.1f Hz", f); }
std::string db(float g) { return format("%.1f dB", g); }
std::string ms(float t) { return format("%.1f ms", t); }
// The same exponential curve as the tone knob's filter: x = 0 shows 700.0 Hz, and x = 1 shows
// 700·e^3.5, about 23180 Hz.
std::string toneHz(float x) { return hz(700.0f * std::exp(3.5f * x)); }

// Linear gain to dB. A gain below 1e-9, including 0, shows -200.0 dB instead of the -infinity that
// log10(0) would give. A gain of 0.5 shows -6.0 dB.
std::string gainDbText(float gain) { return db(gain < 1e-9f ? -200.0f : 20.0f * std::log10(gain)); }

// Knob values with x at the asked position, so the texts reuse the mapping functions.
struct Knobs {
    float v[5];
    // v{} zeroes all five slots, so a mapping that also depends on another knob sees that knob at
    // 0. knob must be 0..4, and knobText checks this.
    explicit Knobs(int knob, float x) : v{} { v[knob] = x; }
};

std::string typeText(int type, int knob, float x) {
    const Knobs k(knob, x);
    const float* v = k.v;
    const MapContext c;
    switch (type) {
    case 1: // Volume & Pan
        if (knob == 0) return format("%.1f%%", 100.0f * x);
        if (knob == 1) return panText(mapVolumePan(v, c).pan);
        break;
    case 2: // Delay
        if (knob == 1) return format("%.2f s", x);
        break;
    case 3: // Sync Delay
        if (knob == 1) return kSyncDelayNames[std::clamp(static_cast<int>(16.0f * x + 0.5f), 0, 16)];
        break;
    case 4: // Flanger
        if (knob == 2) return format("%.2f Hz", mapFlanger(v, c).rate);
        // Centred percentage: x = 0.75 gives nearbyint(150 - 100) = "50%", and x = 0 gives
        // "-100%".
        if (knob == 3) return integer(static_cast<int>(std::nearbyint(200.0f * x - 100.0f))) + "%";
        break;
    case 7: // Valve preamp
        if (knob == 1) {
            // x = 0.3 gives int(6.5) = 6, which is "6: SoftClip". x = 1 gives 20, clamped to the
            // last index 19.
            const int n = std::clamp(static_cast<int>(20.0f * x + 0.5f), 0, 19);
            return integer(n) + ": " + kDriveTypeNames[n];
        }
        if (knob == 3) return hz(mapValve(v, c).highpassHz);
        if (knob == 4) return toneHz(x);
        break;
    case 8: // Filter
        if (knob == 0) return hz(mapFilter(v, c).cutoff);
        if (knob == 2) return integer(mapFilter(v, c).poles);
        if (knob == 3) return kFilterTypeNames[std::clamp(mapFilter(v, c).mode, 0, 9)];
        break;
    case 9: { // 3-band Filter
        const ThreeBandKnobs m = mapThreeBand(v, c);
        if (knob == 0) return hz(m.highpassFreq);
        if (knob == 1) return db(m.midGainDb);
        if (knob == 2) return hz(m.midFreq);
        if (knob == 3) return format("%.1f", m.midQ);
        // Knobs 0..3 have returned above, and knobText allows only 0..4, so only knob 4 reaches
        // this line.
        return hz(m.lowpassFreq);
    }
    case 10: { // 2-shelves Filter
        const TwoShelfKnobs m = mapTwoShelf(v, c);
        if (knob == 0) return db(m.lowGainDb);
        if (knob == 1) return hz(m.lowFreq);
        if (knob == 2) return hz(m.highFreq);
        if (knob == 3) return db(m.highGainDb);
        break;
    }
    case 11: // Limiter
        if (knob == 0) return gainDbText(mapLimiter(v, c).inputGain);
        if (knob == 1) return gainDbText(mapLimiter(v, c).outputGain);
        break;
    case 12: // Pitch shift
        // Spans ±24 semitones around the centre: x = 0.75 gives 48·0.25 = "12.00 st".
        if (knob == 1) return format("%.2f st", 48.0f * (x - 0.5f));
        if (knob == 2) return hz(mapPitch(v, c).sliceRate);
        break;
    case 13: // Sample & Hold: the dry/wet text runs to 200 % at full wet
        if (knob == 0) return format("%.1f %%", 200.0f * x);
        if (knob == 1) return hz(mapSampleHold(v, c).frequency);
        if (knob == 4) return toneHz(x);
        break;
    case 14: // Retrigger
        if (knob == 1) return beatsToNoteText(mapRetrigger(v, c).length);
        if (knob == 2) return hz(mapRetrigger(v, c).retrigRate);
        break;
    case 15: // Reverser
        if (knob == 1) return beatsToNoteText(mapReverser(v, c).length);
        break;
    case 16: // Ring Modulator
        if (knob == 1) return hz(mapRingMod(v, c).frequency);
        break;
    case 17: // Band Distortion
        if (knob == 1) return hz(mapBandDist(v, c).frequency);
        break;
    case 21: // Gate
        if (knob == 1) return db(mapGate(v, c).thresholdDb);
        // Attack and release share a quadratic curve: x = 0.5 gives 1000·0.25 = "250.0 ms", and x
        // = 1 gives "1000.0 ms".
        if (knob == 2 || knob == 3) return ms(1000.0f * x * x);
        break;
    case 22: // Crossover
        if (knob == 0) return hz(mapCrossover(v, c).freq1);
        if (knob == 2) return format("%.1f Hz (BP / BR only)", mapCrossover(v, c).freq2);
        if (knob == 3) return kCrossoverTypeNames[std::clamp(mapCrossover(v, c).mode, 0, 4)];
        break;
    case 23: // Phaser
        if (knob == 1) return integer(mapPhaser(v, c).stages);
        break;
    case 24: // Combo Sim
        // The mapped profile counts from 0, and the text counts from 1.
        if (knob == 3) return integer(mapCombo(v, c).profile + 1);
        break;
    case 25: // Reorder
        if (knob == 1) return beatsToNoteText(mapReorder(v, c).length);
        break;
    case 26: // Comb Filter
        if (knob == 1) return format("%.2f ms", 20.0f * x);
        break;
    case 27: // MultiComb
        // ±36 semitones around the centre: x = 0.5 gives "0.0 semitones", and x = 1 gives "36.0
        // semitones".
        if (knob == 1) return format("%.1f semitones", 72.0f * x - 36.0f);
        if (knob == 4) return kMultiCombPresetNames[mapMultiComb(v, c).preset];
        break;
    case 28: // Signal Generator
        if (knob == 1) return panText(mapGenerator(v, c).pan);
        if (knob == 2) return hz(mapGenerator(v, c).frequency);
        if (knob == 3) return kWaveformNames[std::clamp(mapGenerator(v, c).waveform, 0, 4)];
        break;
    case 29: { // Compressor
        const CompressorKnobs m = mapCompressor(v, c);
        if (knob == 0) return db(m.thresholdDb);
        if (knob == 1) return format("%.1f:1", m.ratio);
        if (knob == 2) return ms(m.attackMs);
        if (knob == 3) return ms(m.releaseMs);
        // Only knob 4 reaches this line, for the same reason as in the 3-band case. It shows "+0.0
        // dB" up to "+20.0 dB".
        return format("+%.1f dB", 20.0f * x);
    }
    case 30: // Waveshaper
        if (knob == 1) return kWaveshaperNames[mapWaveshaper(v, c).type];
        if (knob == 4) return format("%.1f%%", 200.0f * x);
        break;
    default:
        break;
    }
    // Types 0, 5, 6 and 18 to 20 have no case, so they arrive here along with every unhandled
    // knob.
    return {};
}

// Tolerates a fractional part of up to 0.001 above a whole value, so float products such as 3·(1/3
// · 16) still count as whole.
bool isWhole(double value) { return value - std::trunc(value) <= 0.001; }

} // namespace

std::string knobText(int type, int knob, float value) {
    // Out-of-range type or knob numbers give the empty text rather than indexing the arrays in
    // typeText.
    if (type < 0 || type > 30 || knob < 0 || knob > 4) return {};
    // Written with comparisons so that a NaN value fails both tests and becomes 0.
    const float x = value > 1.0f ? 1.0f : (value >= 0.0f ? value : 0.0f);
    return typeText(type, knob, x);
}

std::string panText(float p) {
    // Only an exact 0 shows the centre mark. -0.35 gives "35 L", and 1 gives "100 R".
    if (p == 0.0f) return "<C>";
    return integer(static_cast<int>(std::nearbyint(100.0f * std::fabs(p)))) + (p > 0.0f ? " R" : " L");
}

std::string beatsToNoteText(double beats) {
    // Counts the length in sixty-fourth notes, with 4 beats to the whole note: 0.75 beats gives a
    // = 12, d = 64.
    double a = beats * 16.0;
    double d = 64.0;
    // A triplet length is whole only after multiplying by 3. For 1/3 beat, a = 5.333 and 3a = 16,
    // so the fraction continues as 16/192.
    if (isWhole(3.0 * a) && !isWhole(a)) {
        a *= 3.0;
        d = 192.0;
    }
    // Up to three halvings of the numerator alone. d starts at 64 or 192, so it stays whole (at
    // least 8 or 24). For 12/64 this gives 6/32, then 3/16, and stops at 1.5.
    for (int i = 0; i < 3; ++i) {
        if (isWhole(a / 2.0)) {
            a /= 2.0;
            d /= 2.0;
        }
    }
    // Further halvings only while both parts stay whole: 16/192 becomes 2/24 above, then 1/12
    // here. 8 beats becomes 16/8 above, then 2/1 here, at which point d/2 is no longer whole.
    for (int i = 0; i < 4; ++i) {
        if (isWhole(a / 2.0) && isWhole(d / 2.0)) {
            a /= 2.0;
            d /= 2.0;
        }
    }
    const long long den = std::llrint(d);
    if (isWhole(a)) return std::to_string(std::llrint(a)) + "/" + std::to_string(den);
    // A numerator that is still fractional keeps one decimal: 0.09375 beats gives a = 1.5, which
    // no step can halve, so the text is "1.5/64".
    return format("%.1f/", a) + std::to_string(den);
}

} // namespace trvl
