// Block processing: chunks, the eight routings, slot gains, dry/wet and master volume.
#include "core/engine/audio_engine.h"
#include "core/params/param_ids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace trvl;

namespace {

// An engine over a value array with every slot empty (type 0) and unity everything.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        values.set(pid::DryWet, 1.0f);
        values.set(pid::MasterVolume, 0.5f);
        for (int s = 1; s <= 6; ++s) {
            values.set(pid::fxVolume(s), 0.5f);
            values.set(pid::fxPan(s), 0.5f);
        }
        engine.activate(48000.0);
    }

    // Runs `frames` frames of a constant input and returns the last output frame.
    std::pair<float, float> runConstant(float left, float right, uint32_t frames = 256) {
        inL.assign(frames, left);
        inR.assign(frames, right);
        outL.assign(frames, 0.0f);
        outR.assign(frames, 0.0f);
        engine.processBlock(inL.data(), inR.data(), outL.data(), outR.data(), frames, TransportInfo{});
        return {outL.back(), outR.back()};
    }

    ParamValues values;
    AudioEngine engine{&values};
    std::vector<float> inL, inR, outL, outR;
};

} // namespace

TEST_F(EngineTest, RoutingsWireSeriesAndParallelPathsExactly) {
    // Distinct power-of-two gains make every path's product unique, so the exact output
    // proves which slots run in series and which branches are summed.
    const float g[7] = {0, 2.0f, 0.5f, 4.0f, 0.25f, 8.0f, 0.125f};
    for (int s = 1; s <= 6; ++s) values.set(pid::fxVolume(s), g[s] / 2.0f);
    const float g1 = g[1], g2 = g[2], g3 = g[3], g4 = g[4], g5 = g[5], g6 = g[6];
    struct Case {
        float routing;
        float gain;
    } cases[] = {
        {0.0f, g1 * g2 * g3 * g4 * g5 * g6},
        {0.2f, (g1 * g2 + g3 * g4) * g5 * g6},
        {0.4f, (g1 + g2 + g3 + g4) * g5 * g6},
        {0.6f, g1 * g2 * g3 * g4 + g5 * g6},
        {0.8f, g1 * g2 * g3 + g4 * g5 * g6},
        {1.0f, g1 + g2 + g3 + g4 + g5 + g6},
        {1.2f, g1 * g2 + g3 * g4 + g5 * g6},
        {1.4f, g1 * (g2 * g3 + g4 * g5) * g6},
        {1.6f, 1.0f},                         // beyond the last routing: no slot runs
        {0.09f, g1 * g2 * g3 * g4 * g5 * g6}, // trunc(5v + 0.5) rounds to the nearest routing
        {0.3f, (g1 + g2 + g3 + g4) * g5 * g6},
    };
    for (const Case& c : cases) {
        values.set(pid::Routing, c.routing);
        auto [l, r] = runConstant(0.25f, -0.5f, 64);
        EXPECT_EQ(l, 0.25f * c.gain) << "routing value " << c.routing;
        EXPECT_EQ(r, -0.5f * c.gain) << "routing value " << c.routing;
    }
}

TEST_F(EngineTest, UnitySlotsInTheFullParallelRoutingGiveSixTimesTheInput) {
    values.set(pid::Routing, 1.0f);
    EXPECT_EQ(runConstant(0.1f, 0.2f).first, 0.1f * 6.0f);
    values.set(pid::Routing, 0.0f);
    EXPECT_EQ(runConstant(0.1f, 0.2f).first, 0.1f);
}

TEST_F(EngineTest, SlotVolumeAndPanApplyEvenToABypassedSlot) {
    values.set(pid::fxPan(1), 0.0f);
    auto [l, r] = runConstant(0.5f, 0.5f);
    EXPECT_EQ(l, 1.0f); // left doubled at volume 0.5
    EXPECT_EQ(r, 0.0f);

    values.set(pid::fxPan(1), 0.5f);
    values.set(pid::fxType(3), 1.0f / 32.0f); // Volume & Pan ...
    values.set(pid::fxKnob(3, 1), 0.0f);      // ... at zero gain would silence the chain
    values.set(pid::fxBypass(3), 0.6f);       // but the slot is bypassed: it runs as type 0
    values.set(pid::fxVolume(3), 0.75f);      // while its own volume still applies
    EXPECT_EQ(runConstant(0.5f, 0.5f).first, 0.5f * 1.5f);
}

TEST_F(EngineTest, HostBlocksAreCutIntoChunksOf128) {
    // The input level describes the last chunk only: 300 frames are 128 + 128 + 44, so a
    // block that is silent from frame 256 on ends with a silent chunk.
    std::vector<float> in(300, 0.5f), out(300);
    std::fill(in.begin() + 256, in.end(), 0.0f);
    engine.processBlock(in.data(), in.data(), out.data(), out.data(), 300, TransportInfo{});
    EXPECT_EQ(engine.display.inputLevelDb.load(), -200.0f);
    std::fill(in.begin() + 255, in.end(), 0.0f);
    in[256] = 0.5f;
    engine.processBlock(in.data(), in.data(), out.data(), out.data(), 300, TransportInfo{});
    EXPECT_GT(engine.display.inputLevelDb.load(), -200.0f);
    EXPECT_DOUBLE_EQ(engine.clock().songPosition, 600.0 * 2.0 / 48000.0);
}

TEST_F(EngineTest, MasterVolumeRampsOnePercentPerSampleAndSnaps) {
    values.set(pid::MasterVolume, 1.0f);
    std::vector<float> in(128, 1.0f), out(128);
    float v = 1.0f;
    for (int block = 0; block < 12; ++block) {
        engine.processBlock(in.data(), in.data(), out.data(), out.data(), 128, TransportInfo{});
        for (int i = 0; i < 128; ++i) {
            ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f * 1.0f + 1.0f * v * 1.0f) << block << ":" << i;
            v = 0.99f * v + 0.01f * 4.0f;
        }
        if (std::fabs(v - 4.0f) < 0.0001f) v = 4.0f;
    }
    EXPECT_EQ(engine.gainSmoothed(), 4.0f);
    engine.processBlock(in.data(), in.data(), out.data(), out.data(), 128, TransportInfo{});
    EXPECT_EQ(out[0], 4.0f);
}

TEST_F(EngineTest, DryWetZeroGivesTheDryInputExactly) {
    values.set(pid::DryWet, 0.0f);
    values.set(pid::MasterVolume, 0.9f);
    values.set(pid::Routing, 1.0f); // processed signal six times louder: must not leak
    std::vector<float> in(128), out(128);
    for (int block = 0; block < 20; ++block) {
        for (int i = 0; i < 128; ++i)
            in[static_cast<size_t>(i)] = std::sin(0.05f * static_cast<float>(block * 128 + i));
        engine.processBlock(in.data(), in.data(), out.data(), out.data(), 128, TransportInfo{});
    }
    EXPECT_EQ(engine.mixSmoothed(), 0.0f);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], in[static_cast<size_t>(i)]) << i;
}

TEST_F(EngineTest, ActivateStartsWithoutARamp) {
    values.set(pid::MasterVolume, 0.75f);
    values.set(pid::DryWet, 0.25f);
    engine.activate(44100.0);
    EXPECT_EQ(engine.gainSmoothed(), std::exp2(4.0f * 0.75f - 2.0f));
    EXPECT_EQ(engine.mixSmoothed(), 0.25f);
}

TEST_F(EngineTest, PeaksAreRaisedUntilTaken) {
    runConstant(-0.75f, 0.25f);
    EXPECT_EQ(engine.display.peakLeft.exchange(0.0f), 0.75f);
    EXPECT_EQ(engine.display.peakRight.exchange(0.0f), 0.25f);
    runConstant(0.1f, 0.1f);
    EXPECT_EQ(engine.display.peakLeft.load(), 0.1f);
}

TEST_F(EngineTest, KnobsReachTheSlotsThroughTheirModulators) {
    // Knob 0.8 pulled down by "Audio In" at full scale with depth -0.5.
    values.set(pid::fxKnob(1, 1), 0.8f);
    values.set(pid::fxModAmount(1, 1), 0.25f);
    values.set(pid::fxModSource(1, 1), 1.0f);
    values.set(pid::AudioInThreshold, 0.0f); // -96 dB
    values.set(pid::AudioInRange, 0.0f);
    values.set(pid::AudioInSpeed, 0.0f); // follows at once
    // No modulation at depth 0.5, whatever the source.
    values.set(pid::fxKnob(1, 2), 0.37f);
    values.set(pid::fxModAmount(1, 2), 0.5f);
    values.set(pid::fxModSource(1, 2), 1.0f);
    runConstant(0.9f, 0.9f, 128);
    EXPECT_EQ(engine.modulators().s[8], 1.0f);
    EXPECT_EQ(engine.slot(0).knob[0], (0.25f - 0.5f) * 2.0f * 1.0f + 0.8f);
    EXPECT_EQ(engine.slot(0).knob[1], 0.37f);
}

TEST_F(EngineTest, SilenceAndNonFiniteInputNeverPoisonTheMix) {
    std::vector<float> in(128, std::nanf("")), out(128);
    engine.processBlock(in.data(), in.data(), out.data(), out.data(), 128, TransportInfo{});
    auto [l, r] = runConstant(0.25f, 0.25f);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, 0.25f);
}
