#include "core/effects/dsp_random.h"
#include "core/effects/reverb_noise_generator.h"
#include "tests/unit/pitchcombo/slot_harness.h"

#include <gtest/gtest.h>

namespace trvl::test {
namespace {

constexpr int kVinyl = 19;
constexpr int kGenerator = 28;

// ---- Vinyl noise ----

TEST(VinylNoise, AllKnobsAtZeroLeaveTheInputExactly) {
    const std::vector<float> x = noise(48000, 0.5);
    SlotRunner r(kVinyl, 48000, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    Stereo s(x.size());
    s.left = x;
    s.right = x;
    r.run(s);
    EXPECT_EQ(s.left, x);
    EXPECT_EQ(s.right, x);
}

// What one knob alone adds to silence, over ten seconds.
Stereo added(int knob, int rate = 48000) {
    std::array<float, 5> k{};
    k[static_cast<size_t>(knob)] = 1.0f;
    SlotRunner r(kVinyl, rate, k);
    Stereo s(static_cast<size_t>(rate) * 10);
    r.run(s);
    return s;
}

struct LevelCase {
    int knob;
    const char* name;
    double rms, tolerance; // expected rms of what the knob adds, relative tolerance
};

TEST(VinylNoise, EachKnobAddsItsLevel) {
    // Pink: a leaky walk 0.999 p + 0.0038 (u - 0.5): rms 0.0038 / sqrt(12 (1 - 0.999^2)) = 0.0245.
    // Hiss: (u - 0.5) u / 2 with a chance of 0.14 on average, through a high-pass at 800 Hz:
    // sqrt(0.14 / 144) = 0.031 before the filter.
    // Rumble: 0.1 sin(150 theta), rms 0.0707.
    const LevelCase cases[] = {
        {1, "pink noise", 0.0245, 0.2},
        {2, "hiss", 0.030, 0.2},
        {3, "rumble", 0.0707, 0.02},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Stereo s = added(c.knob);
        EXPECT_NEAR(rms(s.left), c.rms, c.tolerance * c.rms);
        EXPECT_NEAR(rms(s.right), c.rms, c.tolerance * c.rms);
    }
}

TEST(VinylNoise, RumbleFollowsThePlatter) {
    // The platter turns (0.99 + 0.11) pi rad/s on average: 0.55 revolutions per second, about
    // 33 rpm; the rumble is its 150th multiple of the angle, about 82.5 Hz, the same on both sides.
    const Stereo s = added(3);
    EXPECT_NEAR(zeroCrossingFrequency(s.left, 0, 48000), 150.0 * 1.1 / 2.0, 1.0);
    EXPECT_EQ(s.left, s.right);
}

TEST(VinylNoise, CrackleIsSparseAndStereo) {
    const Stereo s = added(0);
    const double level = rms(s.left);
    EXPECT_GT(level, 1e-4);
    EXPECT_LT(level, 0.05);
    // Clicks and grains, not a steady noise: a high crest factor, and the two sides differ.
    EXPECT_GT(peak(s.left) / level, 8.0);
    EXPECT_NE(s.left, s.right);
    double corr = 0.0;
    for (size_t i = 0; i < s.size(); ++i) corr += static_cast<double>(s.left[i]) * s.right[i];
    EXPECT_LT(corr / (rms(s.left) * rms(s.right) * static_cast<double>(s.size())), 0.9);
}

TEST(VinylNoise, OutputDoesNotDependOnHowTheAudioIsCut) {
    // The draws are made ahead in batches sized by what a call is likely to take; whatever the
    // cut, every sample must take the same values in the same order, and the generator must end
    // where the draws do. Crackle at full fires often, so its rare draws are taken many times.
    const std::vector<float> x = noise(20000, 0.5, 5u);
    const uint32_t start = loadRandomState();
    auto render = [&x, start](size_t block, bool stereo) {
        storeRandomState(start);
        VinylNoise vn;
        vn.init(128);
        vn.reset(44100);
        const float v[5] = {1.0f, 0.6f, 0.8f, 0.4f, 0.0f};
        const VinylKnobs k = mapVinyl(v, MapContext{});
        Stereo s(x.size());
        s.left = x;
        s.right = x;
        for (size_t off = 0; off < x.size(); off += block) {
            const int64_t n = static_cast<int64_t>(std::min(block, x.size() - off));
            vn.process({{n, s.left.data() + off, 44100, true},
                        {n, stereo ? s.right.data() + off : nullptr, 44100, true}},
                       k, SlotTiming{});
        }
        return std::pair(s, nextRandom());
    };
    for (bool stereo : {true, false}) {
        SCOPED_TRACE(stereo);
        const auto [reference, after] = render(128, stereo);
        for (size_t block :
             {size_t{1}, size_t{3}, size_t{16}, size_t{63}, size_t{65}, size_t{1000}, size_t{20000}}) {
            const auto [other, otherAfter] = render(block, stereo);
            EXPECT_EQ(other.left, reference.left) << block;
            EXPECT_EQ(other.right, reference.right) << block;
            EXPECT_EQ(otherAfter, after) << block;
        }
    }
    storeRandomState(start);
}

TEST(VinylNoise, SurvivesHostileInput) {
    for (int rate : {22050, 44100, 96000, 192000}) {
        for (bool stereo : {true, false}) {
            SCOPED_TRACE(rate);
            const Torture t = torture(kVinyl, rate, stereo, 23u);
            EXPECT_TRUE(allFinite(t.outL, t.cleanFrom));
            EXPECT_LE(peak(t.outL, t.cleanFrom), 2.0f);
            EXPECT_GT(rms(t.outL, t.outL.size() - 4096), 0.01);
            if (stereo) {
                EXPECT_TRUE(allFinite(t.outR, t.cleanFrom));
            }
        }
    }
}

// ---- Signal generator ----

// Knob 4 for a waveform: int(4 x + 0.5).
float waveKnob(int w) { return static_cast<float>(w) / 4.0f; }

TEST(SignalGenerator, FrequencyAndLevel) {
    const int rate = 48000;
    for (float freqKnob : {0.3f, 0.5f, 0.8f}) {
        SCOPED_TRACE(freqKnob);
        SlotRunner r(kGenerator, rate, {0.8f, 0.5f, freqKnob, waveKnob(0), 0.0f});
        Stereo s(rate);
        r.run(s);
        const double hz = 20.0 * std::exp(7.0 * freqKnob);
        // The frequency glides in at 0.99 per sample and the volume at 0.98: settled after 2000.
        EXPECT_NEAR(zeroCrossingFrequency(s.left, 4000, rate), hz, 0.001 * hz);
        EXPECT_NEAR(rms(s.left, 4000), 0.8 / std::sqrt(2.0), 0.005);
        EXPECT_EQ(s.left, s.right);
    }
}

TEST(SignalGenerator, SquareIsZeroExactlyWhereTheSineIs) {
    EXPECT_EQ(generatorWave(1, 0.0f, 0.7f, 0.0f), 0.0f);
    EXPECT_EQ(generatorWave(0, 0.0f, 0.7f, 0.0f), 0.0f);
    // A phase placed so that the first sample lands exactly on 0.
    const int rate = 48000;
    const float target = 440.0f;
    const float next = 0.99f * target + 0.01f * target;
    const float step = next * (2.0f * std::numbers::pi_v<float> / static_cast<float>(rate));
    for (int wave : {0, 1}) {
        SignalGenerator g;
        g.frequency = target;
        g.volume = 1.0f;
        g.phase = -step;
        float l[64] = {}, r[64] = {};
        g.process({{64, l, rate, true}, {64, r, rate, true}},
                  GeneratorKnobs{.volume = 1.0f, .pan = 0.0f, .frequency = target, .waveform = wave},
                  SlotTiming{});
        EXPECT_EQ(l[0], 0.0f) << wave;
        EXPECT_GT(l[1], 0.0f) << wave;
    }
    // Elsewhere the square takes the sine's sign at full volume.
    for (float ph = -25.0f; ph < 25.0f; ph += 0.01f) {
        const float sq = generatorWave(1, ph, 0.5f, 0.0f), si = generatorWave(0, ph, 0.5f, 0.0f);
        ASSERT_EQ(sq, si > 0.0f ? 0.5f : (si < 0.0f ? -0.5f : 0.0f)) << ph;
    }
}

TEST(SignalGenerator, NoiseIsUniformOverMinusOneToOne) {
    SlotRunner r(kGenerator, 48000, {1.0f, 0.5f, 0.5f, waveKnob(3), 0.0f});
    Stereo s(200000);
    r.run(s);
    int bins[10] = {};
    float lo = 1.0f, hi = -1.0f;
    const size_t from = 4000;
    for (size_t i = from; i < s.size(); ++i) {
        lo = std::min(lo, s.left[i]);
        hi = std::max(hi, s.left[i]);
        ++bins[std::clamp(static_cast<int>((s.left[i] + 1.0f) * 5.0f), 0, 9)];
    }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LT(hi, 1.0f);
    EXPECT_LT(lo, -0.999f);
    EXPECT_GT(hi, 0.999f);
    const double expected = static_cast<double>(s.size() - from) / 10.0;
    for (int b : bins) EXPECT_NEAR(b, expected, 0.03 * expected);
}

TEST(SignalGenerator, SawRampsOncePerPeriod) {
    const int rate = 48000;
    SlotRunner r(kGenerator, rate, {1.0f, 0.5f, 0.5f, waveKnob(2), 0.0f});
    Stereo s(rate);
    r.run(s);
    const double hz = 20.0 * std::exp(3.5);
    size_t drops = 0;
    for (size_t i = 4001; i < s.size(); ++i) drops += s.left[i] < s.left[i - 1] - 1.0f;
    EXPECT_NEAR(static_cast<double>(drops), hz * (s.size() - 4001) / rate, 2.0);
    EXPECT_LE(peak(s.left, 4000), 1.0f);
}

struct PanCase {
    float knob;
    float left, right; // gains against the centre
};

TEST(SignalGenerator, PanMovesTheBalance) {
    // The same linear law as Volume & Pan: 1 - pan on the left, 1 + pan on the right.
    for (const PanCase c : {PanCase{0.5f, 1.0f, 1.0f}, PanCase{0.0f, 2.0f, 0.0f}, PanCase{1.0f, 0.0f, 2.0f},
                            PanCase{0.75f, 0.5f, 1.5f}}) {
        SCOPED_TRACE(c.knob);
        SlotRunner centre(kGenerator, 48000, {0.8f, 0.5f, 0.5f, waveKnob(0), 0.0f});
        SlotRunner panned(kGenerator, 48000, {0.8f, c.knob, 0.5f, waveKnob(0), 0.0f});
        Stereo a(4096), b(4096);
        centre.run(a);
        panned.run(b);
        for (size_t i = 0; i < a.size(); i += 97) {
            EXPECT_NEAR(b.left[i], c.left * a.left[i], 1e-6f);
            EXPECT_NEAR(b.right[i], c.right * a.left[i], 1e-6f);
        }
    }
}

TEST(SignalGenerator, OffCopiesTheLeftInputToBothSides) {
    SlotRunner r(kGenerator, 48000, {0.8f, 0.5f, 0.5f, waveKnob(4), 0.0f});
    const std::vector<float> x = noise(1024, 0.5, 3u);
    Stereo s(x.size());
    s.left = x;
    s.right = noise(1024, 0.5, 4u);
    r.run(s);
    EXPECT_EQ(s.left, x);
    EXPECT_EQ(s.right, x);
}

TEST(SignalGenerator, SurvivesHostileInput) {
    for (int rate : {22050, 44100, 96000, 192000}) {
        for (bool stereo : {true, false}) {
            SCOPED_TRACE(rate);
            const Torture t = torture(kGenerator, rate, stereo, 29u);
            EXPECT_TRUE(allFinite(t.outL, t.cleanFrom));
            EXPECT_LE(peak(t.outL, t.cleanFrom), 2.0f);
            EXPECT_GT(rms(t.outL, t.outL.size() - 4096), 0.01);
            if (stereo) {
                EXPECT_TRUE(allFinite(t.outR, t.cleanFrom));
            }
        }
    }
}

} // namespace
} // namespace trvl::test
