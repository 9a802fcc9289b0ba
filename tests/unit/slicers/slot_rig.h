// Test rig shared by the slicer, filter and delay tests: drives one EffectSlot the way the
// engine does (song position advanced per block), plus signals and measurements.
#pragma once

#include "core/effects/effect_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace trvl::test {

struct Signal {
    std::vector<float> left, right;
    explicit Signal(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// Deterministic white noise, uniform in [-amplitude, amplitude].
inline std::vector<float> noise(size_t n, uint32_t seed, float amplitude = 1.0f) {
    std::vector<float> v(n);
    uint32_t s = seed * 2654435761u + 12345u;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

inline std::vector<float> sine(size_t n, double hz, int rate, float amplitude = 1.0f) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return v;
}

inline Signal stereo(std::vector<float> l, std::vector<float> r) {
    Signal s;
    s.left = std::move(l);
    s.right = std::move(r);
    return s;
}

class SlotRig {
public:
    SlotRig(int type, int rate, std::array<float, 5> knobs = {}) : rate_(rate) {
        slot.prepare(rate);
        slot.type = type;
        setKnobs(knobs);
        setTempo(120.0);
    }

    void setKnobs(std::array<float, 5> k) {
        for (int i = 0; i < 5; ++i) slot.knob[i] = k[size_t(i)];
    }
    void setKnob(int i, float v) { slot.knob[i] = v; }

    void setTempo(double bpm) { setBeatsPerSample(bpm / 60.0 / rate_); }
    void setBeatsPerSample(double bps) {
        bps_ = bps;
        slot.samplesPerWholeNote = int32_t(std::lround(4.0 / bps));
    }
    int rate() const { return rate_; }

    // In place, in blocks of blockSize frames (the last one holds the remainder); a null
    // right channel runs the slot in mono.
    void run(float* l, float* r, size_t frames, size_t blockSize = 128) {
        for (size_t off = 0; off < frames; off += blockSize) {
            const size_t n = std::min(blockSize, frames - off);
            StereoBuffer b;
            b.left = {int64_t(n), l + off, rate_, true};
            b.right = {int64_t(n), r ? r + off : nullptr, rate_, true};
            slot.songPosition = position;
            slot.beatsPerSample = bps_;
            slot.process(b);
            position += double(n) * bps_;
        }
    }
    void run(Signal& s, size_t blockSize = 128) { run(s.left.data(), s.right.data(), s.size(), blockSize); }
    // Runs a fresh copy of the input and returns the output.
    Signal process(const Signal& in, size_t blockSize = 128) {
        Signal s = in;
        run(s, blockSize);
        return s;
    }

    EffectSlot slot{128};
    double position = 0.0;

private:
    int rate_;
    double bps_ = 0.0;
};

// Magnitude in dB of an impulse response at frequency hz.
inline double responseDb(const std::vector<float>& h, double hz, int rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    // Rotating phasor, renormalised now and then to keep it on the unit circle.
    std::complex<double> acc = 0.0, z = 1.0;
    const std::complex<double> step = std::polar(1.0, -w);
    for (size_t n = 0; n < h.size(); ++n) {
        acc += double(h[n]) * z;
        z *= step;
        if ((n & 1023) == 1023) z /= std::abs(z);
    }
    return 20.0 * std::log10(std::max(std::abs(acc), 1e-30));
}

// Frequencies from 20 Hz to 20 kHz, `perOctave` per octave.
inline std::vector<double> audibleBand(int perOctave = 6) {
    std::vector<double> f;
    for (double x = 20.0; x <= 20000.0; x *= std::exp2(1.0 / perOctave)) f.push_back(x);
    return f;
}

inline double rms(const float* x, size_t n) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += double(x[i]) * x[i];
    return n ? std::sqrt(s / double(n)) : 0.0;
}

inline bool allFinite(const std::vector<float>& v, float bound) {
    for (float x : v)
        if (!(std::fabs(x) <= bound)) return false;
    return true;
}

// Robustness of one effect type: hostile input and knob jumps at several rates must give
// finite, bounded output, and the `settled` knob setting must afterwards pass a sine with
// a plausible level again (no state stuck at NaN, infinity or silence).
inline void checkRobustness(int type, std::array<float, 5> settled, float bound, double minGain = 0.1,
                            double maxGain = 10.0) {
    for (int rate : {22050, 44100, 96000, 192000}) {
        SCOPED_TRACE(::testing::Message() << "type " << type << " at " << rate << " Hz");
        SlotRig rig(type, rate);
        uint32_t seed = 7u + uint32_t(rate);
        auto rnd = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / 16777216.0f;
        };
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float hostile[] = {nan, inf, -inf, 1e-40f, -1e-42f, 1.0f, -1.0f, 0.0f};
        for (int block = 0; block < 600; ++block) {
            const size_t n = 1 + size_t(rnd() * 128.0f) % 128;
            // Knobs jump every block, now and then out of range as modulation can push them.
            for (int k = 0; k < 5; ++k) rig.setKnob(k, rnd() * 1.4f - 0.2f);
            if (block % 50 == 0)
                rig.setBeatsPerSample(block % 100 == 0 ? 0.0 : (60.0 + 200.0 * rnd()) / 60.0 / rate);
            Signal s(n);
            const int kind = block % 6;
            for (size_t i = 0; i < n; ++i) {
                float v = rnd() * 2.0f - 1.0f;
                if (kind == 1) v = hostile[size_t(rnd() * 8.0f) % 8];
                if (kind == 2) v = (i & 16) ? 1.0f : -1.0f;
                if (kind == 3) v *= 1e-39f;
                s.left[i] = v;
                s.right[i] = kind == 4 ? -v : v;
            }
            rig.run(s.left.data(), kind == 5 ? nullptr : s.right.data(), n);
            if (kind != 1) {
                ASSERT_TRUE(allFinite(s.left, bound)) << "block " << block;
                if (kind != 5) {
                    ASSERT_TRUE(allFinite(s.right, bound)) << "block " << block;
                }
            }
        }
        // Back to a plain setting and a sine: the effect must work again.
        rig.setKnobs(settled);
        rig.setTempo(120.0);
        const size_t n = size_t(rate) * 3;
        Signal s = stereo(sine(n, 440.0, rate, 0.5f), sine(n, 440.0, rate, 0.5f));
        rig.run(s);
        ASSERT_TRUE(allFinite(s.left, bound));
        ASSERT_TRUE(allFinite(s.right, bound));
        const size_t tail = size_t(rate);
        const double gain = rms(s.left.data() + n - tail, tail) / (0.5 / std::sqrt(2.0));
        EXPECT_GT(gain, minGain);
        EXPECT_LT(gain, maxGain);
        const double gainR = rms(s.right.data() + n - tail, tail) / (0.5 / std::sqrt(2.0));
        EXPECT_GT(gainR, minGain);
        EXPECT_LT(gainR, maxGain);
    }
}

} // namespace trvl::test
