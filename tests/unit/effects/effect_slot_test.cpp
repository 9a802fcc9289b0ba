// The slot: knob clamping, the 16-frame glide walk, type changes and dispatch.
#include "core/effects/effect_bank.h"
#include "core/effects/effect_slot.h"
#include "core/effects/effect_types.h"
#include "core/effects/sample_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define TRVL_MEASURE_RESIDENT 1
#include <fstream>
#include <unistd.h>
#endif

namespace trvl {
namespace {

struct Call {
    int64_t frames;
    const float* left;
    const float* right;
    std::array<float, 5> values;
    double position;
};

// Records every dispatch of a slot.
struct Recorder {
    std::vector<Call> calls;

    explicit Recorder(EffectSlot& slot) {
        slot.setRunObserver(
            [](void* self, const StereoBuffer& sub, const float* v, double position) {
                static_cast<Recorder*>(self)->calls.push_back({sub.left.frames,
                                                               sub.left.samples,
                                                               sub.right.samples,
                                                               {v[0], v[1], v[2], v[3], v[4]},
                                                               position});
            },
            this);
    }
};

struct Block {
    std::vector<float> left, right;
    StereoBuffer buffer;

    explicit Block(int64_t frames, bool stereo = true)
        : left(static_cast<size_t>(frames)), right(stereo ? static_cast<size_t>(frames) : 0) {
        for (size_t i = 0; i < left.size(); ++i) left[i] = std::sin(0.05f * static_cast<float>(i)) * 0.5f;
        for (size_t i = 0; i < right.size(); ++i) right[i] = std::cos(0.03f * static_cast<float>(i)) * 0.5f;
        buffer.left = {frames, left.data(), 44100, true};
        buffer.right = {frames, stereo ? right.data() : nullptr, 44100, true};
    }
};

void setKnobs(EffectSlot& slot, std::array<float, 5> k) {
    for (int i = 0; i < 5; ++i) slot.knob[i] = k[i];
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(EffectSlot, ClampsKnobsAndTurnsNaNIntoZero) {
    EffectSlot slot(128);
    Recorder rec(slot);
    slot.type = 9;
    setKnobs(slot, {1.3f, -0.2f, kNaN, 0.5f, 0.7f});
    Block b(64);
    slot.process(b.buffer);
    const std::array<float, 5> clamped = {1.0f, 0.0f, 0.0f, 0.5f, 0.7f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(slot.knob[i], clamped[i]) << "knob " << i;
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].values, clamped);
}

TEST(EffectSlot, OutOfRangeKnobsSoundLikeTheirLimits) {
    // Every type that draws no random numbers must give the same audio for 1.3/-0.2/NaN as for 1/0/0.
    for (int type = 0; type < kEffectTypeCount; ++type) {
        if (type == 19 || type == 20 || type == 28) continue; // noise sources: sequence depends on call order
        SCOPED_TRACE(effectTypeName(type));
        EffectSlot wild(128), tame(128);
        wild.prepare(44100);
        tame.prepare(44100);
        wild.type = tame.type = type;
        Block a(128), b(128);
        for (int block = 0; block < 3; ++block) {
            setKnobs(wild, {1.3f, -0.2f, kNaN, 1.3f, -0.2f});
            setKnobs(tame, {1.0f, 0.0f, 0.0f, 1.0f, 0.0f});
            wild.process(a.buffer);
            tame.process(b.buffer);
        }
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

TEST(EffectSlot, WalksAGlideInSixteenFrameSubBlocks) {
    EffectSlot slot(128);
    slot.type = 8; // Filter: cutoff and resonance glide, poles and mode jump
    Block first(40);
    slot.process(first.buffer);

    Recorder rec(slot);
    setKnobs(slot, {1.0f, 0.5f, 1.0f, 0.0f, 0.0f});
    slot.songPosition = 2.0;
    slot.beatsPerSample = 0.01;
    Block b(40);
    slot.process(b.buffer);

    ASSERT_EQ(rec.calls.size(), 3u);
    const int64_t sizes[3] = {16, 16, 8};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec.calls[i].frames, sizes[i]);
        EXPECT_EQ(rec.calls[i].left, b.left.data() + 16 * i);
        EXPECT_EQ(rec.calls[i].right, b.right.data() + 16 * i);
        EXPECT_DOUBLE_EQ(rec.calls[i].position, 2.0 + 0.16 * i);
        EXPECT_EQ(rec.calls[i].values[2], 1.0f); // Poles: outside the mask, at its target at once
    }
    // Cutoff glides from 0 toward 1 by 0.99 per frame, applied before each sub-block.
    const double full = std::pow(0.99, 16), last = std::pow(0.99, 8);
    EXPECT_NEAR(rec.calls[0].values[0], 1.0 - full, 1e-6);
    EXPECT_NEAR(rec.calls[1].values[0], 1.0 - full * full, 1e-6);
    EXPECT_NEAR(rec.calls[2].values[0], 1.0 - full * full * last, 1e-6);
    EXPECT_NEAR((1.0 - rec.calls[2].values[0]) / (1.0 - rec.calls[1].values[0]), last, 1e-5);
    EXPECT_NEAR(rec.calls[2].values[1], 0.5 - 0.5 * full * full * last, 1e-6);
    EXPECT_EQ(slot.smoothedKnobs()[0], rec.calls[2].values[0]);
}

TEST(EffectSlot, SubBlocksOfAMonoBlockHaveNoRightChannel) {
    EffectSlot slot(128);
    slot.type = 8;
    Block first(16, false);
    slot.process(first.buffer);
    Recorder rec(slot);
    slot.knob[0] = 1.0f;
    Block b(20, false);
    slot.process(b.buffer);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[1].frames, 4);
    EXPECT_EQ(rec.calls[0].right, nullptr);
    EXPECT_EQ(rec.calls[1].right, nullptr);
}

TEST(EffectSlot, TypeChangeMidGlideRunsTheBlockInOneCall) {
    EffectSlot slot(128);
    slot.type = 9;
    Block first(32);
    slot.process(first.buffer);
    setKnobs(slot, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    Block gliding(32);
    slot.process(gliding.buffer); // now half-way through a glide
    ASSERT_LT(slot.smoothedKnobs()[0], 0.9f);

    Recorder rec(slot);
    slot.type = 29;
    Block b(40);
    slot.process(b.buffer);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].frames, 40);
    EXPECT_EQ(rec.calls[0].values, (std::array<float, 5>{1.0f, 1.0f, 1.0f, 1.0f, 1.0f}));
}

// A resonant 8-pole low-pass at 200 Hz: a cutoff sweeping down from anywhere above rings loudly
// as it passes through the resonance.
struct ResonantStart {
    static constexpr int kRate = 48000;
    static constexpr int kBlock = 128;
    EffectSlot slot{kBlock};
    std::vector<float> noise = std::vector<float>(kRate);

    ResonantStart() {
        uint32_t s = 7;
        for (float& x : noise) {
            s = s * 1664525u + 1013904223u;
            x = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
        }
        slot.prepare(kRate);
    }
    // Peak of one second of noise through the slot over [from, to) frames.
    float run(size_t from, size_t to) {
        std::vector<float> l = noise, r = noise;
        for (size_t at = 0; at < l.size(); at += kBlock) {
            StereoBuffer b;
            b.left = {kBlock, l.data() + at, kRate, true};
            b.right = {kBlock, r.data() + at, kRate, true};
            slot.process(b);
        }
        float peak = 0.0f;
        for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(l[i]));
        return peak;
    }
    void filterAt(float cutoffKnob) {
        slot.type = 8;
        setKnobs(slot, {cutoffKnob, 0.8f, 1.0f, 0.0f, 0.0f});
    }
};

constexpr float k200Hz = 0.32894f; // 20 · exp(7x) = 200 Hz
constexpr size_t kFirst = 9600;    // 200 ms

// Activation, a reset and a type change all start the knobs and the cutoff at their targets:
// the first 200 ms are no louder than the rest (a cutoff sweeping down from its reset value
// of 22 kHz rang up to +75 dB here). A later knob change still glides.
TEST(EffectSlot, StartsAtTheKnobTargetsAfterPrepareResetAndTypeChange) {
    ResonantStart t;
    t.filterAt(k200Hz);
    const float steady = t.run(kFirst, ResonantStart::kRate);
    ResonantStart fresh;
    fresh.filterAt(k200Hz);
    EXPECT_LE(fresh.run(0, kFirst), steady * 1.2f) << "after activation";

    // Wide open, then reset with the knob already down.
    t.filterAt(1.0f);
    t.run(0, 0);
    t.filterAt(k200Hz);
    t.slot.prepare(ResonantStart::kRate);
    EXPECT_LE(t.run(0, kFirst), steady * 1.2f) << "after a reset";

    // A second on another type, then the filter for the first time since the reset.
    ResonantStart switched;
    switched.slot.type = 2;
    switched.run(0, 0);
    switched.filterAt(k200Hz);
    EXPECT_LE(switched.run(0, kFirst), steady * 1.2f) << "after a type change";

    // From there, opening the cutoff glides: the first block after the change sounds far
    // darker than a slot that starts wide open.
    auto firstBlockEnergy = [&](EffectSlot& slot) {
        std::vector<float> l(ResonantStart::kBlock), r(ResonantStart::kBlock);
        for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = t.noise[i];
        StereoBuffer b;
        b.left = {ResonantStart::kBlock, l.data(), ResonantStart::kRate, true};
        b.right = {ResonantStart::kBlock, r.data(), ResonantStart::kRate, true};
        slot.process(b);
        double e = 0.0;
        for (float x : l) e += double(x) * x;
        return e;
    };
    switched.filterAt(1.0f);
    ResonantStart open;
    open.filterAt(1.0f);
    EXPECT_LT(firstBlockEnergy(switched.slot), 0.1 * firstBlockEnergy(open.slot));
}

TEST(EffectSlot, KnobOutsideTheMaskJumpsAtOnce) {
    EffectSlot slot(128);
    slot.type = 8;
    Block first(32);
    slot.process(first.buffer);
    Recorder rec(slot);
    slot.knob[2] = 0.75f; // Poles only
    Block b(40);
    slot.process(b.buffer);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].frames, 40);
    EXPECT_EQ(rec.calls[0].values[2], 0.75f);
}

TEST(EffectSlot, KnobsCloserThanTheThresholdDoNotGlide) {
    EffectSlot slot(128);
    slot.type = 9;
    Block first(16);
    slot.process(first.buffer);
    Recorder rec(slot);
    slot.knob[0] = 0.000009f;
    Block b(40);
    slot.process(b.buffer);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].values[0], 0.000009f);
}

TEST(EffectSlot, TypesOutsideTheTableLeaveAudioUntouched) {
    for (int type : {31, 40, -1}) {
        SCOPED_TRACE(type);
        EffectSlot slot(128);
        Recorder rec(slot);
        slot.type = type;
        setKnobs(slot, {0.3f, 0.9f, 0.1f, 0.6f, 1.0f});
        Block b(128), original(128);
        slot.process(b.buffer);
        EXPECT_TRUE(rec.calls.empty());
        EXPECT_EQ(b.left, original.left);
        EXPECT_EQ(b.right, original.right);
    }
}

TEST(EffectSlot, BypassTypeDispatchesButPassesAudio) {
    EffectSlot slot(128);
    Recorder rec(slot);
    slot.type = 0;
    setKnobs(slot, {0.3f, 0.9f, 0.1f, 0.6f, 1.0f});
    Block b(128), original(128);
    slot.process(b.buffer);
    slot.process(b.buffer);
    EXPECT_EQ(rec.calls.size(), 2u); // mask 0: never a sub-block walk
    EXPECT_EQ(b.left, original.left);
    EXPECT_EQ(b.right, original.right);
}

TEST(EffectSlot, EmptyBlocksAreLeftAlone) {
    EffectSlot slot(128);
    Recorder rec(slot);
    slot.type = 9;
    Block b(16);
    StereoBuffer empty = b.buffer;
    empty.left.frames = 0;
    slot.process(empty);
    StereoBuffer noLeft = b.buffer;
    noLeft.left.samples = nullptr;
    slot.process(noLeft);
    EXPECT_TRUE(rec.calls.empty());
}

#if defined(TRVL_MEASURE_RESIDENT)
struct Footprint {
    long reserved = 0, resident = 0; // bytes
};

Footprint footprint() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    const long page = sysconf(_SC_PAGESIZE);
    return {size * page, resident * page};
}

TEST(EffectSlot, UntouchedSampleMemoryCostsNoResidentPages) {
    // Six slots, built after the heap has seen large blocks come and go (as a host's heap has):
    // only the bank records and small buffers may become resident, through construction and
    // the first prepare, while the effects' sample memory stays untouched.
    for (int i = 0; i < 4; ++i) std::vector<float> churn(size_t{8} << 20, 1.0f);
    const Footprint before = footprint();
    std::vector<std::unique_ptr<EffectSlot>> slots;
    for (int i = 0; i < 6; ++i) slots.push_back(std::make_unique<EffectSlot>(128));
    const Footprint built = footprint();
    for (auto& s : slots) s->prepare(44100);
    const Footprint prepared = footprint();

    const long allowed = 6 * static_cast<long>(sizeof(EffectBank)) + (2l << 20);
    const long reserved = built.reserved - before.reserved;
    EXPECT_LT(built.resident - before.resident, allowed) << "reserved " << reserved << " bytes";
    EXPECT_LT(prepared.resident - before.resident, allowed) << "reserved " << reserved << " bytes";
}
#endif

} // namespace
} // namespace trvl
