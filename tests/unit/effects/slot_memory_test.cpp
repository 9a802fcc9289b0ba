// The slot's sample memory: resident or not, it sounds the same; claims pass between the
// audio and the main thread; what is given back reads as silence.
#include "core/effects/dsp_random.h"
#include "core/effects/effect_slot.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define TRVL_COUNT_FAULTS 1
#include <sys/resource.h>
#endif

namespace trvl {
namespace {

// The types with managed memory, and a few without.
constexpr int kMemoryTypes[] = {2, 3, 5, 12, 14, 15, 18, 20, 25, 26, 27};

struct Rig {
    EffectSlot slot{128};
    std::vector<float> left = std::vector<float>(128), right = std::vector<float>(128);

    explicit Rig(int rate) {
        slot.prepare(rate);
        slot.beatsPerSample = 2.0 / rate;
        slot.samplesPerWholeNote = 2 * rate;
    }
    // One block of noise from `seed`, processed; the rate comes from prepare's caller.
    void run(int frames, uint32_t seed, int rate) {
        for (int i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[size_t(i)] = static_cast<float>(static_cast<int32_t>(seed)) * 2.3e-10f;
            right[size_t(i)] = i % 7 == 0 ? -left[size_t(i)] : 0.25f * left[size_t(i)];
        }
        StereoBuffer b;
        b.left = {frames, left.data(), rate, true};
        b.right = {frames, right.data(), rate, true};
        slot.process(b);
        slot.songPosition += frames * slot.beatsPerSample;
    }
};

TEST(SlotMemory, ResidentAndLazyMemorySoundTheSame) {
    // One slot has every memory made resident before each block (every read is a plain one);
    // the other never does (reads of pages never written are guarded). Types change, knobs
    // move, the slot resets and memory goes back, in the same way for both.
    for (int rate : {44100, 96000}) {
        SCOPED_TRACE(rate);
        Rig resident(rate), lazy(rate);
        uint32_t seed = 7;
        int block = 0;
        for (int round = 0; round < 3; ++round) {
            for (int type : kMemoryTypes) {
                for (int n = 0; n < 40; ++n, ++block) {
                    seed = seed * 22695477u + 1u;
                    const int frames = 1 + static_cast<int>(seed >> 25); // 1..128
                    for (int k = 0; k < 5; ++k) {
                        const float v = static_cast<float>((seed >> (3 * k)) & 255u) / 255.0f;
                        resident.slot.knob[k] = lazy.slot.knob[k] = n % 8 < 4 ? v : 0.5f;
                    }
                    resident.slot.type = lazy.slot.type = type;
                    for (int t : kMemoryTypes) resident.slot.makeResident(t);
                    resident.run(frames, seed, rate);
                    lazy.run(frames, seed, rate);
                    ASSERT_EQ(resident.left, lazy.left) << "type " << type << " block " << block;
                    ASSERT_EQ(resident.right, lazy.right) << "type " << type << " block " << block;
                }
                if (type % 3 == 0) {
                    resident.slot.prepare(rate);
                    lazy.slot.prepare(rate);
                }
                if (type % 4 == 1) {
                    EXPECT_FALSE(resident.slot.releaseAllBut(0)); // the audio side holds this one
                    EXPECT_TRUE(resident.slot.releaseAllBut(type));
                    EXPECT_TRUE(lazy.slot.releaseAllBut(type));
                }
            }
        }
    }
}

TEST(SlotMemory, AResetThatSkipsIdleEffectsSoundsLikeAFullOne) {
    // A reset at the same rate leaves alone the effects that did not run since the last one;
    // a reset at another rate and back resets every effect. Both must sound the same after:
    // for a type that ran just before the reset, and for one that was idle since a reset.
    constexpr int kRate = 48000;
    for (int type = 1; type <= 30; ++type) {
        for (bool idle : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "type " << type << (idle ? ", idle" : ", ran"));
            Rig skipping(kRate), full(kRate);
            const int other = type % 30 + 1;
            uint32_t seed = 11u + static_cast<uint32_t>(type);
            auto both = [&](int t, int blocks) {
                for (int n = 0; n < blocks; ++n) {
                    seed = seed * 22695477u + 1u;
                    skipping.slot.type = full.slot.type = t;
                    for (int k = 0; k < 5; ++k)
                        skipping.slot.knob[k] = full.slot.knob[k] = 0.2f + 0.15f * static_cast<float>(k);
                    // Both draw the same values from this thread's generator.
                    const uint32_t random = loadRandomState();
                    skipping.run(128, seed, kRate);
                    storeRandomState(random);
                    full.run(128, seed, kRate);
                }
            };
            both(type, 40);
            if (idle) {
                skipping.slot.prepare(kRate);
                full.slot.prepare(kRate);
                both(other, 5);
            }
            skipping.slot.prepare(kRate);
            full.slot.prepare(44100);
            full.slot.prepare(kRate);
            for (int n = 0; n < 20; ++n) {
                both(type, 1);
                ASSERT_EQ(skipping.left, full.left) << "block " << n;
                ASSERT_EQ(skipping.right, full.right) << "block " << n;
            }
        }
    }
}

TEST(SlotMemory, ClaimsPassBetweenTheThreads) {
    Rig rig(48000);
    rig.slot.type = 20;
    rig.run(128, 1, 48000);
    // The audio side runs the reverb: the main side can neither touch nor release it.
    EXPECT_FALSE(rig.slot.makeResident(20));
    EXPECT_FALSE(rig.slot.releaseAllBut(2));
    EXPECT_TRUE(rig.slot.releaseAllBut(20));
    EXPECT_TRUE(rig.slot.makeResident(2));
    EXPECT_TRUE(rig.slot.makeResident(1)); // no managed memory
    // Once the slot has moved on, the reverb's memory is free again.
    rig.slot.type = 0;
    rig.run(128, 2, 48000);
    EXPECT_TRUE(rig.slot.makeResident(20));
    EXPECT_TRUE(rig.slot.releaseAllBut(0));
    // forgetClaims (no audio thread running) frees what the audio side held.
    rig.slot.type = 27;
    rig.run(128, 3, 48000);
    EXPECT_FALSE(rig.slot.releaseAllBut(0));
    rig.slot.forgetClaims();
    EXPECT_TRUE(rig.slot.releaseAllBut(0));
}

TEST(SlotMemory, ReleasedMemoryReadsAsSilence) {
    for (bool release : {false, true}) {
        SCOPED_TRACE(release);
        Rig rig(48000);
        rig.slot.type = 2; // a quarter-second delay with feedback, all wet
        for (int k = 0; k < 5; ++k) rig.slot.knob[k] = std::array<float, 5>{1.0f, 0.25f, 0.8f, 0.5f, 0.0f}[k];
        for (int n = 0; n < 200; ++n) rig.run(128, uint32_t(n + 1), 48000);
        rig.slot.type = 0;
        rig.run(128, 1, 48000);
        if (release) {
            EXPECT_TRUE(rig.slot.releaseAllBut(0));
        }
        rig.slot.type = 2;
        double energy = 0.0;
        for (int n = 0; n < 50; ++n) {
            StereoBuffer b;
            std::fill(rig.left.begin(), rig.left.end(), 0.0f);
            std::fill(rig.right.begin(), rig.right.end(), 0.0f);
            b.left = {128, rig.left.data(), 48000, true};
            b.right = {128, rig.right.data(), 48000, true};
            rig.slot.process(b);
            for (float x : rig.left) energy += double(x) * x;
        }
        // Silence in: what comes out is the old echo, unless its memory went back.
        if (release) {
            EXPECT_EQ(energy, 0.0);
        } else {
            EXPECT_GT(energy, 1.0);
        }
    }
}

TEST(SlotMemory, MainThreadWorkNeverDisturbsTheAudioThread) {
    // The audio thread switches among the memory types while the main thread keeps making
    // memory resident and giving it back: nothing crashes, the audio stays finite.
    Rig rig(48000);
    std::atomic<bool> done{false};
    std::thread main([&] {
        uint32_t seed = 99;
        while (!done.load(std::memory_order_relaxed)) {
            seed = seed * 1664525u + 1013904223u;
            const int type = kMemoryTypes[(seed >> 24) % std::size(kMemoryTypes)];
            if (seed & 1u)
                rig.slot.makeResident(type);
            else
                rig.slot.releaseAllBut(type);
        }
    });
    bool finite = true;
    for (int n = 0; n < 3000; ++n) {
        rig.slot.type = kMemoryTypes[(n / 7) % std::size(kMemoryTypes)];
        for (int k = 0; k < 5; ++k) rig.slot.knob[k] = 0.5f;
        rig.run(64, uint32_t(n), 48000);
        if (n % 500 == 0) rig.slot.prepare(48000);
        for (size_t i = 0; i < 64; ++i)
            finite = finite && std::isfinite(rig.left[i]) && std::isfinite(rig.right[i]);
    }
    done.store(true);
    main.join();
    EXPECT_TRUE(finite);
}

#if defined(TRVL_COUNT_FAULTS)
long threadFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

TEST(SlotMemory, AfterTheMainThreadsCareASwitchFaultsNoPageIn) {
    // Once the main thread has given memory back (which leaves the next blocks' pages
    // resident), automation switching to any type takes no page fault in its first blocks.
    for (int type : kMemoryTypes) {
        Rig warm(48000); // the type's code, once
        warm.slot.type = type;
        warm.run(128, 1, 48000);
    }
    for (int type : kMemoryTypes) {
        Rig rig(48000);
        EXPECT_TRUE(rig.slot.releaseAllBut(0));
        for (int k = 0; k < 5; ++k) rig.slot.knob[k] = 0.5f;
        rig.run(128, 1, 48000);
        rig.slot.type = type;
        const long before = threadFaults();
        for (int n = 0; n < 3; ++n) rig.run(128, uint32_t(n), 48000);
        EXPECT_EQ(threadFaults() - before, 0) << "type " << type;
    }
}
#endif

} // namespace
} // namespace trvl
