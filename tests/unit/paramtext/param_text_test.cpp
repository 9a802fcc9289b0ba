/*
 * Drives paramText, which turns a parameter id and a normalised value into display text. A case
 * table covers every kind of row, and two sweeps step through the speed and synced LFO rate
 * choices. Some rows read other parameters, such as an LFO's sync switch or an effect slot's type.
 * Each case therefore passes either null or a full array of kParamCount zeros with a few
 * overrides. In the cases shown, null gives the same text as all-zero values.
 */
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"
#include "core/params/param_text.h"
#include "core/params/param_values.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace trvl {
namespace {

using Overrides = std::vector<std::pair<int, float>>;

struct TextCase {
    int id;
    float v;
    const char* text;
    // `values` is only used when this flag is set; otherwise the overrides are ignored and null is
    // passed.
    bool withValues = false; // false: the caller passes no values
    Overrides values = {};   // on top of an all-zero array
};

const std::vector<TextCase>& textCases() {
    // Built once on first call. With percent text, 0.015 becomes 2% and 0.025 also becomes 2%,
    // because 1.5 and 2.5 round to even. Ids that are not table rows, such as 0, 1, 129, 1116 and
    // 5000, fall back to percent text, and so do pattern data ids. Master volume runs linearly
    // from −12 to +12 dB with a sign, so 0.75 gives +6.0 dB. Routing uses v × 5, so 0.8 gives
    // index 4. The threshold runs from −96 to 0 dB.
    static const std::vector<TextCase> cases = {
        // percent rows, ties to even in float
        {pid::DryWet, 0.0f, "0%"},
        {pid::DryWet, 0.5f, "50%"},
        {pid::DryWet, 1.0f, "100%"},
        {pid::DryWet, 0.005f, "0%"},
        {pid::DryWet, 0.015f, "2%"},
        {pid::DryWet, 0.025f, "2%"},
        {pid::Swing, 0.5f, "50%"},
        {pid::AudioInRange, 0.25f, "25%"},
        {pid::AudioInSpeed, 1.0f, "100%"},
        // spare indices and pattern data
        {0, 0.5f, "50%"},
        {1, 1.0f, "100%"},
        {129, 0.0f, "0%"},
        {pid::seqStep(1, 0), 0.5f, "50%"},
        {pid::envelopeData(0), 0.5f, "50%"},
        {1116, 0.5f, "50%"},
        {5000, 1.0f, "100%"},
        // master volume, sign always written
        {pid::MasterVolume, 0.0f, "-12.0 dB"},
        {pid::MasterVolume, 0.5f, "+0.0 dB"},
        {pid::MasterVolume, 1.0f, "+12.0 dB"},
        {pid::MasterVolume, 0.75f, "+6.0 dB"},
        // routing
        {pid::Routing, 0.0f, "0: 1-2-3-4-5-6"},
        {pid::Routing, 0.2f, "1: ((1-2)|(3-4))-5-6"},
        {pid::Routing, 0.3f, "2: (1|2|3|4)-5-6"},
        {pid::Routing, 0.5f, "3: (1-2-3-4)|(5-6)"},
        {pid::Routing, 0.8f, "4: (1-2-3)|(4-5-6)"},
        {pid::Routing, 1.0f, "5: (1|2|3|4|5|6)"},
        {pid::Routing, 1.2f, "6: (1-2)|(3-4)|(5-6)"},
        {pid::Routing, 1.4f, "7: 1-(2-3)|(4-5)-6"},
        // input threshold
        {pid::AudioInThreshold, 0.0f, "-96.0 dB"},
        {pid::AudioInThreshold, 0.5f, "-48.0 dB"},
        {pid::AudioInThreshold, 1.0f, "0.0 dB"},
        // LFO rate: free, then synced by the LFO's own switch
        {pid::lfoRate(1), 0.0f, "0.10 Hz"},
        {pid::lfoRate(1), 0.5f, "5.07 Hz"},
        {pid::lfoRate(1), 1.0f, "20.00 Hz"},
        {pid::lfoRate(1), 0.5f, "5.07 Hz", true},
        {pid::lfoRate(1), 0.0f, "2/1", true, {{pid::lfoSync(1), 1.0f}}},
        {pid::lfoRate(1), 0.5f, "3/16", true, {{pid::lfoSync(1), 1.0f}}},
        {pid::lfoRate(1), 1.0f, "1/64", true, {{pid::lfoSync(1), 1.0f}}},
        {pid::lfoRate(1), 0.5f, "5.07 Hz", true, {{pid::lfoSync(1), 0.5f}}},
        {pid::lfoRate(2), 0.5f, "5.07 Hz", true, {{pid::lfoSync(1), 1.0f}}},
        {pid::lfoRate(2), 0.5f, "3/16", true, {{pid::lfoSync(2), 0.6f}}},
        // LFO type and sync
        {pid::lfoType(1), 0.0f, "Sin"},
        {pid::lfoType(1), 0.0625f, "-Sin"},
        {pid::lfoType(2), 0.125f, "Saw Rising"},
        {pid::lfoType(1), 0.1875f, "Saw Falling"},
        {pid::lfoType(1), 0.25f, "Triangle"},
        {pid::lfoType(1), 0.3125f, "Square"},
        {pid::lfoType(1), 0.375f, "Soft Square"},
        {pid::lfoType(1), 0.4375f, "Random"},
        {pid::lfoType(1), 0.5f, "Sin"},
        {pid::lfoType(1), 1.0f, "Sin"},
        {pid::lfoSync(1), 0.0f, "Hz"},
        {pid::lfoSync(2), 0.5f, "Hz"},
        {pid::lfoSync(1), 1.0f, "Sync"},
        // step and cycle lengths (every index in SpeedTextsByIndex)
        {pid::seqSpeed(1), 0.0f, "4/1"},
        {pid::seqSpeed(2), 0.5f, "1/8"},
        {pid::seqSpeed(4), 1.0f, "0.5/64"},
        {pid::graphicSpeed(0), 0.0f, "64/1"},
        {pid::graphicSpeed(1), 0.5f, "2/1"},
        {pid::graphicSpeed(0), 1.0f, "1/8"},
        // pattern lengths
        {pid::seqLength(1), 0.0f, "4 steps"},
        {pid::seqLength(2), 0.5f, "34 steps"},
        {pid::seqLength(3), 1.0f, "64 steps"},
        {pid::seqLength(4), 0.200000018f, "16 steps"},
        // slot rows
        {pid::fxType(1), 0.0f, "Bypass"},
        {pid::fxType(2), 0.5f, "Ring Modulator"},
        {pid::fxType(6), 1.0f, "Waveshaper"},
        {pid::fxType(3), 0.0625f, "Delay"},
        {pid::fxBypass(1), 0.0f, "On"},
        {pid::fxBypass(6), 0.5f, "On"},
        {pid::fxBypass(3), 1.0f, "Bypassed"},
        {pid::fxVolume(1), 0.0f, "Vol: -200.0 dB"},
        {pid::fxVolume(2), 0.5f, "Vol: 0.0 dB"},
        {pid::fxVolume(6), 1.0f, "Vol: 6.0 dB"},
        {pid::fxPan(1), 0.0f, "Pan: 100 L"},
        {pid::fxPan(4), 0.5f, "Pan: <C>"},
        {pid::fxPan(6), 1.0f, "Pan: 100 R"},
        {pid::fxPan(1), 0.25f, "Pan: 50 L"},
        {pid::fxModAmount(1, 1), 0.0f, "\u00b1-100.0%"},
        {pid::fxModAmount(3, 2), 0.5f, "\u00b10.0%"},
        {pid::fxModAmount(6, 5), 1.0f, "\u00b1100.0%"},
        {pid::fxModAmount(1, 1), 0.25f, "\u00b1-50.0%"},
        {pid::fxModSource(1, 1), 0.0f, "Sequencer 1"},
        {pid::fxModSource(2, 3), 0.5f, "Graphic 1"},
        {pid::fxModSource(6, 5), 1.0f, "Audio In"},
        {pid::fxModSource(1, 1), 0.07f, "Sequencer 2"},
        {pid::fxModSource(1, 1), 0.0625f, "Sequencer 1"},
        {pid::fxModSource(1, 1), 0.75f, "LFO 1"},
        // effect knobs: the slot's type decides; no values means type 0 and the percent text
        {pid::fxKnob(1, 2), 0.0f, "0%"},
        {pid::fxKnob(1, 2), 0.5f, "50%"},
        {pid::fxKnob(6, 5), 1.0f, "100%"},
        {pid::fxKnob(1, 2), 0.5f, "50%", true},
        {pid::fxKnob(2, 2), 0.5f, "0.50 s", true, {{pid::fxType(2), effectTypeValue(2)}}},
        {pid::fxKnob(2, 1), 0.5f, "50%", true, {{pid::fxType(2), effectTypeValue(2)}}},
        {pid::fxKnob(2, 2), 0.5f, "50%", true, {{pid::fxType(1), effectTypeValue(2)}}},
        {pid::fxKnob(1, 4), 1.0f, "Phaser-", true, {{pid::fxType(1), effectTypeValue(8)}}},
        {pid::fxKnob(1, 3), 0.0f, "1", true, {{pid::fxType(1), effectTypeValue(8)}}},
        {pid::fxKnob(3, 1), 0.5f, "50.0%", true, {{pid::fxType(3), effectTypeValue(1)}}},
        {pid::fxKnob(3, 2), 0.5f, "<C>", true, {{pid::fxType(3), effectTypeValue(1)}}},
        {pid::fxKnob(6, 2), 0.95f, "2/1", true, {{pid::fxType(6), effectTypeValue(14)}}},
        {pid::fxKnob(5, 5), 0.5f, "100.0%", true, {{pid::fxType(5), effectTypeValue(30)}}},
        {pid::fxKnob(4, 1), 0.5f, "50%", true, {{pid::fxType(4), 0.99f}}}, // clamps to 30
    };
    return cases;
}

// Each case starts from fresh zeros, so overrides from one case never leak into the next.
TEST(ParamText, EveryRowKind) {
    for (const TextCase& c : textCases()) {
        std::vector<float> values(kParamCount, 0.0f);
        for (const auto& [id, v] : c.values) values[id] = v;
        EXPECT_EQ(paramText(c.withValues ? values.data() : nullptr, c.id, c.v), c.text)
            << "id " << c.id << " at " << c.v;
    }
}

// Ten choices sit at i/9. All four sequencers share one list and both graphics share the other.
// The defaults 2/3 and 2/9 fall exactly on indices 6 and 2.
TEST(ParamText, SpeedTextsByIndex) {
    const char* const sequencer[10] = {"4/1", "2/1",  "1/1",  "1/2",  "1/4",
                                       "1/8", "1/16", "1/32", "1/64", "0.5/64"};
    const char* const graphic[10] = {"64/1", "32/1", "16/1", "8/1", "4/1", "2/1", "1/1", "1/2", "1/4", "1/8"};
    for (int i = 0; i < 10; ++i) {
        const float v = static_cast<float>(i) / 9.0f;
        for (int n = 1; n <= 4; ++n) EXPECT_EQ(paramText(nullptr, pid::seqSpeed(n), v), sequencer[i]) << i;
        for (int e = 0; e < 2; ++e) EXPECT_EQ(paramText(nullptr, pid::graphicSpeed(e), v), graphic[i]) << i;
    }
    EXPECT_EQ(paramText(nullptr, pid::seqSpeed(1), 2.0f / 3.0f), "1/16");     // the default
    EXPECT_EQ(paramText(nullptr, pid::graphicSpeed(0), 2.0f / 9.0f), "16/1"); // the default
}

// With LFO 1 synced, c/16 below 1.0 selects entry c of the 17 lengths, counting from 1/64 at the
// top down to 2/1 at zero.
TEST(ParamText, SyncedLfoRatesByIndex) {
    const char* const texts[17] = {"1/64", "1/32", "1/24", "1/16", "1/12", "3/32", "1/8", "1/6", "3/16",
                                   "1/4",  "1/3",  "3/8",  "1/2",  "2/3",  "3/4",  "1/1", "2/1"};
    std::vector<float> values(kParamCount, 0.0f);
    values[pid::lfoSync(1)] = 1.0f;
    for (int c = 0; c < 17; ++c)
        EXPECT_EQ(paramText(values.data(), pid::lfoRate(1), 1.0f - static_cast<float>(c) / 16.0f), texts[c])
            << c;
}

} // namespace
} // namespace trvl
