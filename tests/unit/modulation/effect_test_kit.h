// Running effect types through a real slot, simple probe signals and measurements on the
// output. Shared by the modulation, drive and dynamics tests.
#pragma once

#include "core/effects/audio_buffer.h"
#include "core/effects/effect_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace trvl::fxtest {

using Knobs = std::array<float, 5>;

// A slot prepared at `rate`, running `type` with `knobs`: the mapping is part of every test.
struct SlotRun {
    SlotRun(int type, int sampleRate, const Knobs& knobs) : slot(128), rate(sampleRate) {
        slot.prepare(sampleRate);
        slot.type = type;
        setKnobs(knobs);
    }
    void setKnobs(const Knobs& knobs) {
        for (int i = 0; i < 5; ++i) slot.knob[i] = knobs[static_cast<size_t>(i)];
    }
    // In place, in blocks of `block` frames; without `right` the slot sees a mono buffer.
    void process(std::vector<float>& left, std::vector<float>* right = nullptr, size_t block = 128) {
        for (size_t off = 0; off < left.size(); off += block) {
            const size_t n = std::min(block, left.size() - off);
            StereoBuffer b;
            b.left = ChannelBuffer{static_cast<int64_t>(n), left.data() + off, rate, true};
            b.right =
                ChannelBuffer{static_cast<int64_t>(n), right ? right->data() + off : nullptr, rate, true};
            slot.process(b);
        }
    }
    // Mono convenience: returns the processed copy.
    std::vector<float> run(std::vector<float> signal) {
        process(signal);
        return signal;
    }

    EffectSlot slot;
    int rate;
};

inline std::vector<float> noise(size_t n, float amplitude, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

inline std::vector<float> ramp(size_t n, float slope) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(static_cast<double>(i) * slope);
    return v;
}

inline std::vector<float> sine(size_t n, double freq, double amplitude, int rate) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude *
                                  std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    return v;
}

// Frequency of a periodic series from its upward crossings of `mid`, located by linear
// interpolation; `interval` is the time between two entries in seconds. A crossing counts
// only after the series was below mid − hysteresis, so jitter near mid is not counted.
// 0 with fewer than two crossings.
inline double crossingFrequency(const std::vector<double>& v, double mid, double interval,
                                double hysteresis = 0.0) {
    double first = -1.0, last = -1.0;
    int count = 0;
    bool armed = false;
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1] < mid - hysteresis) armed = true;
        const double a = v[i - 1] - mid, b = v[i] - mid;
        if (armed && a < 0.0 && b >= 0.0) {
            const double t = (static_cast<double>(i - 1) + a / (a - b)) * interval;
            if (count == 0) first = t;
            last = t;
            ++count;
            armed = false;
        }
    }
    return count < 2 ? 0.0 : (count - 1) / (last - first);
}

// Amplitude of the component at `freq` in x[from, from + count), by projection on a sine and
// a cosine; `count` should span whole cycles.
inline double amplitudeAt(const std::vector<float>& x, size_t from, size_t count, double freq, int rate) {
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < from + count; ++i) {
        const double ph = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate;
        re += x[i] * std::cos(ph);
        im += x[i] * std::sin(ph);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(count);
}

inline double rms(const float* x, size_t n) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += static_cast<double>(x[i]) * x[i];
    return n ? std::sqrt(s / static_cast<double>(n)) : 0.0;
}

// Hostile input, jumping knobs and mono blocks at every rate the plug-in meets; afterwards
// the effect must give finite, bounded and audible output for `settle` knobs on plain noise.
inline void expectRobust(int type, const Knobs& settle) {
    for (int rate : {22050, 44100, 96000, 192000}) {
        SCOPED_TRACE(::testing::Message() << "type " << type << " at " << rate << " Hz");
        SlotRun s(type, rate, settle);
        std::mt19937 rng(static_cast<uint32_t>(rate + type));
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const size_t quarter = static_cast<size_t>(rate / 4);

        auto l = noise(quarter, 0.3f, 1), r = noise(quarter, 0.3f, 2);
        s.process(l, &r);

        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (size_t blk = 0; blk < quarter / 64; ++blk) {
            Knobs k;
            for (float& v : k) {
                const float pick = unit(rng);
                v = pick < 0.3f ? 0.0f : (pick < 0.6f ? 1.0f : unit(rng));
            }
            s.setKnobs(k);
            std::vector<float> bl(64), br(64);
            for (size_t i = 0; i < 64; ++i) {
                const float n = unit(rng) * 2.0f - 1.0f;
                switch (blk % 7) {
                case 0:
                    bl[i] = n;
                    br[i] = -n;
                    break;
                case 1:
                    bl[i] = br[i] = (i / 8) % 2 ? 1.0f : -1.0f;
                    break; // full scale
                case 2:
                    bl[i] = br[i] = (i % 2 ? 1.0f : -1.0f) * 1e-39f;
                    break; // denormal
                case 3:
                    bl[i] = i % 5 ? n : nan;
                    br[i] = n;
                    break;
                case 4:
                    bl[i] = i % 3 ? inf : -inf;
                    br[i] = i % 2 ? n : inf;
                    break;
                case 5:
                    bl[i] = br[i] = 0.0f;
                    break;
                default: // 12 dB over full scale
                    bl[i] = 4.0f * n;
                    br[i] = -4.0f * n;
                    break;
                }
            }
            s.process(bl, blk % 5 == 4 ? nullptr : &br, 64);
        }

        s.setKnobs(settle);
        const size_t tail = quarter * 2;
        auto tl = noise(tail, 0.3f, 3), tr = noise(tail, 0.3f, 4);
        s.process(tl, &tr);
        const size_t from = tail / 2;
        for (const auto* ch : {&tl, &tr}) {
            float peak = 0.0f;
            for (size_t i = from; i < tail; ++i) {
                ASSERT_TRUE(std::isfinite((*ch)[i])) << "sample " << i;
                peak = std::max(peak, std::fabs((*ch)[i]));
            }
            EXPECT_LT(peak, 1000.0f);
            EXPECT_GT(rms(ch->data() + from, tail - from), 1e-3);
        }
    }
}

} // namespace trvl::fxtest
