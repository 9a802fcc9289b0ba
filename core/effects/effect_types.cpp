/*
 * Looks up effect types by number in one constant table. Each row gives a display name, five knob
 * labels and a bitmask of the knobs that glide. Every accessor first checks the type with
 * validType and falls back to "?", "n/a" or 0, so callers may pass any int without reading past
 * the table.
 */
#include "core/effects/effect_types.h"

namespace trvl {

namespace {

// One row per effect type; the row's position in kTypes is its type number.
struct EffectTypeInfo {
    const char* name;
    // Exactly five labels, one per knob an effect receives; unused positions read "n/a".
    const char* knobs[5];
    uint8_t smoothed; // bit k: knob k glides
};

// Masks decode bit by bit. Sync Delay's 13 is 1 + 4 + 8, so Dry/wet, Feedback and Filter glide
// while its Delay knob jumps. 31 means all five knobs glide, and 1 means only knob 0.
constexpr EffectTypeInfo kTypes[kEffectTypeCount] = {
    {"Bypass", {"n/a", "n/a", "n/a", "n/a", "n/a"}, 0},
    {"Volume & Pan", {"Volume", "Pan", "Stereo width", "n/a", "n/a"}, 7},
    {"Delay", {"Delay Dry/wet", "Delay", "Feedback", "Filter", "n/a"}, 15},
    {"Sync Delay", {"Delay Dry/wet", "Delay", "Feedback", "Filter", "n/a"}, 13},
    {"Flanger", {"Flanger Dry/wet", "Depth", "Rate", "Feedback", "Stereo"}, 31},
    {"Chorus", {"Chorus Dry/wet", "Depth", "Rate", "Width", "n/a"}, 15},
    {"Vibrator", {"Vibrato Dry/wet", "Depth", "Rate", "Tremolo", "Stereo"}, 31},
    {"Valve preamp", {"Valve preamp gain", "DriveType", "Volume", "Highpass", "Tone"}, 29},
    {"Filter", {"Cutoff", "Resonance", "Poles", "Filter Type", "n/a"}, 3},
    {"3-band Filter", {"Highpass freq", "Mid gain", "Mid freq", "Mid Q", "Lowpass freq"}, 31},
    {"2-shelves Filter",
     {"Low shelf gain", "Low shelf freq", "High shelf freq", "High shelf gain", "n/a"},
     15},
    {"Limiter", {"Input gain", "Output gain", "Release", "n/a", "n/a"}, 7},
    {"Pitch shift", {"Pitch shift Dry/Wet", "Pitch shift", "Slice rate", "n/a", "n/a"}, 7},
    {"Sample & Hold", {"Sample&Hold Dry/Wet", "Frequency", "Bit reducer", "n/a", "Tone"}, 23},
    {"Retrigger", {"Retrigger Dry/Wet", "Sync Rate", "Retrig Rate", "Retrigger delay", "n/a"}, 1},
    {"Reverser", {"Reverser Dry/Wet", "Sync Rate", "n/a", "n/a", "n/a"}, 1},
    {"Ring Modulator", {"Ring Modulator Depth", "Frequency", "n/a", "n/a", "n/a"}, 3},
    {"Band Distortion", {"Band distortion Depth", "Frequency", "Band width", "Drive", "n/a"}, 15},
    {"Scratcher", {"Scratcher Dry/Wet", "Sync Rate", "Vinyl position", "n/a", "n/a"}, 1},
    {"Vinyl Noise", {"Vinyl Noise Crackle", "Pink Noise", "Hiss", "Rumble", "n/a"}, 15},
    {"Reverb", {"Reverb Dry/Wet", "Reverb length", "Reverb Size", "Tone", "n/a"}, 15},
    {"Gate", {"Gate Depth", "Threshold", "Attack", "Release", "n/a"}, 15},
    {"Crossover", {"Crossover freq", "Q", "Crossover freq 2", "Filter Type", "n/a"}, 7},
    {"Phaser", {"Depth", "Stages", "Rate", "Feedback", "n/a"}, 13},
    {"Combo Sim", {"Depth", "Size", "n/a", "Type", "n/a"}, 3},
    {"Reorder", {"Reorder Dry/Wet", "Sync Rate", "Shift position", "n/a", "n/a"}, 1},
    {"Comb Filter", {"Depth", "Delay", "Feedback", "Filter", "n/a"}, 15},
    {"MultiComb", {"Depth", "Tune", "Feedback", "Filter", "Preset"}, 15},
    {"Signal Generator", {"Vol", "Pan", "Freq", "Waveform", "Smooth"}, 7},
    {"Compressor", {"Threshold", "Ratio", "Attack", "Release", "Gain"}, 31},
    {"Waveshaper", {"Gain", "Type", "Param1", "Param2", "Mix"}, 29},
};

// Accepts 0..kEffectTypeCount-1 only, checked before any array access.
bool validType(int type) { return type >= 0 && type < kEffectTypeCount; }

} // namespace

const char* effectTypeName(int type) { return validType(type) ? kTypes[type].name : "?"; }

const char* effectKnobName(int type, int knob) {
    // A bad index returns the same "n/a" as an unused knob, so callers cannot tell the two apart.
    if (!validType(type) || knob < 0 || knob > 4) return "n/a";
    return kTypes[type].knobs[knob];
}

// Zero for an invalid type means no knob glides.
uint8_t smoothingMask(int type) { return validType(type) ? kTypes[type].smoothed : 0; }

} // namespace trvl
