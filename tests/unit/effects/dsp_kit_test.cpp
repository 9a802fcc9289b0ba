// Filter sections, coefficient recipes, history guards and the per-thread random generator.
#include "core/effects/biquad.h"
#include "core/effects/dsp_random.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace trvl {
namespace {

using Coefs = std::array<long double, 5>; // b0, b1, b2, a1, a2 divided by a0

enum class Recipe { BwLow, BwHigh, RbjLow, RbjHigh, BandPass, Notch, Peaking, LowShelf, HighShelf, ResLow };

// Maps each recipe to a readable name for the scoped traces in the coefficient test; "?" is
// returned only for a value outside the listed enumerators.
const char* recipeName(Recipe r) {
    switch (r) {
    case Recipe::BwLow:
        return "Butterworth low-pass";
    case Recipe::BwHigh:
        return "Butterworth high-pass";
    case Recipe::RbjLow:
        return "RBJ low-pass";
    case Recipe::RbjHigh:
        return "RBJ high-pass";
    case Recipe::BandPass:
        return "RBJ band-pass";
    case Recipe::Notch:
        return "RBJ notch";
    case Recipe::Peaking:
        return "RBJ peaking";
    case Recipe::LowShelf:
        return "RBJ low shelf";
    case Recipe::HighShelf:
        return "RBJ high shelf";
    case Recipe::ResLow:
        return "resonant low-pass";
    }
    return "?";
}

// Calls the BiquadSection design method that matches the recipe, so a case table can drive every
// recipe through one loop.
void design(BiquadSection& s, Recipe r) {
    switch (r) {
    case Recipe::BwLow:
        s.butterworthLowPass();
        break;
    case Recipe::BwHigh:
        s.butterworthHighPass();
        break;
    case Recipe::RbjLow:
        s.rbjLowPass();
        break;
    case Recipe::RbjHigh:
        s.rbjHighPass();
        break;
    case Recipe::BandPass:
        s.rbjBandPass();
        break;
    case Recipe::Notch:
        s.rbjNotch();
        break;
    case Recipe::Peaking:
        s.rbjPeaking();
        break;
    case Recipe::LowShelf:
        s.rbjLowShelf();
        break;
    case Recipe::HighShelf:
        s.rbjHighShelf();
        break;
    case Recipe::ResLow:
        s.resonantLowPass();
        break;
    }
}

// Divides all coefficients by a0, so the section's a0 is implicitly 1 and only five values are
// compared.
Coefs normalise(long double b0, long double b1, long double b2, long double a0, long double a1,
                long double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Straight from the cookbook's formulas (alpha from Q, shelves from the slope form
// alpha = sin/2 * sqrt((A + 1/A)(1/S - 1) + 2)); the Butterworth sections are the cookbook
// low- and high-pass at Q = 1/sqrt(2), which the bilinear design equals.
Coefs reference(Recipe r, long double f, long double q, long double gainDb, long double slope,
                long double resonance, int sr) {
    // Builds the expected coefficients in long double so the float section is measured against a
    // more precise answer; w is the normalised angular frequency, for example 2π·1000/44100 ≈
    // 0.1425 rad.
    const long double pi = 3.14159265358979323846264338327950288L;
    const long double w = 2 * pi * f / sr;
    const long double cw = std::cos(w), sw = std::sin(w);
    // A is the amplitude factor 10^(gain/40), so 6 dB gives A ≈ 1.4125; only the peaking and shelf
    // branches use it.
    const long double a = std::pow(10.0L, gainDb / 40);
    // Butterworth sections ignore the q argument and always use Q = 1/√2.
    if (r == Recipe::BwLow || r == Recipe::BwHigh) q = 1 / std::sqrt(2.0L);
    // With Q = 1/√2 this is sin(w)/√2; band-pass, notch and peaking use the case's own q.
    const long double alpha = sw / (2 * q);
    switch (r) {
    case Recipe::BwLow:
    case Recipe::RbjLow:
        return normalise((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
    case Recipe::BwHigh:
    case Recipe::RbjHigh:
        return normalise((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
    case Recipe::BandPass:
        return normalise(alpha, 0, -alpha, 1 + alpha, -2 * cw, 1 - alpha);
    case Recipe::Notch:
        return normalise(1, -2 * cw, 1, 1 + alpha, -2 * cw, 1 - alpha);
    case Recipe::Peaking:
        return normalise(1 + alpha * a, -2 * cw, 1 - alpha * a, 1 + alpha / a, -2 * cw, 1 - alpha / a);
    case Recipe::LowShelf:
    case Recipe::HighShelf: {
        // The slope form of alpha: with slope 1 the (1/S − 1) term is zero, so al = sin(w)/2 · √2,
        // the same as Q = 1/√2.
        const long double al = sw / 2 * std::sqrt((a + 1 / a) * (1 / slope - 1) + 2);
        const long double k = 2 * std::sqrt(a) * al;
        if (r == Recipe::LowShelf)
            return normalise(a * ((a + 1) - (a - 1) * cw + k), 2 * a * ((a - 1) - (a + 1) * cw),
                             a * ((a + 1) - (a - 1) * cw - k), (a + 1) + (a - 1) * cw + k,
                             -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - k);
        return normalise(a * ((a + 1) + (a - 1) * cw + k), -2 * a * ((a - 1) + (a + 1) * cw),
                         a * ((a + 1) + (a - 1) * cw - k), (a + 1) - (a - 1) * cw + k,
                         2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - k);
    }
    case Recipe::ResLow: {
        // Resonance below 0.1 expects the identity section b0 = 1 with every other coefficient
        // zero.
        if (resonance < 0.1L) return {1, 0, 0, 0, 0};
        // Worked case resonance 20, f 1000, rate 44100: g ≈ 2.222, d = g − g/3 ≈ 1.481, fn ≈
        // 0.02268, so rr = exp(−π·0.02268/1.481) ≈ 0.953 and a2 ≈ 0.908.
        const long double g = resonance / 9, fn = f / sr;
        const long double d = g - g / (0.001L * f + 2);
        const long double rr = std::exp(-pi * fn / d);
        const long double a1 = -2 * rr * std::cos(2 * pi * fn), a2 = rr * rr;
        // b0 = 1 + a1 + a2 makes the gain at z = 1 exactly b0/(1 + a1 + a2) = 1, so DC passes
        // unchanged.
        return {1 + a1 + a2, 0, 0, a1, a2};
    }
    }
    // Reached only for a Recipe value outside the switch; all five coefficients are zero.
    return {};
}

// One row of the table: the knob settings fed to the section, then what the frequency field must
// read afterwards and the frequency and slope the reference must be computed with.
struct RecipeCase {
    Recipe recipe;
    float frequency;
    float resonance;
    float q;
    float gainDb;
    float slope;
    int sampleRate;
    // Differs from designFrequency only for the RBJ low-pass, whose field keeps the raw value
    // (30000) while the design uses 0.49 of the rate (0.49 · 48000 = 23520).
    float storedFrequency; // the frequency field after the recipe's clamp
    float designFrequency; // the frequency the coefficients are for
    // Differs from slope only where the low shelf raises a small slope: 0.001 becomes 0.01, while
    // the high shelf keeps 0.005.
    float designSlope;
};

// The table's clamps are derived from the rate: 15999 is 32000/2 − 1, 15680 is 0.49 · 32000, and
// 22049 is one below the integer half of both 44100 and 44101.
TEST(BiquadRecipes, MatchCookbookCoefficientsAndClampFrequencies) {
    const RecipeCase cases[] = {
        // Butterworth: at most 20000, one below a Nyquist it reaches, at least 0.1.
        {Recipe::BwLow, 1000, 0, 1, 0, 1, 44100, 1000, 1000, 1},
        {Recipe::BwLow, 25000, 0, 1, 0, 1, 44100, 20000, 20000, 1},
        {Recipe::BwLow, 18000, 0, 1, 0, 1, 32000, 15999, 15999, 1},
        {Recipe::BwLow, 16000, 0, 1, 0, 1, 32000, 15999, 15999, 1},
        {Recipe::BwLow, 0.01f, 0, 1, 0, 1, 44100, 0.1f, 0.1f, 1},
        {Recipe::BwHigh, 1000, 0, 1, 0, 1, 48000, 1000, 1000, 1},
        {Recipe::BwHigh, 30000, 0, 1, 0, 1, 96000, 20000, 20000, 1},
        {Recipe::BwHigh, 17000, 0, 1, 0, 1, 32000, 15999, 15999, 1},
        {Recipe::BwHigh, 0, 0, 1, 0, 1, 44100, 0.1f, 0.1f, 1},
        // RBJ low-pass: Q = resonance / 8, the field untouched, the design ratio at most 0.49.
        {Recipe::RbjLow, 1000, 5.656854f, 1, 0, 1, 44100, 1000, 1000, 1},
        {Recipe::RbjLow, 30000, 8, 1, 0, 1, 48000, 30000, 23520, 1},
        {Recipe::RbjLow, 200, 40, 1, 0, 1, 44100, 200, 200, 1},
        // RBJ high-pass: 1..20000.
        {Recipe::RbjHigh, 0.5f, 8, 1, 0, 1, 44100, 1, 1, 1},
        {Recipe::RbjHigh, 30000, 4, 1, 0, 1, 48000, 20000, 20000, 1},
        {Recipe::RbjHigh, 2000, 16, 1, 0, 1, 44100, 2000, 2000, 1},
        // Band-pass: at most 20000 and 0.49 of the rate, at least 0.1.
        {Recipe::BandPass, 30000, 0, 2, 0, 1, 48000, 20000, 20000, 1},
        {Recipe::BandPass, 30000, 0, 2, 0, 1, 32000, 15680, 15680, 1},
        {Recipe::BandPass, 0.01f, 0, 2, 0, 1, 44100, 0.1f, 0.1f, 1},
        {Recipe::BandPass, 1000, 0, 0.5f, 0, 1, 44100, 1000, 1000, 1},
        // Notch and peaking: 0.1..20000.
        {Recipe::Notch, 0.01f, 0, 1, 0, 1, 44100, 0.1f, 0.1f, 1},
        {Recipe::Notch, 25000, 0, 1, 0, 1, 96000, 20000, 20000, 1},
        {Recipe::Notch, 1000, 0, 3, 0, 1, 44100, 1000, 1000, 1},
        {Recipe::Peaking, 0.05f, 0, 1, 6, 1, 44100, 0.1f, 0.1f, 1},
        {Recipe::Peaking, 21000, 0, 1, -12, 1, 96000, 20000, 20000, 1},
        {Recipe::Peaking, 1000, 0, 1.4f, 9, 1, 44100, 1000, 1000, 1},
        // Shelves: one below the integer half rate, at least 0.1; only the low shelf raises the slope.
        {Recipe::LowShelf, 1000, 0, 1, 6, 1, 44100, 1000, 1000, 1},
        {Recipe::LowShelf, 30000, 0, 1, -6, 2, 44100, 22049, 22049, 2},
        {Recipe::LowShelf, 22050, 0, 1, -6, 2, 44101, 22049, 22049, 2},
        {Recipe::LowShelf, 0.01f, 0, 1, 3, 1, 44100, 0.1f, 0.1f, 1},
        {Recipe::LowShelf, 500, 0, 1, 1, 0.001f, 44100, 500, 500, 0.01f},
        {Recipe::HighShelf, 1000, 0, 1, 6, 1, 44100, 1000, 1000, 1},
        {Recipe::HighShelf, 30000, 0, 1, 12, 2, 44100, 22049, 22049, 2},
        {Recipe::HighShelf, 0.05f, 0, 1, -3, 1, 48000, 0.1f, 0.1f, 1},
        {Recipe::HighShelf, 500, 0, 1, 1, 0.005f, 44100, 500, 500, 0.005f},
        // Resonant low-pass: 0.1..20000.
        {Recipe::ResLow, 1000, 20, 1, 0, 1, 44100, 1000, 1000, 1},
        {Recipe::ResLow, 25000, 50, 1, 0, 1, 96000, 20000, 20000, 1},
        {Recipe::ResLow, 0.01f, 10, 1, 0, 1, 44100, 0.1f, 0.1f, 1},
    };
    // Every field is set before design() runs, because the recipes read frequency, resonance, Q,
    // gain, slope and rate at design time.
    for (const RecipeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << recipeName(c.recipe) << " f=" << c.frequency
                                          << " sr=" << c.sampleRate << " res=" << c.resonance << " q=" << c.q
                                          << " gain=" << c.gainDb << " slope=" << c.slope);
        BiquadSection s;
        s.setFrequency(c.frequency);
        s.setResonance(c.resonance);
        s.setQ(c.q);
        s.setGainDb(c.gainDb);
        s.setSlope(c.slope);
        s.setSampleRate(c.sampleRate);
        design(s, c.recipe);
        EXPECT_FLOAT_EQ(s.frequency, c.storedFrequency);
        // Only the two RBJ pass recipes derive Q from resonance; for example 5.656854/8 ≈ 0.7071
        // gives the Butterworth Q.
        const bool rbjPass = c.recipe == Recipe::RbjLow || c.recipe == Recipe::RbjHigh;
        if (rbjPass) {
            EXPECT_FLOAT_EQ(s.q, c.resonance / 8.0f);
        }
        // The RBJ pass recipes take Q as resonance / 8, computed in long double; all others take
        // the case's q directly.
        const Coefs want = reference(c.recipe, c.designFrequency, rbjPass ? c.resonance / 8.0L : c.q,
                                     c.gainDb, c.designSlope, c.resonance, c.sampleRate);
        const float got[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        for (int i = 0; i < 5; ++i) {
            const double w = static_cast<double>(want[i]);
            // A relative tolerance of 2e-5 suits float coefficients; the 1e-12 floor lets
            // coefficients whose reference is zero, such as b1 of the band-pass, compare near
            // zero.
            EXPECT_NEAR(got[i], w, 2e-5 * std::fabs(w) + 1e-12) << "coefficient " << i;
        }
    }
}

TEST(BiquadRecipes, ResonantLowPassBelowPointOneIsAPassThrough) {
    BiquadSection s;
    // A non-zero a1 beforehand shows that the pass-through design writes all five coefficients,
    // not just b0.
    s.a1 = 0.3f; // leftovers of an earlier design must go
    s.setResonance(0.05f);
    s.setFrequency(500);
    s.resonantLowPass();
    EXPECT_EQ(s.b0, 1.0f);
    EXPECT_EQ(s.b1, 0.0f);
    EXPECT_EQ(s.b2, 0.0f);
    EXPECT_EQ(s.a1, 0.0f);
    EXPECT_EQ(s.a2, 0.0f);
    std::vector<float> x = {0.5f, -0.25f, 1.0f, 0.125f};
    const std::vector<float> in = x;
    s.processBlock(x.data(), static_cast<int64_t>(x.size()));
    // With the identity coefficients, the block must come back bit-for-bit equal.
    EXPECT_EQ(x, in);
}

// A fixed-seed linear congruential generator: every call restarts at 12345, so a longer signal
// begins with the same samples as a shorter one.
std::vector<float> testSignal(size_t n) {
    std::vector<float> v(n);
    uint32_t s = 12345;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits of the state (0..16777215) divided by 2^24 give [0, 1), mapped to [−1,
        // 1); for example 8388608 maps to exactly 0.
        x = static_cast<float>(s >> 8) / 16777216.0f * 2.0f - 1.0f;
    }
    return v;
}

// Sets the stage count before the design call; the sample rate is left at the section's default.
BiquadSection lowPassAt(float f, int stages) {
    BiquadSection s;
    s.setFrequency(f);
    s.setStages(stages);
    s.butterworthLowPass();
    return s;
}

// 0 and −3 stages leave the signal untouched, 30 behaves like 24, and 24 differing from 23 shows
// the upper clamp is no lower than 24.
TEST(BiquadCascade, StageCountsAreClampedToZeroAndTwentyFour) {
    const std::vector<float> in = testSignal(256);
    auto run = [&](int stages) {
        BiquadSection s = lowPassAt(3000, stages);
        std::vector<float> x = in;
        s.processBlock(x.data(), static_cast<int64_t>(x.size()));
        return x;
    };
    EXPECT_EQ(run(0), in);
    EXPECT_EQ(run(-3), in);
    EXPECT_EQ(run(30), run(24));
    EXPECT_NE(run(24), run(23));
}

// Three cascaded stages must match, bit for bit, three separately designed one-stage sections
// applied one after another.
TEST(BiquadCascade, StagesAreIdenticalSectionsInSeries) {
    const std::vector<float> in = testSignal(300);
    BiquadSection cascade = lowPassAt(1500, 3);
    std::vector<float> viaCascade = in;
    cascade.processBlock(viaCascade.data(), static_cast<int64_t>(viaCascade.size()));

    std::vector<float> viaSeries = in;
    for (int i = 0; i < 3; ++i) {
        BiquadSection one = lowPassAt(1500, 1);
        for (float& x : viaSeries) x = one.processSample(x);
    }
    EXPECT_EQ(viaCascade, viaSeries);
}

TEST(BiquadCascade, SampleBlockAndStereoPathsAgree) {
    const std::vector<float> in = testSignal(200);
    // The generator restarts at the same seed, so these first 200 samples equal the left input.
    const std::vector<float> inRight = testSignal(201);
    BiquadSection bySample = lowPassAt(800, 4);
    BiquadSection byBlock = bySample;
    StereoBiquad stereo;
    stereo.setStages(4);
    stereo.setFrequency(800);
    stereo.butterworthLowPass();

    std::vector<float> a = in, b = in, l = in, r(inRight.begin(), inRight.begin() + 200);
    // Two calls each, so the histories carried between calls are compared too.
    for (int64_t start : {int64_t{0}, int64_t{77}}) {
        // Splits 200 frames into 77 then 123, so the second call depends on history carried over
        // from the first.
        const int64_t n = start == 0 ? 77 : 123;
        for (int64_t i = start; i < start + n; ++i) a[i] = bySample.processSample(a[i]);
        byBlock.processBlock(b.data() + start, n);
        StereoBuffer buf;
        // Each channel view covers n frames starting at the current offset of its own vector.
        buf.left = {n, l.data() + start, 44100, true};
        buf.right = {n, r.data() + start, 44100, true};
        stereo.processStereo(buf);
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, l);

    // The stereo right channel must match a lone mono section given the same input.
    BiquadSection rightAlone = lowPassAt(800, 4);
    std::vector<float> r2(inRight.begin(), inRight.begin() + 200);
    rightAlone.processBlock(r2.data(), 200);
    EXPECT_EQ(r, r2);
}

// Coefficients are designed only on the stereo filter and the stage count is set on left alone;
// processStereo is expected to copy both to the right side even when the right samples are null.
TEST(BiquadCascade, StereoCopiesCoefficientsAndStagesToTheRight) {
    StereoBiquad f;
    f.setFrequency(440);
    f.setQ(2);
    f.rbjBandPass();
    f.left.stages = 3;
    std::vector<float> l = testSignal(32);
    StereoBuffer buf;
    buf.left = {32, l.data(), 44100, true};
    buf.right = {32, nullptr, 44100, true};
    f.processStereo(buf); // right absent: left only, no fault
    EXPECT_EQ(f.right.b0, f.left.b0);
    EXPECT_EQ(f.right.b2, f.left.b2);
    EXPECT_EQ(f.right.a1, f.left.a1);
    EXPECT_EQ(f.right.a2, f.left.a2);
    EXPECT_EQ(f.right.stages, 3);
    // The right history stays zero because no right samples were processed, while the left history
    // has been fed.
    for (float v : f.right.yState) EXPECT_EQ(v, 0.0f);
    EXPECT_NE(f.left.yState[0], 0.0f);
}

TEST(BiquadGuards, FlushDenormalsZeroesTinyValuesInTheActiveStagesOnly) {
    // The threshold is 2^−37 ≈ 7.28e-12; only magnitudes strictly below it are zeroed, so −limit
    // itself survives.
    const float limit = std::ldexp(1.0f, -37);
    const float justBelow = std::nextafter(limit, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BiquadSection s;
    // With two entries per stage, indices 0..3 are active, so the NaN at 4 and the tiny 1e-20 at 5
    // are left as they are.
    s.setStages(2); // four history entries per array are active
    const float values[6] = {justBelow, -limit, 0.5f, -justBelow / 2, nan, 1e-20f};
    for (int i = 0; i < 6; ++i) s.xState[i] = s.yState[i] = values[i];
    s.flushDenormals();
    for (const float* h : {s.xState, s.yState}) {
        EXPECT_EQ(h[0], 0.0f);
        EXPECT_EQ(h[1], -limit);
        EXPECT_EQ(h[2], 0.5f);
        EXPECT_EQ(h[3], 0.0f);
        EXPECT_TRUE(std::isnan(h[4])); // beyond the active stages
        EXPECT_EQ(h[5], 1e-20f);
    }
}

// The coarse flush zeroes magnitudes strictly below 1e-6: 9.9e-7 and −5e-7 go to zero, while 1e-6
// and −2e-6 stay, on both channels.
TEST(BiquadGuards, CoarseFlushZeroesValuesBelowOneMillionth) {
    StereoBiquad f;
    f.setStages(1);
    for (BiquadSection* s : {&f.left, &f.right}) {
        s->xState[0] = 9.9e-7f;
        s->xState[1] = 1e-6f;
        s->yState[0] = -5e-7f;
        s->yState[1] = -2e-6f;
        s->yState[2] = 1e-9f; // stage 2 is not active
    }
    f.flushDenormalsCoarse();
    for (const BiquadSection* s : {&f.left, &f.right}) {
        EXPECT_EQ(s->xState[0], 0.0f);
        EXPECT_EQ(s->xState[1], 1e-6f);
        EXPECT_EQ(s->yState[0], 0.0f);
        EXPECT_EQ(s->yState[1], -2e-6f);
        EXPECT_EQ(s->yState[2], 1e-9f);
    }
}

// A NaN in yState[0] or yState[1] wipes both histories entirely, including xState[5]; a NaN at
// yState[2] triggers nothing.
TEST(BiquadGuards, ResetIfNaNLooksAtTheFirstStageOutputs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int index : {0, 1}) {
        BiquadSection s;
        s.xState[5] = 0.25f;
        s.yState[index] = nan;
        s.resetIfNaN();
        for (float v : s.xState) EXPECT_EQ(v, 0.0f);
        for (float v : s.yState) EXPECT_EQ(v, 0.0f);
    }
    BiquadSection later;
    later.xState[0] = 0.25f;
    later.yState[2] = nan;
    later.resetIfNaN();
    EXPECT_EQ(later.xState[0], 0.25f);
}

TEST(BiquadGuards, ClearStateZeroesBothHistories) {
    // Uses all 24 stages, so the clear has to cover the widest active history range.
    BiquadSection s = lowPassAt(100, 24);
    std::vector<float> x = testSignal(64);
    s.processBlock(x.data(), 64);
    s.clearState();
    for (float v : s.xState) EXPECT_EQ(v, 0.0f);
    for (float v : s.yState) EXPECT_EQ(v, 0.0f);
}

// Collects n successive values from the calling thread's generator.
std::vector<float> firstRandoms(int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(nextRandom());
    return v;
}

TEST(NextRandom, EveryThreadStartsFromTheSameSeed) {
    // States 0xF9008AD6, 0x2B490E2F, 0x6D3582EC follow from 625341585 by state * 134775813 + 1.
    const std::vector<float> expected = {static_cast<float>(4177562326.0 / 4294967296.0),
                                         static_cast<float>(726208047.0 / 4294967296.0),
                                         static_cast<float>(1832223468.0 / 4294967296.0)};

    // Advancing the main thread's generator first shows that new threads do not continue from it.
    nextRandom(); // the test thread's own sequence must not leak into the others
    std::vector<float> first, second;
    // Each thread is joined before the next starts, so both vectors are complete before they are
    // compared.
    std::thread([&] { first = firstRandoms(3); }).join();
    std::thread([&] { second = firstRandoms(3); }).join();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

TEST(NextRandom, StaysBelowOne) {
    // The 32-bit state is scaled by 2^−32, so 0x80000000 gives exactly 0.5.
    EXPECT_EQ(randomUnit(0), 0.0f);
    EXPECT_EQ(randomUnit(0x80000000u), 0.5f);
    EXPECT_LT(randomUnit(0xFFFFFFFFu), 1.0f);
    // 0xFFFFFF80/2^32 = 1 − 2^−25 lies exactly halfway between the largest float below 1 and 1.0,
    // where round-to-nearest-even would give 1.0, yet the result must stay below 1.
    EXPECT_LT(randomUnit(0xFFFFFF80u), 1.0f);
    // 0xFFFFFF7F lies just under that halfway point, so it maps to the largest float below 1.
    EXPECT_EQ(randomUnit(0xFFFFFF7Fu), std::nextafter(1.0f, 0.0f));
    for (float v : firstRandoms(10000)) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
}

} // namespace
} // namespace trvl
