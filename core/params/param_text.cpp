/*
 * Produces the display string of a parameter value. paramText first matches single ids in a
 * switch, then tests id ranges for the per-slot effect rows, and otherwise shows a rounded
 * percentage. Some texts depend on another setting: an LFO rate depends on that LFO's Sync switch,
 * and a knob depends on its slot's effect type. These are read from the values array when it is
 * given; without it, the unsynced rate and effect type 0 are used.
 */
#include "core/params/param_text.h"

#include "core/effects/effect_types.h"
#include "core/effects/knob_text.h"
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"

#include <cmath>
#include <cstdio>

namespace trvl {

namespace {

std::string format(const char* fmt, double x) {
    char buf[64];
    // snprintf cuts the text to 63 characters and always ends it with a zero, so buf can be
    // returned as a string.
    std::snprintf(buf, sizeof buf, fmt, x);
    return buf;
}

std::string percentText(float v) {
    const float r = std::rint(100.0f * v);
    // Stored data can hold anything; keep the integer conversion defined.
    const long long n = r > -1e15f && r < 1e15f ? static_cast<long long>(r) : 0;
    return std::to_string(n) + "%";
}

// A whole number of bars reads "m/1"; shorter lengths read as note fractions.
std::string wholeNoteText(double wholeNotes) {
    const double m = std::round(wholeNotes);
    // The 1e-6 tolerance lets lengths computed from floats count as whole bars. For example, a
    // speed factor of 1/16 gives 0.25 / (1/16) = 4 whole notes, which reads "4/1". Shorter lengths
    // are passed on as beats, at 4 beats per whole note.
    if (wholeNotes >= 1.0 && std::fabs(wholeNotes - m) < 1e-6) return format("%.0f", m) + "/1";
    return beatsToNoteText(4.0 * wholeNotes);
}

std::string lfoRateText(const float* values, int n, float v) {
    // A null values array, a Sync value at or below 0.5, or a NaN Sync value all give the free
    // rate in Hz. For example, v = 1 reads 20.00 Hz and v = 0 reads 0.10 Hz.
    if (values == nullptr || !(values[pid::lfoSync(n)] > 0.5f))
        return format("%.2f", static_cast<double>(v * v * 19.9f + 0.1f)) + " Hz";
    const float c = std::rint((1.0f - v) * 16.0f);
    // The synced scale runs backwards: v = 1 gives index 0 (1/64) and v = 0 gives index 16 (2
    // whole notes). A NaN c fails the first test and lands on 0, so the table is never indexed out
    // of range.
    const int ci = c > 0.0f ? (c < 16.0f ? static_cast<int>(c) : 16) : 0;
    // The table holds lengths in whole notes; multiplying by 4 gives beats.
    return beatsToNoteText(static_cast<double>(kLfoSyncLengths[ci]) * 4.0);
}

// The knob rows run from id 18 to id 107: three ids per knob, five knobs per slot, six slots.
bool isKnobRow(int id) { return id >= pid::fxKnob(1, 1) && id <= pid::fxModSource(6, 5); }

} // namespace

std::string paramText(const float* values, int id, float v) {
    switch (id) {
    case pid::MasterVolume:
        // The gain is 2^(4v - 2), from 0.25 to 4, so v = 0.5 reads "+0.0 dB".
        return format("%+.1f", gainToDb(static_cast<double>(std::pow(2.0f, 4.0f * v - 2.0f)))) + " dB";
    case pid::Routing:
        return routingName(routingIndex(v));
    case pid::AudioInThreshold:
        // v = 1 reads 0.0 dB and v = 0 reads -96.0 dB.
        return format("%.1f", static_cast<double>(96.0f * v - 96.0f)) + " dB";
    case pid::lfoRate(1):
        return lfoRateText(values, 1, v);
    case pid::lfoRate(2):
        return lfoRateText(values, 2, v);
    case pid::lfoType(1):
    case pid::lfoType(2):
        return lfoWaveName(lfoWaveIndex(v));
    case pid::lfoSync(1):
    case pid::lfoSync(2):
        return v > 0.5f ? "Sync" : "Hz";
    case pid::seqSpeed(1):
    case pid::seqSpeed(2):
    case pid::seqSpeed(3):
    case pid::seqSpeed(4):
        // A sequencer step lasts 0.25 / factor whole notes. For example, v = 2/3 gives factor 4
        // and a step of 0.0625 whole notes.
        return wholeNoteText(0.25 / speedFactor(v));
    case pid::seqLength(1):
    case pid::seqLength(2):
    case pid::seqLength(3):
    case pid::seqLength(4):
        return std::to_string(patternLength(v)) + " steps";
    case pid::graphicSpeed(0):
    case pid::graphicSpeed(1):
        // Graphic lengths are 16 times the sequencer step. For example, factor 0.25 gives 16 whole
        // notes, which reads "16/1".
        return wholeNoteText(4.0 / speedFactor(v));
    default:
        break;
    }
    if (id >= pid::fxType(1) && id <= pid::fxType(6)) return effectTypeName(effectTypeIndex(v));
    if (id >= pid::fxBypass(1) && id <= pid::fxBypass(6)) return v > 0.5f ? "Bypassed" : "On";
    // Volume and pan rows alternate starting at fxVolume(1), so an even distance from it means a
    // volume row.
    if (id >= pid::fxVolume(1) && id <= pid::fxPan(6)) {
        if ((id - pid::fxVolume(1)) % 2 == 0)
            return "Vol: " + format("%.1f", gainToDb(static_cast<double>(2.0f * v))) + " dB";
        return "Pan: " + panText(2.0f * v - 1.0f);
    }
    if (isKnobRow(id)) {
        // Each slot has 15 ids, three per knob (level, mod amount, mod source). So offset / 15
        // gives the slot, offset % 3 gives the row, and offset % 15 / 3 gives the knob index 0..4.
        // For example, id 40 has offset 22: slot 2, knob index 2, row 1, which is a mod amount.
        const int offset = id - pid::fxKnob(1, 1);
        const int slot = offset / 15 + 1;
        const int row = offset % 3;
        // 200v - 100, so v = 0.5 reads 0.0 and v = 1 reads 100.0.
        if (row == 1) return "\xC2\xB1" + format("%.1f", static_cast<double>(200.0f * v - 100.0f)) + "%";
        if (row == 2) return modulatorName(modSourceIndex(v));
        const int type = values == nullptr ? 0 : effectTypeIndex(values[pid::fxType(slot)]);
        std::string text = knobText(type, offset % 15 / 3, v);
        // When knobText returns an empty string, the rounded percentage is shown instead.
        return text.empty() ? percentText(v) : text;
    }
    return percentText(v);
}

} // namespace trvl
