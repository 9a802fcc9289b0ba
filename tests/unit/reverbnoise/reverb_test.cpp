#include "core/effects/reverb_noise_generator.h"
#include "tests/unit/pitchcombo/slot_harness.h"

#include <gtest/gtest.h>

namespace trvl::test {
namespace {

constexpr int kReverb = 20;

// Wet-only impulse response of the left (and right) output.
Stereo impulseResponse(int rate, float length, float size, float tone, size_t frames) {
    SlotRunner r(kReverb, rate, {1.0f, length, size, tone, 0.0f});
    Stereo s(frames);
    s.left[0] = 1.0f;
    s.right[0] = 1.0f;
    r.run(s);
    return s;
}

size_t firstNonZero(const std::vector<float>& x) {
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f) return i;
    return x.size();
}

TEST(Reverb, DryWetEnds) {
    const std::vector<float> x = noise(20000, 0.5);
    // Knob 1 at 0: wet 0, dry 1, the input passes unchanged.
    {
        SlotRunner r(kReverb, 48000, {0.0f, 0.8f, 0.5f, 0.5f, 0.0f});
        Stereo s(x.size());
        s.left = x;
        s.right = x;
        r.run(s);
        EXPECT_EQ(s.left, x);
        EXPECT_EQ(s.right, x);
    }
    // Knob 1 at 1: dry 0, only the reverb, which starts with the shortest comb.
    {
        const Stereo s = impulseResponse(48000, 0.5f, 0.5f, 0.5f, 4096);
        EXPECT_EQ(firstNonZero(s.left), 364u);
        EXPECT_EQ(firstNonZero(s.right), 364u + 27u);
    }
}

struct SizeCase {
    float knob;
    int32_t shortestAllpass, longestComb, shortestComb;
};

TEST(Reverb, SizeScalesEveryLength) {
    // Size 0 halves the base lengths, size 1 doubles them (nearest, ties to even).
    for (const SizeCase c :
         {SizeCase{0.0f, 18, 628, 182}, SizeCase{0.5f, 36, 1256, 364}, SizeCase{1.0f, 72, 2512, 728}}) {
        SCOPED_TRACE(c.knob);
        Reverb rv;
        rv.init(128);
        rv.reset(48000);
        const float v[5] = {1.0f, 0.5f, c.knob, 0.5f, 0.0f};
        float l[16] = {}, r[16] = {};
        rv.process({{16, l, 48000, true}, {16, r, 48000, true}}, mapReverb(v, MapContext{}), SlotTiming{});
        EXPECT_EQ(rv.allpassLength[3], c.shortestAllpass);
        EXPECT_EQ(rv.combLength[8], c.longestComb);
        EXPECT_EQ(rv.combLength[9], c.shortestComb);
        // The first echo comes from the shortest comb.
        EXPECT_EQ(firstNonZero(impulseResponse(44100, 0.5f, c.knob, 0.5f, 2048).left),
                  static_cast<size_t>(c.shortestComb));
    }
}

TEST(Reverb, ToneAtHalfIsAHighPassAt20Hz) {
    Reverb rv;
    rv.init(128);
    rv.reset(48000);
    const float v[5] = {1.0f, 0.5f, 0.5f, 0.5f, 0.0f};
    float l[16] = {};
    rv.process({{16, l, 48000, true}, {0, nullptr, 48000, true}}, mapReverb(v, MapContext{}), SlotTiming{});
    EXPECT_FLOAT_EQ(rv.tone.left.frequency, 20.0f);
    // Butterworth high-pass: unity at Nyquist, nothing at DC; the combs copy it.
    const BiquadSection& d = rv.combDamping[5].right;
    EXPECT_NEAR((d.b0 - d.b1 + d.b2) / (1.0f - d.a1 + d.a2), 1.0f, 1e-5f);
    EXPECT_NEAR(d.b0 + d.b1 + d.b2, 0.0f, 1e-6f);
    // So the tail keeps its top, unlike a darker tone setting.
    auto topShare = [](float tone) {
        const Stereo s = impulseResponse(48000, 0.6f, 0.5f, tone, 65536);
        const std::vector<double> m = spectrum(s.left.data() + 16384, 32768, true);
        double low = 0.0, high = 0.0;
        for (size_t i = 1; i < m.size(); ++i) (i * 48000.0 / 32768.0 < 4000.0 ? low : high) += m[i] * m[i];
        return high / low;
    };
    EXPECT_GT(topShare(0.5f), 10.0 * topShare(0.2f));
}

// Reverberation time from the Schroeder integral of the impulse response: the -5..-25 dB
// slope, extended to 60 dB.
double reverbTime(const std::vector<float>& h, int rate) {
    std::vector<double> e(h.size() + 1, 0.0);
    for (size_t i = h.size(); i-- > 0;) e[i] = e[i + 1] + static_cast<double>(h[i]) * h[i];
    size_t t5 = 0, t25 = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        const double d = 10.0 * std::log10(e[i] / e[0]);
        if (!t5 && d <= -5.0) t5 = i;
        if (d <= -25.0) {
            t25 = i;
            break;
        }
    }
    return 3.0 * static_cast<double>(t25 - t5) / rate;
}

TEST(Reverb, DecayTimeGrowsWithLength) {
    const int rate = 48000;
    double previous = 0.0;
    for (float knob : {0.0f, 0.3f, 0.6f}) {
        SCOPED_TRACE(knob);
        // Comb k's gain feedback^(length/1000) makes every comb lose 60 dB in
        // 1000 ln(1000) / -ln(feedback) samples, the same for all sizes.
        const double feedback = 0.49 * std::pow(knob, 0.25) + 0.5;
        const double expected = 1000.0 * std::log(1000.0) / -std::log(feedback) / rate;
        const Stereo s =
            impulseResponse(rate, knob, 0.5f, 0.5f, static_cast<size_t>(expected * rate * 1.2) + 8192);
        const double measured = reverbTime(s.left, rate);
        EXPECT_NEAR(measured, expected, 0.15 * expected);
        EXPECT_GT(measured, previous);
        previous = measured;
    }
}

TEST(Reverb, LargerSizeSpreadsTheEchoes) {
    // The diffusers make the tail dense from its first echo, so echoes are told apart by their
    // recurrence: the shortest lag at which the tail correlates with itself (a comb or allpass
    // loop period). Echo density is its inverse; a larger size spaces the echoes further apart.
    auto recurrence = [](float size) {
        const Stereo s = impulseResponse(48000, 0.8f, size, 0.5f, 65536);
        const float* h = s.left.data() + 8192;
        const size_t n = 49152;
        double energy = 0.0;
        for (size_t i = 0; i < n; ++i) energy += static_cast<double>(h[i]) * h[i];
        std::vector<double> r(1200, 0.0);
        for (size_t lag = 100; lag < r.size(); ++lag) {
            for (size_t i = 0; i < n; ++i) r[lag] += static_cast<double>(h[i]) * h[i + lag];
            r[lag] /= energy;
        }
        for (size_t lag = 101; lag + 1 < r.size(); ++lag)
            if (r[lag] >= 0.1 && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) return lag;
        return r.size();
    };
    const size_t small = recurrence(0.0f), medium = recurrence(0.5f), large = recurrence(1.0f);
    EXPECT_LT(small, medium);
    EXPECT_LT(medium, large);
    // Sizes 0.5 and 2 are a factor 4 apart; loop periods scale with them (within rounding and
    // which loop dominates).
    EXPECT_GT(static_cast<double>(large) / small, 2.5);
    EXPECT_LT(static_cast<double>(large) / small, 5.0);
}

TEST(Reverb, OutputDoesNotDependOnHowTheAudioIsCut) {
    // Damping turns are batched per call; with still knobs the result must be the same for any
    // cut of the audio into calls, down to the last bit, including calls beyond the 8192-frame
    // work buffer. Both kinds of damping: the low-pass diffuses the folded signal, the
    // high-pass each channel.
    for (float tone : {0.2f, 0.7f}) {
        SCOPED_TRACE(tone);
        const std::vector<float> x = noise(30000, 0.5, 9u);
        auto render = [&x, tone](size_t block) {
            Reverb rv;
            rv.init(128);
            rv.reset(44100);
            const float v[5] = {0.6f, 0.8f, 0.7f, tone, 0.0f};
            const ReverbKnobs k = mapReverb(v, MapContext{});
            Stereo s(x.size());
            s.left = x;
            for (size_t i = 0; i < x.size(); ++i) s.right[i] = -0.5f * x[i];
            for (size_t off = 0; off < x.size(); off += block) {
                const int64_t n = static_cast<int64_t>(std::min(block, x.size() - off));
                rv.process({{n, s.left.data() + off, 44100, true}, {n, s.right.data() + off, 44100, true}}, k,
                           SlotTiming{});
            }
            return s;
        };
        const Stereo reference = render(128);
        for (size_t block : {size_t{1}, size_t{16}, size_t{37}, size_t{100}, size_t{30000}}) {
            const Stereo other = render(block);
            EXPECT_EQ(other.left, reference.left) << block;
            EXPECT_EQ(other.right, reference.right) << block;
        }
    }
}

TEST(Reverb, MonoInputRunsTheLeftThroughBothPaths) {
    const std::vector<float> x = noise(8192, 0.5);
    for (float tone : {0.3f, 0.7f}) {
        SlotRunner mono(kReverb, 44100, {0.5f, 0.6f, 0.4f, tone, 0.0f});
        SlotRunner stereo(kReverb, 44100, {0.5f, 0.6f, 0.4f, tone, 0.0f});
        std::vector<float> m = x;
        mono.runMono(m);
        Stereo s(x.size());
        s.left = x;
        s.right = x;
        stereo.run(s);
        EXPECT_EQ(m, s.left) << tone;
    }
}

TEST(Reverb, ToneMovingAcrossTheMiddleStaysBounded) {
    // Knob 4 crossing 0.5 switches the damping between low-pass and high-pass; a modulated tone
    // knob does that every block.
    for (int rate : {22050, 44100}) {
        SlotRunner r(kReverb, rate, {0.5f, 1.0f, 0.5f, 0.49f, 0.0f});
        float worst = 0.0f;
        for (int blockIndex = 0; blockIndex < 2000; ++blockIndex) {
            r.setKnob(3, (blockIndex & 1) ? 0.49f : 0.51f);
            Stereo s(128);
            s.left = noise(128, 0.3, static_cast<uint32_t>(blockIndex + 1));
            s.right = s.left;
            r.run(s);
            worst = std::max(worst, peak(s.left));
        }
        EXPECT_LT(worst, 12.0f) << rate;
    }
}

TEST(Reverb, SurvivesHostileInput) {
    for (int rate : {22050, 44100, 96000, 192000}) {
        for (bool stereo : {true, false}) {
            SCOPED_TRACE(rate);
            const Torture t = torture(kReverb, rate, stereo, 19u);
            EXPECT_TRUE(allFinite(t.outL, t.cleanFrom));
            EXPECT_LE(peak(t.outL, t.cleanFrom), 8.0f);
            EXPECT_GT(rms(t.outL, t.outL.size() - 4096), 0.01);
            if (stereo) {
                EXPECT_TRUE(allFinite(t.outR, t.cleanFrom));
            }
        }
    }
}

} // namespace
} // namespace trvl::test
