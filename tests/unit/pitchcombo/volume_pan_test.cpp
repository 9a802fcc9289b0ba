#include "core/effects/pitch_hold_combo.h"
#include "tests/unit/pitchcombo/slot_harness.h"

#include <gtest/gtest.h>

namespace trvl::test {
namespace {

constexpr int kVolumePan = 1;

struct SteadyCase {
    const char* name;
    float volume, pan, width; // knobs
    float inL, inR;           // DC input; NaN for inR means no right channel
    float outL, outR;
};

// The float glides settle a few ulp short of their targets. Linear pan: 2 (+6 dB) on the near side at the
// extremes, 1 in the centre.
const SteadyCase kSteady[] = {
    {"width 0 spreads a left-only signal as half on both sides", 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.25f, 0.25f},
    {"width 1 keeps the image", 1.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f},
    {"half width", 1.0f, 0.5f, 0.5f, 0.4f, 0.0f, 0.3f, 0.1f},
    {"width 0 scaled by volume and pan", 0.5f, 0.75f, 0.0f, 0.4f, 0.0f, 0.05f, 0.15f},
    {"hard left doubles the left", 1.0f, 0.0f, 1.0f, 0.3f, 0.2f, 0.6f, 0.0f},
    {"hard right doubles the right", 1.0f, 1.0f, 1.0f, 0.3f, 0.2f, 0.0f, 0.4f},
    {"volume 0 is silence", 0.0f, 0.3f, 0.7f, 0.3f, 0.2f, 0.0f, 0.0f},
    {"mono input: left only, times pan and volume", 0.8f, 0.25f, 0.3f, 0.5f, NAN, 0.6f, NAN},
};

TEST(VolumePan, SteadyGainsFollowWidthPanAndVolume) {
    for (const SteadyCase& c : kSteady) {
        SCOPED_TRACE(c.name);
        SlotRunner r(kVolumePan, 48000, {c.volume, c.pan, c.width, 0.0f, 0.0f});
        const bool mono = std::isnan(c.inR);
        Stereo s(4000);
        std::fill(s.left.begin(), s.left.end(), c.inL);
        std::fill(s.right.begin(), s.right.end(), mono ? 0.0f : c.inR);
        if (mono) {
            r.runMono(s.left);
        } else {
            r.run(s);
        }
        EXPECT_NEAR(s.left.back(), c.outL, 1e-5f);
        if (!mono) {
            EXPECT_NEAR(s.right.back(), c.outR, 1e-5f);
        }
    }
}

TEST(VolumePan, APreparedSlotStartsAtItsTargetAndTheEffectGlidesPerSample) {
    // Same DC on both sides with the pan centred: the output is the volume itself.
    SlotRunner r(kVolumePan, 44100, {1.0f, 0.5f, 1.0f, 0.0f, 0.0f});
    Stereo s(300, 0.5f);
    r.run(s);
    for (size_t i : {0u, 1u, 15u, 16u, 100u, 299u}) {
        EXPECT_NEAR(s.left[i], 0.5, 2e-6) << i;
        EXPECT_NEAR(s.right[i], 0.5, 2e-6) << i;
    }
    // The effect itself, from silence towards a new volume: 0.98 per sample.
    VolumePan fx;
    const float knobs[5] = {1.0f, 0.5f, 1.0f, 0.0f, 0.0f};
    Stereo t(300, 0.5f);
    fx.process({{300, t.left.data(), 44100, true}, {300, t.right.data(), 44100, true}},
               mapVolumePan(knobs, MapContext{.sampleRate = 44100}), SlotTiming{});
    for (size_t i : {0u, 1u, 15u, 16u, 100u, 299u}) {
        const double expected = 0.5 * (1.0 - std::pow(0.98, static_cast<double>(i + 1)));
        EXPECT_NEAR(t.left[i], expected, 2e-6) << i;
        EXPECT_NEAR(t.right[i], expected, 2e-6) << i;
    }
}

TEST(VolumePan, KnobJumpGlidesInsteadOfStepping) {
    SlotRunner r(kVolumePan, 48000, {1.0f, 0.5f, 1.0f, 0.0f, 0.0f});
    Stereo s(4096, 0.5f);
    r.run(s);
    r.setKnob(0, 0.0f);
    Stereo t(2048, 0.5f);
    r.run(t);
    // No sample-to-sample step larger than one glide step of the full range.
    float prev = s.left.back();
    for (float v : t.left) {
        EXPECT_LE(std::fabs(v - prev), 0.5f * 0.021f);
        prev = v;
    }
    EXPECT_LT(std::fabs(t.left.back()), 1e-6f);
}

TEST(VolumePan, SurvivesHostileInput) {
    for (int rate : {22050, 44100, 96000, 192000}) {
        for (bool stereo : {true, false}) {
            const Torture t = torture(kVolumePan, rate, stereo, 7u);
            EXPECT_TRUE(allFinite(t.outL, t.cleanFrom)) << rate;
            EXPECT_LE(peak(t.outL, t.cleanFrom), 1.0f);
            EXPECT_GT(rms(t.outL, t.outL.size() - 4096), 0.01);
            if (stereo) {
                EXPECT_TRUE(allFinite(t.outR, t.cleanFrom));
            }
        }
    }
}

} // namespace
} // namespace trvl::test
