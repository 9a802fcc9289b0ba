// Filters and phaser: measured magnitude responses against the analytic responses of their
// designs, cutoff glide timing, peak and notch placement, phaser feedback limit and sweep,
// crossover modes, robustness.
#include "core/effects/filters.h"
#include "tests/unit/slicers/slot_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace trvl {
namespace {

using test::Signal;
using test::SlotRig;
using cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;

constexpr int kFilterType = 8;
constexpr int kThreeBandType = 9;
constexpr int kTwoShelfType = 10;
constexpr int kCrossoverType = 22;
constexpr int kPhaserType = 23;

// Analytic responses, written from the textbook designs -------------------------------------------

// Transfer function of one design at angular frequency w (radians per sample).
using Response = std::function<cd(double w)>;

// The sections run with single-precision coefficients normalised by a0; at low corner
// frequencies that rounding moves the response by tenths of a dB, so the designs are
// rounded the same way before their response is evaluated.
Response biquad(double b0, double b1, double b2, double a0, double a1, double a2) {
    auto single = [a0](double v) { return double(float(v / a0)); };
    b0 = single(b0), b1 = single(b1), b2 = single(b2), a1 = single(a1), a2 = single(a2), a0 = 1.0;
    return [=](double w) {
        const cd z1 = std::polar(1.0, -w), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
    };
}

Response power(Response r, int n) {
    return [=](double w) { return std::pow(r(w), n); };
}

Response product(Response a, Response b) {
    return [=](double w) { return a(w) * b(w); };
}

Response butterworthLowPass(double f, int sr) {
    const double c = 1.0 / std::tan(kPi * f / sr);
    return biquad(1, 2, 1, 1 + std::sqrt(2.0) * c + c * c, 2 * (1 - c * c), 1 - std::sqrt(2.0) * c + c * c);
}

Response butterworthHighPass(double f, int sr) {
    const double c = std::tan(kPi * f / sr);
    return biquad(1, -2, 1, 1 + std::sqrt(2.0) * c + c * c, 2 * (c * c - 1), 1 - std::sqrt(2.0) * c + c * c);
}

// Audio EQ Cookbook.
enum class Rbj { HighPass, BandPass, Notch, Peak, LowShelf, HighShelf };

Response rbj(Rbj kind, double f, int sr, double q, double gainDb = 0.0, double slope = 1.0) {
    const double w = 2 * kPi * f / sr, cw = std::cos(w), sw = std::sin(w);
    const double alpha = sw / (2 * q);
    const double a = std::pow(10.0, gainDb / 40.0);
    switch (kind) {
    case Rbj::HighPass:
        return biquad((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
    case Rbj::BandPass:
        return biquad(alpha, 0, -alpha, 1 + alpha, -2 * cw, 1 - alpha);
    case Rbj::Notch:
        return biquad(1, -2 * cw, 1, 1 + alpha, -2 * cw, 1 - alpha);
    case Rbj::Peak:
        return biquad(1 + alpha * a, -2 * cw, 1 - alpha * a, 1 + alpha / a, -2 * cw, 1 - alpha / a);
    case Rbj::LowShelf: {
        const double k = sw * std::sqrt((a * a + 1) / slope - (a - 1) * (a - 1));
        return biquad(a * ((a + 1) - (a - 1) * cw + k), 2 * a * ((a - 1) - (a + 1) * cw),
                      a * ((a + 1) - (a - 1) * cw - k), (a + 1) + (a - 1) * cw + k,
                      -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - k);
    }
    case Rbj::HighShelf: {
        const double k = sw * std::sqrt((a * a + 1) / slope - (a - 1) * (a - 1));
        return biquad(a * ((a + 1) + (a - 1) * cw + k), -2 * a * ((a - 1) + (a + 1) * cw),
                      a * ((a + 1) + (a - 1) * cw - k), (a + 1) - (a - 1) * cw + k,
                      2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - k);
    }
    }
    return nullptr;
}

// Two-pole resonant low-pass with unity gain at DC; r is the per-stage resonance width.
Response resonantLowPass(double f, double r, int sr) {
    const double g = r / 9, fn = f / sr, d = g - g / (0.001 * f + 2);
    const double radius = std::exp(-kPi * fn / d);
    const double a1 = -2 * radius * std::cos(2 * kPi * fn), a2 = radius * radius;
    return biquad(1 + a1 + a2, 0, 0, 1, a1, a2);
}

// Dry plus a chain of first-order allpasses (coefficient c) with feedback around the chain.
Response phaser(double c, int stages, double feedback, double mix) {
    return [=](double w) {
        const cd z1 = std::polar(1.0, -w);
        const cd chain = std::pow((z1 - c) / (1.0 - c * z1), stages);
        return (1 - mix) + mix * chain / (1.0 - feedback * z1 * chain);
    };
}

double db(cd h) { return 20 * std::log10(std::max(std::abs(h), 1e-30)); }

// Measurement ------------------------------------------------------------------------------------

// Impulse response through a slot after the knobs' glides have settled on silence. The
// impulse is 1000 high (the filters are linear) so that the histories' flush thresholds
// (1e-6 in the crossover) cut the tail no earlier than a loud sine would.
std::vector<float> impulseResponse(int type, std::array<float, 5> knobs, int rate, size_t length) {
    constexpr float height = 1000.0f;
    SlotRig rig(type, rate, knobs);
    Signal settle(size_t(rate) * 2);
    rig.run(settle);
    Signal s(length);
    s.left[0] = height;
    s.right[0] = height;
    rig.run(s);
    for (size_t i = 0; i < length; ++i) {
        EXPECT_EQ(s.left[i], s.right[i]) << "channels differ at " << i;
        s.left[i] /= height;
    }
    return s.left;
}

// Measured against analytic magnitude over 20 Hz..20 kHz: within 0.1 dB wherever the design
// is above -12 dB (pass bands, corners, peaks). In stop bands the single-precision
// recursion's own rounding moves the response by tenths of a dB (0.07 dB already for a
// 121 Hz Butterworth high-pass at 20 Hz), so the tolerance widens with the depth.
void expectResponse(const std::vector<float>& h, const Response& expected, int rate) {
    for (double f : test::audibleBand(12)) {
        if (f >= 0.49 * rate) break;
        const double want = db(expected(2 * kPi * f / rate));
        const double got = test::responseDb(h, f, rate);
        const double tol = want > -12.0 ? 0.1 : (want > -50.0 ? 0.5 : 2.0);
        if (want > -70.0)
            EXPECT_NEAR(got, want, tol) << "at " << f << " Hz";
        else
            EXPECT_LT(got, -60.0) << "at " << f << " Hz";
    }
}

double cutoffOf(float knob) { return 20.0 * std::exp(7.0 * double(knob)); }

// Multimode filter ---------------------------------------------------------------------------------

struct FilterCase {
    const char* what;
    float cutoffKnob, resonanceKnob;
    int poles, mode;
};

TEST(FilterTest, MagnitudeResponseOfEveryModeMatchesItsDesign) {
    constexpr int rate = 48000;
    const FilterCase cases[] = {
        {"LP, 2 poles", 0.5f, 0.5f, 2, 0},
        {"LP, 8 poles: resonance per stage (r - 7) / 8 + 7", 0.6f, 1.0f, 8, 0},
        {"LP, 1 pole, no resonance", 0.8f, 0.0f, 1, 0},
        {"HP, resonance 7: Q 0.875", 0.4f, 0.0f, 1, 1},
        {"HP, 4 poles, resonant", 0.55f, 0.6f, 4, 1},
        {"BP", 0.5f, 0.3f, 2, 2},
        {"BR", 0.5f, 0.3f, 1, 3},
        {"Peak", 0.45f, 0.4f, 2, 4},
        {"Peak-LP", 0.6f, 0.5f, 2, 5},
        {"LP-Peak", 0.45f, 0.5f, 2, 6},
        {"Notch-LP", 0.6f, 0.5f, 3, 7},
        {"Phaser+", 0.5f, 0.5f, 4, 8},
        {"Phaser-", 0.6f, 0.8f, 8, 9},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        const double h = cutoffOf(c.cutoffKnob);
        const double res = 92.0 * c.resonanceKnob + 7.0;
        const double perStage = (res - 7.0) / c.poles + 7.0;
        const double q = res / 16.0;
        const int n = c.poles;
        Response r;
        switch (c.mode) {
        case 0:
            r = power(resonantLowPass(h, perStage, rate), n);
            break;
        case 1:
            r = power(rbj(Rbj::HighPass, h, rate, perStage / 8.0), n);
            break;
        case 2:
            r = power(rbj(Rbj::BandPass, h, rate, q), n);
            break;
        case 3:
            r = power(rbj(Rbj::Notch, h, rate, q), n);
            break;
        case 4:
            r = power(rbj(Rbj::Peak, h, rate, q, res / 6.0), n);
            break;
        case 5:
        case 6:
            r = product(power(rbj(Rbj::Peak, c.mode == 5 ? h / 2 : 2 * h, rate, 6.0, res / 6.0), n),
                        power(resonantLowPass(h, perStage, rate), n));
            break;
        case 7:
            r = product(power(rbj(Rbj::Notch, h / 2, rate, 2.0), n),
                        power(resonantLowPass(h, perStage, rate), n));
            break;
        default: {
            const double u = 2 * h / rate;
            r = phaser(float((1 - u) / (1 + u)), n, (c.mode == 8 ? res : -res) * 0.01, 0.5);
        }
        }
        const std::array<float, 5> knobs = {c.cutoffKnob, c.resonanceKnob, float(c.poles - 1) / 7.0f,
                                            float(c.mode) / 9.0f, 0.0f};
        expectResponse(impulseResponse(kFilterType, knobs, rate, 65536), r, rate);
    }
}

TEST(FilterTest, CombinedModesPlaceTheirPeakOrNotchAnOctaveFromTheCutoff) {
    // Dividing out mode 0 (the same low-pass) leaves the auxiliary section alone.
    constexpr int rate = 48000;
    const float cutoffKnob = 0.55f;
    const double h = cutoffOf(cutoffKnob);
    const auto lp = impulseResponse(kFilterType, {cutoffKnob, 1.0f, 0.0f, 0.0f, 0.0f}, rate, 32768);
    const struct {
        const char* what;
        int mode;
        double ratio;
        bool peak;
    } cases[] = {{"Peak-LP: peak an octave below", 5, 0.5, true},
                 {"LP-Peak: peak an octave above", 6, 2.0, true},
                 {"Notch-LP: notch an octave below", 7, 0.5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto both =
            impulseResponse(kFilterType, {cutoffKnob, 1.0f, 0.0f, float(c.mode) / 9.0f, 0.0f}, rate, 32768);
        double bestF = 0.0, best = c.peak ? -1e9 : 1e9;
        for (double f = h / 8; f < h * 8 && f < 20000.0; f *= std::exp2(1.0 / 96)) {
            const double aux = test::responseDb(both, f, rate) - test::responseDb(lp, f, rate);
            if (c.peak ? aux > best : aux < best) best = aux, bestF = f;
        }
        EXPECT_NEAR(std::log2(bestF / (h * c.ratio)), 0.0, 1.0 / 48) << "found at " << bestF << " Hz";
        if (c.peak)
            EXPECT_NEAR(best, 99.0 / 6.0, 0.1); // gain resonance / 6 dB
        else
            EXPECT_LT(best, -40.0);
    }
}

TEST(FilterTest, CutoffGlideReachesNinetyFivePercentAfterAbout600SamplesAtAnyBlockSize) {
    for (int rate : {44100, 96000}) {
        for (int block : {1, 7, 64, 100, 128}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, blocks of " << block);
            MultimodeFilter f{};
            f.init(128);
            f.reset(rate);
            const FilterKnobs low{20.0f, 7.0f, 2, 0}, high{21932.63f, 7.0f, 2, 0};
            std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
            StereoBuffer b{{block, l.data(), rate, true}, {block, r.data(), rate, true}};
            for (int i = 0; i < 30000 / block + 1; ++i) f.process(b, low, {});
            const float from = f.cutoffCurrent;
            ASSERT_NEAR(from, 20.0f, 1e-3f);
            int crossed = -1;
            for (int done = block; done <= 4000; done += block) {
                f.process(b, high, {});
                const double fraction = (f.cutoffCurrent - from) / (21932.63 - from);
                // The glide depends on the time elapsed, not on how it was cut into calls.
                const double expected = 1.0 - std::pow(0.995, done * 44100.0 / rate);
                ASSERT_NEAR(fraction, expected, 1e-4) << "after " << done;
                if (crossed < 0 && fraction >= 0.95) crossed = done;
            }
            const int expectedCross = int(std::ceil(597.6 * rate / 44100.0));
            EXPECT_GE(crossed,
                      expectedCross - 1); // the single-precision glide may cross a sample early or late
            EXPECT_LE(crossed, expectedCross + block);
        }
    }
}

// 3-band and 2-shelves filters ---------------------------------------------------------------------

TEST(ThreeBandFilterTest, MagnitudeResponseIsHighPassPeakLowPass) {
    const struct {
        std::array<float, 5> knobs;
        int rate;
    } cases[] = {{{0.3f, 0.8f, 0.5f, 0.4f, 0.7f}, 48000},
                 {{0.6f, 0.1f, 0.7f, 1.0f, 0.9f}, 44100},
                 {{0.0f, 0.5f, 0.2f, 0.0f, 0.5f}, 48000},
                 // At 96 kHz a corner below about 80 Hz strays by more than 0.1 dB in single
                 // precision (0.4 dB at 20 Hz), so this one sits at 90 Hz.
                 {{0.5f, 0.3f, 0.4f, 0.2f, 0.6f}, 96000}};
    for (const auto& c : cases) {
        const auto& k = c.knobs;
        SCOPED_TRACE(::testing::Message()
                     << k[0] << " " << k[1] << " " << k[2] << " " << k[3] << " " << k[4]);
        const double hp = 20 * std::exp(3.0 * k[0]), gain = 36.0 * k[1] - 18;
        const double mid = 20 * std::exp(4.1 * k[2] + 1.5), q = 10 * std::pow(double(k[3]), 3) + 1;
        const double lp = std::min(20 * std::exp(4.1 * k[4] + 3), 20000.0);
        const Response r =
            product(product(butterworthHighPass(hp, c.rate), rbj(Rbj::Peak, mid, c.rate, q, gain)),
                    butterworthLowPass(lp, c.rate));
        expectResponse(impulseResponse(kThreeBandType, k, c.rate, 65536), r, c.rate);
    }
}

TEST(TwoShelfFilterTest, MagnitudeResponseIsHighShelfThenLowShelf) {
    constexpr int rate = 48000;
    const std::array<float, 5> cases[] = {
        {1.0f, 0.5f, 0.5f, 0.0f, 0.0f}, {0.2f, 0.9f, 0.3f, 0.8f, 0.0f}, {0.5f, 0.5f, 0.8f, 1.0f, 0.0f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k[0] << " " << k[1] << " " << k[2] << " " << k[3]);
        const double lowGain = 24.0 * k[0] - 12, lowF = 20 * std::exp(3.0 * k[1]);
        const double highF = 20 * std::exp(4.1 * k[2] + 3), highGain = 24.0 * k[3] - 12;
        const Response r = product(rbj(Rbj::HighShelf, highF, rate, 1, highGain, 2.0),
                                   rbj(Rbj::LowShelf, lowF, rate, 1, lowGain, 2.0));
        expectResponse(impulseResponse(kTwoShelfType, k, rate, 32768), r, rate);
    }
}

// Crossover ----------------------------------------------------------------------------------------

TEST(CrossoverTest, MagnitudeResponseOfEveryMode) {
    constexpr int rate = 48000;
    const float f1Knob = 0.55f, qKnob = 0.4f, f2Knob = 0.8f;
    const double f1 = cutoffOf(f1Knob), f2 = cutoffOf(f2Knob);
    const double q = 9.9 * qKnob * qKnob + 0.1;
    const struct {
        const char* what;
        int mode;
        Response r;
    } cases[] = {
        {"LP Linkwitz-Riley 4", 0, power(butterworthLowPass(f1, rate), 2)},
        {"HP Linkwitz-Riley 4", 1, power(butterworthHighPass(f1, rate), 2)},
        {"BP Linkwitz Riley 4", 2,
         product(power(butterworthHighPass(f1, rate), 2), power(butterworthLowPass(f2, rate), 2))},
        {"BP 2nd order: band-pass at freq 1", 3, rbj(Rbj::BandPass, f1, rate, q)},
        {"BR 2nd order: band-reject at freq 1", 4, rbj(Rbj::Notch, f1, rate, q)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectResponse(
            impulseResponse(kCrossoverType, {f1Knob, qKnob, f2Knob, float(c.mode) / 4.0f, 0.0f}, rate, 32768),
            c.r, rate);
    }
}

TEST(CrossoverTest, SecondOrderModesPassSignalFromAFreshInstance) {
    // Band-pass keeps its band, band-reject everything but its notch: neither is silent.
    const struct {
        int mode;
        double minGain, maxGain;
    } cases[] = {{3, 0.9, 1.1}, {4, 0.0, 0.02}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        constexpr int rate = 44100;
        SlotRig rig(kCrossoverType, rate, {0.5f, 0.3f, 0.5f, float(c.mode) / 4.0f, 0.0f});
        // A sine at freq 1 (662 Hz) after the fresh instance's glide up from 0 Hz.
        const double f1 = cutoffOf(0.5f);
        Signal s = test::stereo(test::sine(size_t(rate), f1, rate), test::sine(size_t(rate), f1, rate));
        rig.run(s);
        const double gain = test::rms(s.left.data() + rate / 2, size_t(rate / 2)) / std::sqrt(0.5);
        EXPECT_GE(gain, c.minGain);
        EXPECT_LE(gain, c.maxGain);
        // Off the notch the band-reject passes.
        if (c.mode == 4) {
            Signal t =
                test::stereo(test::sine(size_t(rate), 5000.0, rate), test::sine(size_t(rate), 5000.0, rate));
            rig.run(t);
            EXPECT_GT(test::rms(t.left.data() + rate / 2, size_t(rate / 2)) / std::sqrt(0.5), 0.95);
        }
    }
}

TEST(CrossoverTest, BandPassWithSecondFrequencyBelowTheFirstIsVeryQuiet) {
    constexpr int rate = 48000;
    SlotRig rig(kCrossoverType, rate, {0.8f, 0.3f, 0.6f, 0.5f, 0.0f}); // 5.4 kHz high-pass, 1.3 kHz low-pass
    const size_t n = size_t(rate) * 2;
    Signal s = test::stereo(test::noise(n, 1, 0.5f), test::noise(n, 2, 0.5f));
    const double in = test::rms(s.left.data() + n / 2, n / 2);
    rig.run(s);
    const double out = test::rms(s.left.data() + n / 2, n / 2);
    EXPECT_LT(20 * std::log10(out / in), -40.0);
}

// Phaser -------------------------------------------------------------------------------------------

TEST(PhaserTest, StandingSweepWithSixteenStagesRunsAtFeedbackPointNineSix) {
    // Rate 0 from a fresh instance: the allpass corner stands at 2200 + 1800 cos 0 = 4000 Hz.
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const double u = 4000.0 / (rate / 2.0);
        const auto h = impulseResponse(kPhaserType, {0.7f, 1.0f, 0.0f, 1.0f, 0.0f}, rate, 65536);
        expectResponse(h, phaser(float((1 - u) / (1 + u)), 16, 0.96, 0.7), rate);
        // Negative feedback is not limited: -0.99 stays.
        const auto g = impulseResponse(kPhaserType, {0.5f, 0.2f, 0.0f, 0.0f, 0.0f}, rate, 65536);
        expectResponse(g, phaser(float((1 - u) / (1 + u)), 4, -0.99, 0.5), rate);
    }
}

TEST(PhaserTest, SweepRepeatsAtTheRateKnobsFrequency) {
    // Rate knob 100/256: 100 hundredths of a hertz. A 1 kHz tone through a 4-stage phaser
    // without feedback comes out with an envelope that repeats once per sweep.
    constexpr int rate = 48000;
    SlotRig rig(kPhaserType, rate, {0.5f, 0.2f, 100.0f / 256.0f, 0.5f, 0.0f});
    const size_t n = size_t(rate) * 4;
    Signal s = test::stereo(test::sine(n, 1000.0, rate), test::sine(n, 1000.0, rate));
    rig.run(s);
    constexpr size_t window = 480; // envelope at 100 Hz
    std::vector<double> env;
    for (size_t i = 0; i + window <= n; i += window) env.push_back(test::rms(s.left.data() + i, window));
    double mean = 0;
    for (double e : env) mean += e / double(env.size());
    size_t bestLag = 0;
    double best = -1e9;
    for (size_t lag = 30; lag <= 150; ++lag) {
        double acc = 0;
        for (size_t i = 0; i + lag < env.size(); ++i) acc += (env[i] - mean) * (env[i + lag] - mean);
        acc /= double(env.size() - lag);
        if (acc > best) best = acc, bestLag = lag;
    }
    EXPECT_EQ(bestLag, 100u); // one second
}

// Robustness ---------------------------------------------------------------------------------------

TEST(FiltersTest, CornersAtTheTopOfTheirRangeRingOutAtEveryRate) {
    // Corners asked at or beyond Nyquist (low rates, or 24 kHz shelves at 48 kHz) must not
    // leave poles on or outside the unit circle: after the input stops, the output dies away.
    const struct {
        const char* what;
        int type;
        std::array<float, 5> knobs;
    } cases[] = {
        {"Filter HP", kFilterType, {1.0f, 1.0f, 0.0f, 1.0f / 9, 0.0f}},
        {"Filter BR", kFilterType, {1.0f, 0.5f, 0.0f, 3.0f / 9, 0.0f}},
        {"Filter Peak", kFilterType, {1.0f, 1.0f, 1.0f / 7, 4.0f / 9, 0.0f}},
        {"Filter LP-Peak", kFilterType, {0.9f, 1.0f, 0.0f, 6.0f / 9, 0.0f}},
        {"3-band, low-pass open", kThreeBandType, {0.5f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"2-shelves, high shelf +12 dB", kTwoShelfType, {0.5f, 1.0f, 1.0f, 1.0f, 0.0f}},
        {"2-shelves, high shelf -12 dB", kTwoShelfType, {0.0f, 1.0f, 1.0f, 0.0f, 0.0f}},
        {"Crossover LP", kCrossoverType, {1.0f, 0.5f, 1.0f, 0.0f, 0.0f}},
        {"Crossover HP", kCrossoverType, {1.0f, 0.5f, 1.0f, 0.25f, 0.0f}},
        {"Crossover BP LR4", kCrossoverType, {0.9f, 0.5f, 1.0f, 0.5f, 0.0f}},
        {"Crossover BR", kCrossoverType, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f}},
    };
    for (int rate : {22050, 32000, 44100, 48000}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << " at " << rate << " Hz");
            SlotRig rig(c.type, rate, c.knobs);
            Signal s =
                test::stereo(test::noise(size_t(rate) / 2, 5, 0.5f), test::noise(size_t(rate) / 2, 6, 0.5f));
            s.left.resize(size_t(rate) * 2, 0.0f);
            s.right.resize(size_t(rate) * 2, 0.0f);
            rig.run(s);
            EXPECT_TRUE(test::allFinite(s.left, 1e4f));
            EXPECT_LT(test::rms(s.left.data() + rate * 3 / 2, size_t(rate / 2)), 1e-6);
            EXPECT_LT(test::rms(s.right.data() + rate * 3 / 2, size_t(rate / 2)), 1e-6);
        }
    }
}

TEST(FiltersTest, SurviveHostileInputKnobJumpsAndRates) {
    // The Peak mode cascades up to eight +16.5 dB stages by design, hence the wide bound.
    test::checkRobustness(kFilterType, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1e8f);
    test::checkRobustness(kThreeBandType, {0.0f, 0.5f, 0.5f, 0.0f, 1.0f}, 1e3f);
    test::checkRobustness(kTwoShelfType, {0.5f, 0.5f, 0.5f, 0.5f, 0.0f}, 1e3f);
    test::checkRobustness(kCrossoverType, {1.0f, 0.5f, 1.0f, 0.0f, 0.0f}, 1e3f);
    test::checkRobustness(kPhaserType, {0.5f, 0.3f, 0.3f, 0.5f, 0.0f}, 1e3f);
}

} // namespace
} // namespace trvl
