// Every effect type, after a block of NaN or infinite input: the first block of clean input
// that follows comes out finite. Nothing non-finite may linger in a ring, a filter history
// or a smoothed value beyond the block that brought it.
#include "core/effects/effect_slot.h"
#include "core/effects/effect_types.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace trvl {
namespace {

// A single slot with the buffers that feed it; it is built with 128, the largest block run() hands
// it.
struct Rig {
    EffectSlot slot{128};
    int rate;
    std::vector<float> left, right;

    Rig(int type, int sampleRate, const std::array<float, 5>& knobs) : rate(sampleRate) {
        // Prepared at the chosen rate before the type and knobs are set.
        slot.prepare(rate);
        slot.type = type;
        for (int k = 0; k < 5; ++k) slot.knob[k] = knobs[size_t(k)];
        // Two beats per second at any rate; four beats to a whole note makes a whole note 2 * rate
        // samples.
        slot.beatsPerSample = 2.0 / rate; // 120 beats per minute
        slot.samplesPerWholeNote = 2 * rate;
    }

    // Runs n frames of x(i) in blocks of at most 128; true when every output sample is finite.
    template <typename Input> bool run(int64_t n, bool stereo, Input x) {
        // Stays false once any block has produced a non-finite sample.
        bool finite = true;
        for (int64_t done = 0; done < n;) {
            // The last block takes what remains: 300 frames run as 128, 128 and 44.
            const int64_t m = std::min<int64_t>(128, n - done);
            left.resize(size_t(m));
            right.resize(size_t(m));
            for (int64_t i = 0; i < m; ++i) {
                // The input function sees the absolute frame index of the whole run and the
                // channel.
                left[size_t(i)] = x(done + i, 0);
                right[size_t(i)] = x(done + i, 1);
            }
            StereoBuffer b;
            b.left = {m, left.data(), rate, true};
            // In mono the right pointer is null, so only the left output is checked.
            b.right = {m, stereo ? right.data() : nullptr, rate, true};
            slot.process(b);
            // Moves the song position forward by the block's length, in beats, before the next
            // block.
            slot.songPosition += static_cast<double>(m) * slot.beatsPerSample;
            // The buffers are processed in place, so this checks the slot's output.
            for (int64_t i = 0; i < m; ++i)
                finite =
                    finite && std::isfinite(left[size_t(i)]) && (!stereo || std::isfinite(right[size_t(i)]));
            done += m;
        }
        return finite;
    }
};

// Two sines with a peak below 0.6; the right channel is shifted by 17 frames and its slower sine
// runs twice as fast, so the channels differ.
float music(int64_t i, int channel) {
    const double t = static_cast<double>(i) + 17.0 * channel;
    return static_cast<float>(0.4 * std::sin(0.031 * t) + 0.2 * std::sin(0.0071 * t * (1 + channel)));
}

// Each type runs at three knob settings, two rates and in stereo and mono, with one rig carrying
// its state through all sixteen bursts.
TEST(NonFiniteRecovery, EveryTypeIsFiniteInTheFirstCleanBlockAfterABurst) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Burst {
        const char* name;
        float (*sample)(int64_t, int, float, float);
    };
    // "mixed": every third frame NaN, the others +inf where frame plus channel is odd and 0.3
    // otherwise.
    const Burst bursts[] = {
        {"NaN", [](int64_t, int, float n, float) { return n; }},
        {"+inf", [](int64_t, int, float, float i) { return i; }},
        {"-inf", [](int64_t, int, float, float i) { return -i; }},
        {"mixed", [](int64_t k, int c, float n, float i) { return k % 3 == 0    ? n
                                                                  : (k + c) % 2 ? i
                                                                                : 0.3f; }},
    };
    const std::array<float, 5> settings[] = {
        {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 0.9f, 0.8f, 0.7f, 1.0f}, {0.7f, 0.1f, 1.0f, 0.2f, 0.0f}};
    for (int type = 0; type < kEffectTypeCount; ++type) {
        for (const auto& knobs : settings) {
            for (int rate : {44100, 96000}) {
                for (bool stereo : {true, false}) {
                    Rig rig(type, rate, knobs);
                    // A quarter second of music first fills the slot's state with ordinary values.
                    rig.run(rate / 4, stereo, music);
                    for (const Burst& burst : bursts) {
                        // Lengths from a single frame up to 300, which spans three blocks.
                        for (int64_t length : {1, 2, 64, 300}) {
                            SCOPED_TRACE(::testing::Message()
                                         << effectTypeName(type) << ", knobs " << knobs[0] << "/" << knobs[1]
                                         << ", " << rate << " Hz, " << (stereo ? "stereo" : "mono") << ", "
                                         << length << " frames of " << burst.name);
                            rig.run(length, stereo,
                                    [&](int64_t i, int c) { return burst.sample(i, c, nan, inf); });
                            // Only the first clean block is checked; anything still non-finite in
                            // the state shows up here.
                            EXPECT_TRUE(rig.run(128, stereo, music)) << "the first clean block is not finite";
                            // A further 2048 clean frames, unchecked, before the next burst.
                            rig.run(2048, stereo, music);
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace trvl
