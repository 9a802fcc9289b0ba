// Knob display texts, the note-length and pan texts, the type table and the knob mapping edges.
#include "core/effects/effect_types.h"
#include "core/effects/knob_mapping.h"
#include "core/effects/knob_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>

namespace trvl {
namespace {

// One row of expected texts for one knob of one effect type, at knob values 0, 0.5 and 1.
struct TextRow {
    int type;
    // Zero-based here, while the trace messages and knob names print it one-based.
    int knob; // 0-based
    const char* atZero;
    const char* atHalf;
    const char* atOne;
};

// Every knob with a text of its own, worked out by hand from the formulas; all other knobs of
// all 31 types must give the empty (generic) text.
const TextRow kTexts[] = {
    {1, 0, "0.0%", "50.0%", "100.0%"},
    {1, 1, "100 L", "<C>", "100 R"},
    {2, 1, "0.00 s", "0.50 s", "1.00 s"},
    {3, 1, "1/64", "3/16", "2"},
    {4, 2, "0.00 Hz", "0.75 Hz", "2.75 Hz"},
    {4, 3, "-100%", "0%", "100%"},
    {7, 1, "0: Valve", "10: ValveHalf", "19: RealValve"},
    {7, 3, "60.0 Hz", "160.0 Hz", "260.0 Hz"},
    {7, 4, "700.0 Hz", "4028.2 Hz", "23180.8 Hz"},
    {8, 0, "20.0 Hz", "662.3 Hz", "21932.7 Hz"},
    {8, 2, "1", "5", "8"},
    {8, 3, "LP", "Peak-LP", "Phaser-"},
    {9, 0, "20.0 Hz", "89.6 Hz", "401.7 Hz"},
    {9, 1, "-18.0 dB", "0.0 dB", "18.0 dB"},
    {9, 2, "89.6 Hz", "696.3 Hz", "5408.5 Hz"},
    {9, 3, "1.0", "2.2", "11.0"}, // 2.25 rounds to even
    {9, 4, "401.7 Hz", "3120.4 Hz", "24239.3 Hz"},
    {10, 0, "-12.0 dB", "0.0 dB", "12.0 dB"},
    {10, 1, "20.0 Hz", "89.6 Hz", "401.7 Hz"},
    {10, 2, "401.7 Hz", "3120.4 Hz", "24239.3 Hz"},
    {10, 3, "-12.0 dB", "0.0 dB", "12.0 dB"},
    {11, 0, "-17.4 dB", "0.0 dB", "17.4 dB"},
    {11, 1, "-17.4 dB", "0.0 dB", "17.4 dB"},
    {12, 1, "-24.00 st", "0.00 st", "24.00 st"},
    {12, 2, "5.0 Hz", "17.5 Hz", "30.0 Hz"},
    {13, 0, "0.0 %", "100.0 %", "200.0 %"},
    {13, 1, "20.0 Hz", "662.3 Hz", "21932.7 Hz"},
    {13, 4, "700.0 Hz", "4028.2 Hz", "23180.8 Hz"},
    {14, 1, "1/16", "1/2", "2/1"},
    {14, 2, "5.0 Hz", "22.4 Hz", "100.4 Hz"},
    {15, 1, "1/16", "1/2", "2/1"},
    {16, 1, "20.0 Hz", "662.3 Hz", "21932.7 Hz"},
    {17, 1, "20.0 Hz", "662.3 Hz", "21932.7 Hz"},
    {21, 1, "-60.0 dB", "-30.0 dB", "0.0 dB"},
    {21, 2, "0.0 ms", "250.0 ms", "1000.0 ms"},
    {21, 3, "0.0 ms", "250.0 ms", "1000.0 ms"},
    {22, 0, "20.0 Hz", "662.3 Hz", "21932.7 Hz"},
    {22, 2, "20.0 Hz (BP / BR only)", "662.3 Hz (BP / BR only)", "21932.7 Hz (BP / BR only)"},
    {22, 3, "LP Linkwitz-Riley 4", "BP Linkwitz Riley 4", "BR 2nd order"},
    {23, 1, "1", "9", "16"},
    {24, 3, "1", "9", "16"},
    {25, 1, "1/32", "1/8", "1/2"},
    {26, 1, "0.00 ms", "10.00 ms", "20.00 ms"},
    {27, 1, "-36.0 semitones", "0.0 semitones", "36.0 semitones"},
    {27, 4, "Chorus", "Augmented", "Augmented"},
    {28, 1, "100 L", "<C>", "100 R"},
    {28, 2, "20.0 Hz", "662.3 Hz", "21932.7 Hz"},
    {28, 3, "Sine", "Saw", "Off"},
    {29, 0, "-40.0 dB", "-20.0 dB", "0.0 dB"},
    {29, 1, "1.0:1", "10.8:1", "40.0:1"}, // 10.75 rounds to even
    {29, 2, "0.0 ms", "75.0 ms", "300.0 ms"},
    {29, 3, "0.0 ms", "750.0 ms", "3000.0 ms"},
    {29, 4, "+0.0 dB", "+10.0 dB", "+20.0 dB"},
    {30, 1, "Linear", "Step", "Cos"},
    {30, 4, "0.0%", "100.0%", "200.0%"},
};

// Walks every type and all five knobs, so a knob that starts giving text without a row in kTexts
// fails, as does a listed knob that goes generic.
TEST(KnobText, EveryTypeAndKnobAtZeroHalfAndOne) {
    std::map<std::pair<int, int>, const TextRow*> rows;
    // Keyed by (type, knob); a second row with the same pair would replace the first.
    for (const TextRow& r : kTexts) rows[{r.type, r.knob}] = &r;
    for (int type = 0; type < kEffectTypeCount; ++type) {
        for (int knob = 0; knob < 5; ++knob) {
            // Prints knob + 1, so a failure for table knob 1 reads "knob 2".
            SCOPED_TRACE(::testing::Message() << effectTypeName(type) << " knob " << knob + 1);
            const auto it = rows.find({type, knob});
            // A pair with no row must give "" at all three positions.
            const TextRow* r = it == rows.end() ? nullptr : it->second;
            EXPECT_EQ(knobText(type, knob, 0.0f), r ? r->atZero : "");
            EXPECT_EQ(knobText(type, knob, 0.5f), r ? r->atHalf : "");
            EXPECT_EQ(knobText(type, knob, 1.0f), r ? r->atOne : "");
        }
    }
}

// Out-of-range values behave like the nearest end: 1.7 gives the atOne text of row (8, 0), -3 its
// atZero text, and NaN gives the atZero text of row (12, 1).
TEST(KnobText, ValuesAreClampedAndOddRequestsAreGeneric) {
    EXPECT_EQ(knobText(8, 0, 1.7f), "21932.7 Hz");
    EXPECT_EQ(knobText(8, 0, -3.0f), "20.0 Hz");
    EXPECT_EQ(knobText(12, 1, std::numeric_limits<float>::quiet_NaN()), "-24.00 st");
    // One past the last type, a negative type and knob 5 (knobs run 0 to 4) all fall back to the
    // generic empty text.
    EXPECT_EQ(knobText(31, 0, 0.5f), "");
    EXPECT_EQ(knobText(-1, 0, 0.5f), "");
    EXPECT_EQ(knobText(8, 5, 0.5f), "");
}

// Values near the step boundaries of the knobs that pick from a list: both 0.97 and 0.975 already
// reach the top entry of (7, 1), while 0.92 is still one below.
TEST(KnobText, EdgesOfTheChoiceKnobs) {
    EXPECT_EQ(knobText(7, 1, 0.975f), "19: RealValve");
    EXPECT_EQ(knobText(7, 1, 0.97f), "19: RealValve");
    EXPECT_EQ(knobText(7, 1, 0.92f), "18: Hysteresys");
    // 0.359375 already gives the same entry as 1.0, while 0.35 does not; mapMultiComb below
    // reaches its top preset at the same value.
    EXPECT_EQ(knobText(27, 4, 0.359375f), "Augmented");
    EXPECT_EQ(knobText(27, 4, 0.35f), "Wholetone");
    EXPECT_EQ(knobText(14, 1, 0.95f), "2/1");
    EXPECT_EQ(knobText(14, 1, 0.3f), "1/4");
    EXPECT_EQ(knobText(3, 1, 1.0f / 32.0f), "1/32"); // 16x + 0.5 = 1 exactly: halves round up
    // A linear -100% to 100% range: 0.75 * 200 - 100 = 50.
    EXPECT_EQ(knobText(4, 3, 0.75f), "50%");
    EXPECT_EQ(knobText(30, 1, 0.0625f), "Linear"); // 8x = 0.5 rounds to even
    EXPECT_EQ(knobText(30, 1, 0.1875f), "Soft");   // 8x = 1.5 rounds to even
}

// One beat is a quarter note: 4 beats read "1/1", 8 read "2/1", a third of a beat reads "1/12",
// and 3/32 beats, which is 1.5/64 of a whole note, keep the fraction in the numerator.
TEST(KnobText, BeatsToNoteText) {
    const std::pair<double, const char*> cases[] = {
        {0.25, "1/16"},      {1.0, "1/4"},       {4.0, "1/1"}, {8.0, "2/1"},  {1.0 / 3.0, "1/12"},
        {0.75, "3/16"},      {0.125, "1/32"},    {0.5, "1/8"}, {2.0, "1/2"},  {3.0 / 32.0, "1.5/64"},
        {1.0 / 6.0, "1/24"}, {2.0 / 3.0, "1/6"}, {3.0, "3/4"}, {16.0, "4/1"}, {6.0, "3/2"},
    };
    // Streams the beats value so a failing case names its input.
    for (const auto& [beats, text] : cases) EXPECT_EQ(beatsToNoteText(beats), text) << beats << " beats";
}

// Only an exact 0 gives the centre text; any other value takes its side from the sign and a
// magnitude of 100 times its size, rounded, so -0.35 reads "35 L".
TEST(KnobText, PanText) {
    EXPECT_EQ(panText(0.0f), "<C>");
    EXPECT_EQ(panText(-1.0f), "100 L");
    EXPECT_EQ(panText(1.0f), "100 R");
    EXPECT_EQ(panText(0.35f), "35 R");
    EXPECT_EQ(panText(-0.35f), "35 L");
    EXPECT_EQ(panText(0.004f), "0 R");   // not centre, rounds to 0
    EXPECT_EQ(panText(-0.125f), "12 L"); // 12.5 rounds to even
}

// Types outside 0 to 30 read "?", and knob names read "n/a" both for out-of-range indices and for
// a knob a type leaves unused, as with (18, 3).
TEST(EffectTypes, NamesKnobNamesAndMasks) {
    EXPECT_STREQ(effectTypeName(0), "Bypass");
    EXPECT_STREQ(effectTypeName(13), "Sample & Hold");
    EXPECT_STREQ(effectTypeName(30), "Waveshaper");
    EXPECT_STREQ(effectTypeName(31), "?");
    EXPECT_STREQ(effectTypeName(-1), "?");
    EXPECT_STREQ(effectKnobName(7, 1), "DriveType");
    EXPECT_STREQ(effectKnobName(18, 3), "n/a");
    EXPECT_STREQ(effectKnobName(28, 4), "Smooth");
    EXPECT_STREQ(effectKnobName(31, 0), "n/a");
    EXPECT_STREQ(effectKnobName(1, 5), "n/a");
    EXPECT_STREQ(effectKnobName(1, -1), "n/a");
    const uint8_t masks[kEffectTypeCount] = {0, 7,  15, 13, 31, 15, 31, 29, 3, 31, 15, 7,  7, 23, 1, 1,
                                             3, 15, 1,  15, 15, 15, 7,  13, 3, 1,  15, 15, 7, 31, 29};
    for (int t = 0; t < kEffectTypeCount; ++t) EXPECT_EQ(smoothingMask(t), masks[t]) << t;
    // Out-of-range types get an empty mask in both directions.
    EXPECT_EQ(smoothingMask(31), 0);
    EXPECT_EQ(smoothingMask(-1), 0);
}

// Roundings and the edges the mapping promises; the formulas themselves are checked through the texts.
TEST(KnobMapping, RoundingsAndRanges) {
    // A rate of 44101 keeps sample counts from coming out round, so truncation and rounding differ
    // visibly: 0.01 s is 441.01 samples.
    const MapContext c{.sampleRate = 44101, .samplesPerWholeNote = 88200};
    // Every call rewrites the same static array and returns a pointer to it, so each result must
    // be used before the next knobs call, as every check here does within one expression.
    auto knobs = [](int index, float x) {
        static float v[5];
        for (float& k : v) k = 0.0f;
        v[index] = x;
        return v;
    };
    EXPECT_EQ(mapDelay(knobs(1, 0.5f), c).delaySamples, 22050); // 22050.5 rounds to even
    // Two whole notes, 2 * 88200, matching the "2" text at the top of (3, 1).
    EXPECT_EQ(mapSyncDelay(knobs(1, 1.0f), c).delaySamples, 176400);
    EXPECT_EQ(mapSyncDelay(knobs(1, 0.6f), c).delaySamples, 29400); // index 10: 1/3 of 88200
    // 88200 / 64 = 1378.125, the "1/64" at the bottom of (3, 1).
    EXPECT_EQ(mapSyncDelay(knobs(1, 0.0f), c).delaySamples, 1378);  // 1378.125
    // One to eight poles across the range, as the (8, 2) texts show.
    EXPECT_EQ(mapFilter(knobs(2, 0.0f), c).poles, 1);
    EXPECT_EQ(mapFilter(knobs(2, 1.0f), c).poles, 8);
    EXPECT_EQ(mapFilter(knobs(3, 1.0f), c).mode, 9);
    EXPECT_EQ(mapMultiComb(knobs(4, 0.359375f), c).preset, 12);
    // Past 0.359375 the preset stays at its top value.
    EXPECT_EQ(mapMultiComb(knobs(4, 1.0f), c).preset, 12);
    EXPECT_EQ(mapPhaser(knobs(2, 0.5f / 256.0f), c).rate, 0); // 0.5 rounds to even
    EXPECT_EQ(mapPhaser(knobs(1, 1.0f), c).stages, 16);
    EXPECT_EQ(mapCombo(knobs(3, 1.0f), c).profile, 15);
    EXPECT_EQ(mapCrossover(knobs(3, 0.375f), c).mode, 2);     // 2.0: exact
    EXPECT_EQ(mapGenerator(knobs(3, 0.125f), c).waveform, 1); // 0.5 + 0.5: halves round up
    // Waveshaper is type 30: 0.0625 maps to type 0, the same "Linear" that knob text gives at this
    // value.
    EXPECT_EQ(mapWaveshaper(knobs(1, 0.0625f), c).type, 0);
    EXPECT_FLOAT_EQ(mapRetrigger(knobs(1, 0.95f), c).length, 8.0f);
    EXPECT_FLOAT_EQ(mapReverser(knobs(1, 0.0f), c).length, 0.25f);
    EXPECT_DOUBLE_EQ(mapReorder(knobs(1, 1.0f), c).length, 2.0);
    EXPECT_FLOAT_EQ(mapSampleHold(knobs(0, 0.5f), c).wet, 0.5f);
    // A ratio of 0.25 is two octaves down and 4.0 two octaves up.
    EXPECT_FLOAT_EQ(mapPitch(knobs(1, 0.0f), c).ratio, 0.25f);
    EXPECT_FLOAT_EQ(mapPitch(knobs(1, 1.0f), c).ratio, 4.0f);
    EXPECT_FLOAT_EQ(mapCompressor(knobs(4, 1.0f), c).gain, 10.079369f);
    // At the top of the knob the feedback stops at 0.99, below 1.
    EXPECT_FLOAT_EQ(mapReverb(knobs(1, 1.0f), c).feedback, 0.99f);
    // The tone knob changes filter kind: at 0.5 it is a 20 Hz highpass, at 0 a lowpass at 22000 /
    // e^3.
    EXPECT_FLOAT_EQ(mapReverb(knobs(3, 0.5f), c).toneFreq, 20.0f);
    EXPECT_TRUE(mapReverb(knobs(3, 0.5f), c).toneHighpass);
    EXPECT_FLOAT_EQ(mapReverb(knobs(3, 0.0f), c).toneFreq, 22000.0f / std::exp(3.0f));
    EXPECT_FALSE(mapReverb(knobs(3, 0.0f), c).toneHighpass);
    EXPECT_FLOAT_EQ(mapComb(knobs(1, 0.5f), c).delaySamples, 441.01f); // not rounded
    EXPECT_FLOAT_EQ(mapFlanger(knobs(1, 0.0f), c).stereoPhase, 0.0f);
    // 4.4101 and 89.08402 both land on whole samples below them.
    EXPECT_EQ(mapFlanger(knobs(1, 0.0f), c).depthA, 4);  // 4.4101
    EXPECT_EQ(mapFlanger(knobs(1, 1.0f), c).depthB, 89); // 89.08402
    EXPECT_FLOAT_EQ(mapScratcher(knobs(3, 0.0f), c).drift, -2.0f);
}

// The drive type must agree with the text: 0.925 gives 19, as the text already does from 0.97 down
// to just above 0.92.
TEST(KnobMapping, ValveTopPositionRunsTheCurveItsTextNames) {
    const MapContext c;
    float v[5] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(mapValve(v, c).driveType, 19);
    v[1] = 0.975f;
    EXPECT_EQ(mapValve(v, c).driveType, 19);
    v[1] = 0.925f;
    EXPECT_EQ(mapValve(v, c).driveType, 19); // 18.5 + 0.5
    v[1] = 0.5f;
    // 0.5 gives entry 10, the "10: ValveHalf" of the text table.
    EXPECT_EQ(mapValve(v, c).driveType, 10);
}

} // namespace
} // namespace trvl
