/*
 * Checks the combo profiles of effect type kCombo through the SlotRunner harness. A unit impulse
 * is run through a slot, and the FFT magnitude of what comes out, in dB per bin, is the response.
 * Tests compare mean band power or band peaks of that response against each profile's expected
 * character. Profiles must differ in shape yet match in loudness, and stored gains and band values
 * must stay in 0..1. Depth 0 must pass input through, the size knob must move bands up by a factor
 * of up to e, and hostile input must give finite, bounded output.
 */
#include "core/effects/combo_profiles.h"
#include "tests/unit/pitchcombo/slot_harness.h"

#include <gtest/gtest.h>

namespace trvl::test {
namespace {

constexpr int kCombo = 24;
constexpr int kRate = 48000;
constexpr size_t kFft = 65536;

// Sixteen profiles share one knob: profile p sits at p/15, so 0 is the bottom of the knob and 15
// the top.
float profileKnob(int p) { return static_cast<float>(p) / 15.0f; }

// Magnitude response in dB per FFT bin, measured from the impulse response through a slot.
std::vector<double> response(int profile, float size, float depth = 1.0f) {
    // The knob list is depth, size, 0, profile, 0. Depth defaults to 1 so the profile acts in
    // full.
    SlotRunner r(kCombo, kRate, {depth, size, 0.0f, profileKnob(profile), 0.0f});
    std::vector<float> x(kFft, 0.0f);
    x[0] = 1.0f;
    // After this, x holds the slot's impulse response cut to kFft samples, which is what the
    // spectrum measures.
    r.runMono(x);
    std::vector<double> m = spectrum(x.data(), kFft, false);
    for (double& v : m) v = db(v);
    return m;
}

// 48000 / 65536 ≈ 0.732 Hz per bin.
double binHz() { return static_cast<double>(kRate) / kFft; }

// Mean power over [lo, hi] Hz, in dB.
double level(const std::vector<double>& r, double lo, double hi) {
    double s = 0.0;
    int n = 0;
    // The average starts at the bin after lo and stops at the last bin at or below hi. Power,
    // 10^(dB/10), is averaged rather than dB. For 30–50 Hz this is bins 41 to 68, which is 30.03
    // to 49.80 Hz, or 28 bins.
    for (size_t i = static_cast<size_t>(lo / binHz()) + 1; i < r.size() && i * binHz() <= hi; ++i, ++n)
        s += std::pow(10.0, r[i] / 10.0);
    return 10.0 * std::log10(s / n);
}
// Same bin range as level, but returns the loudest bin in dB, or −400 if the range holds no bin.
double highest(const std::vector<double>& r, double lo, double hi) {
    double m = -400.0;
    for (size_t i = static_cast<size_t>(lo / binHz()) + 1; i < r.size() && i * binHz() <= hi; ++i)
        m = std::max(m, r[i]);
    return m;
}

// Peaking bands return to the output gain towards 0 Hz, so the lowest checks of the full-range
// characters look at mean levels from 30 Hz. "A stands at least minDb (at most maxDb) above B": A is the mean
// level of its band, or its highest bin when `peakOfA` is set (for stop bands that must stay down
// everywhere).
struct Trait {
    // d = A − B must lie in [minDb, maxDb]; A and B are each given as a frequency band in Hz.
    double aLo, aHi, bLo, bHi, minDb, maxDb;
    bool peakOfA = false;
};
// A bound this wide switches off that side of the check.
constexpr double kAny = 1e9;

struct Character {
    int profile;
    const char* name;
    std::vector<Trait> traits;
};

const std::vector<Character>& characters() {
    // For example, the closed-back cabinet needs 2500–4000 Hz at least 15 dB above 400–1000 Hz,
    // and 30–50 Hz at least 30 dB below 2500–4000 Hz.
    static const std::vector<Character> c = {
        {0,
         "closed-back guitar cabinet",
         {{2500, 4000, 400, 1000, 15, kAny},
          {30, 50, 2500, 4000, -kAny, -30},
          {8000, 16000, 2500, 4000, -kAny, -25}}},
        {1,
         "small open-back combo",
         {{30, 55, 150, 1000, -kAny, -15},
          {300, 600, 800, 1500, -3, 3},
          {8000, 16000, 150, 1000, -kAny, -20}}},
        {2,
         "2x12 cabinet",
         {{40, 60, 100, 200, -kAny, -10},
          {2500, 3500, 500, 1000, 5, kAny},
          {8000, 16000, 2500, 3500, -kAny, -25}}},
        {3,
         "4x12 closed cabinet",
         {{90, 110, 300, 800, 5, kAny},
          {40, 60, 90, 110, -kAny, -20},
          {8000, 16000, 2500, 4000, -kAny, -30}}},
        {4, "bass cabinet", {{40, 80, 150, 1000, -4, 4}, {6000, 12000, 150, 1000, -kAny, -20}}},
        {5,
         "telephone",
         {{20, 300, 500, 2500, -kAny, -15, true}, {3400, 20000, 500, 2500, -kAny, -15, true}}},
        {6,
         "bright jazz combo",
         {{5000, 7000, 300, 1000, 3, kAny},
          {60, 100, 300, 1000, -3, 3},
          {13000, 18000, 4000, 7000, -kAny, -10}}},
        {7, "tweed-style mid bump", {{700, 1200, 150, 300, 5, kAny}, {700, 1200, 3000, 5000, 8, kAny}}},
        {8,
         "old radio",
         {{20, 80, 250, 2000, -kAny, -20, true},
          {6000, 20000, 250, 2000, -kAny, -20, true},
          {300, 500, 1000, 1500, 3, kAny}}},
        {9,
         "megaphone",
         {{20, 350, 800, 2000, -kAny, -20, true},
          {4200, 20000, 800, 2000, -kAny, -20, true},
          {1300, 1700, 700, 1000, 4, kAny}}},
        {10,
         "walkie-talkie",
         {{20, 380, 700, 2400, -kAny, -20, true}, {3600, 20000, 700, 2400, -kAny, -20, true}}},
        {11,
         "boxy practice amp",
         {{400, 600, 1000, 2000, 4, kAny},
          {30, 100, 300, 2000, -kAny, -15},
          {6000, 12000, 300, 2000, -kAny, -20}}},
        {12,
         "laptop speaker",
         {{20, 200, 600, 6000, -kAny, -25, true},
          {3000, 6000, 600, 2000, -6, 6},
          {14000, 20000, 600, 6000, -kAny, -20}}},
        {13,
         "TV speaker",
         {{30, 80, 300, 5000, -kAny, -20},
          {900, 1100, 2500, 3500, 3, kAny},
          {12000, 20000, 300, 5000, -kAny, -15}}},
        {14, "scooped clean 2x10", {{400, 700, 100, 150, -kAny, -6}, {400, 700, 3500, 5000, -kAny, -6}}},
        {15,
         "bluetooth speaker",
         {{100, 130, 300, 2000, 3, kAny}, {30, 50, 300, 2000, -kAny, -15}, {8000, 11000, 300, 2000, -4, 4}}},
    };
    return c;
}

TEST(ComboSim, EachProfileHasItsCharacter) {
    // The table must hold one character per profile, so adding a profile needs a new entry here.
    ASSERT_EQ(characters().size(), static_cast<size_t>(kComboProfileCount));
    for (const Character& c : characters()) {
        SCOPED_TRACE(c.name);
        // Every character is judged at size 0.
        const std::vector<double> r = response(c.profile, 0.0f);
        for (const Trait& t : c.traits) {
            const double a = t.peakOfA ? highest(r, t.aLo, t.aHi) : level(r, t.aLo, t.aHi);
            const double d = a - level(r, t.bLo, t.bHi);
            EXPECT_GE(d, t.minDb) << t.aLo << "-" << t.aHi << " Hz against " << t.bLo << "-" << t.bHi
                                  << " Hz";
            EXPECT_LE(d, t.maxDb) << t.aLo << "-" << t.aHi << " Hz against " << t.bLo << "-" << t.bHi
                                  << " Hz";
        }
    }
}

TEST(ComboSim, ProfilesAreDistinctAndEquallyLoud) {
    // Each response on a sixth-octave grid over 60 Hz..8 kHz: its pink-noise loudness, and its
    // shape with that level removed.
    std::vector<std::vector<double>> shapes;
    std::vector<double> loudness;
    for (int p = 0; p < kComboProfileCount; ++p) {
        const std::vector<double> r = response(p, 0.0f);
        std::vector<double> s;
        double power = 0.0;
        // Bands step by 2^(1/6) ≈ 1.122, and each spans f/1.06 to f × 1.06, so neighbouring bands
        // roughly meet. Averaging power per band weights each octave equally, as pink noise would.
        for (double f = 60.0; f <= 8000.0; f *= std::pow(2.0, 1.0 / 6.0)) {
            s.push_back(level(r, f / 1.06, f * 1.06));
            power += std::pow(10.0, s.back() / 10.0);
        }
        loudness.push_back(10.0 * std::log10(power / static_cast<double>(s.size())));
        double mean = 0.0;
        for (double v : s) mean += v / static_cast<double>(s.size());
        // Subtracting the mean dB leaves only the shape, so a level difference alone cannot make
        // two profiles count as distinct.
        for (double& v : s) v -= mean;
        shapes.push_back(s);
    }
    for (int p = 0; p < kComboProfileCount; ++p) {
        // Switching types does not jump the level.
        EXPECT_NEAR(loudness[p], loudness[0], 2.0) << p;
        for (int q = 0; q < p; ++q) {
            double d = 0.0;
            for (size_t i = 0; i < shapes[p].size(); ++i) d += std::pow(shapes[p][i] - shapes[q][i], 2.0);
            // Every pair of profiles must differ by more than 2 dB RMS across the bands.
            EXPECT_GT(std::sqrt(d / static_cast<double>(shapes[p].size())), 2.0) << p << " vs " << q;
        }
    }
}

TEST(ComboSim, StoredOutputGainsKeepTheirValues) {
    // EXPECT_FLOAT_EQ allows a few ULPs. Profiles 5, 8, 9, 10 and 12 are the telephone, radio,
    // megaphone, walkie-talkie and laptop characters, and they store a near-zero output gain.
    EXPECT_FLOAT_EQ(kComboProfiles[0].g, 0.0184f);
    EXPECT_FLOAT_EQ(kComboProfiles[2].g, 0.4502f);
    EXPECT_FLOAT_EQ(kComboProfiles[3].g, 0.4488f);
    for (int p : {5, 8, 9, 10, 12}) EXPECT_LT(kComboProfiles[p].g, 0.0001f) << p;
    for (const ComboProfile& p : kComboProfiles) {
        EXPECT_GE(p.g, 0.0f);
        EXPECT_LE(p.g, 1.0f);
        for (const auto& band : p.band) {
            for (float v : band) {
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.0f);
            }
        }
    }
}

TEST(ComboSim, DepthZeroIsTheIdentity) {
    const std::vector<float> x = noise(8192, 0.5);
    for (int p = 0; p < kComboProfileCount; ++p) {
        for (float size : {0.0f, 1.0f}) {
            // Both ends of the size knob are tried at 44.1 kHz, with identical left and right
            // input.
            SlotRunner r(kCombo, 44100, {0.0f, size, 0.0f, profileKnob(p), 0.0f});
            Stereo s(x.size());
            s.left = x;
            s.right = x;
            r.run(s);
            // Every band at 0 dB and an output gain of exactly 1. What remains is float rounding,
            // raised by the high-Q bands below 30 Hz whose poles sit next to the unit circle.
            std::vector<float> diff(x.size());
            for (size_t i = 0; i < x.size(); ++i) diff[i] = s.left[i] - x[i];
            // The left channel must stay within −55 dB of the input, and the right must match the
            // left exactly.
            EXPECT_LT(db(rms(diff) / rms(x)), -55.0) << p;
            EXPECT_EQ(s.left, s.right);
        }
    }
}

TEST(ComboSim, SizeShiftsEveryBandUpByUpToE) {
    // Below the top bands, which size 1 pushes against 20 kHz and the Nyquist frequency.
    const std::vector<double> small = response(3, 0.0f), large = response(3, 1.0f);
    // Each band near f at size 0 must be within 1.5 dB of the band near f·e at size 1. With f from
    // 80 to 1200 Hz in ×1.25 steps, the highest shifted band is about 3.3 kHz.
    for (double f = 80.0; f <= 1200.0; f *= 1.25) {
        const double a = level(small, f / 1.03, f * 1.03),
                     b = level(large, f * std::exp(1.0) / 1.03, f * std::exp(1.0) * 1.03);
        EXPECT_NEAR(a, b, 1.5) << f;
    }
}

TEST(ComboSim, SurvivesHostileInput) {
    for (int rate : {22050, 44100, 96000, 192000}) {
        for (bool stereo : {true, false}) {
            SCOPED_TRACE(rate);
            // Output is only judged from cleanFrom on. It must be finite and peak at no more than
            // 4. The last 4096 samples must keep an RMS above 0.01, so the slot has not gone
            // silent. Only finiteness is checked on the right channel.
            const Torture t = torture(kCombo, rate, stereo, 17u);
            EXPECT_TRUE(allFinite(t.outL, t.cleanFrom));
            EXPECT_LE(peak(t.outL, t.cleanFrom), 4.0f);
            EXPECT_GT(rms(t.outL, t.outL.size() - 4096), 0.01);
            if (stereo) {
                EXPECT_TRUE(allFinite(t.outR, t.cleanFrom));
            }
        }
    }
}

} // namespace
} // namespace trvl::test
