// Runs one effect type through a real slot (knob clamping, gliding and mapping included) on
// whole signals, and the signal helpers the effect tests share.
#pragma once

#include "core/effects/effect_slot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace trvl::test {

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t n = 0, float v = 0.0f) : left(n, v), right(n, v) {}
    size_t size() const { return left.size(); }
};

class SlotRunner {
public:
    SlotRunner(int type, int rate, std::array<float, 5> knobs) : rate_(rate) {
        slot_.prepare(rate);
        slot_.type = type;
        setKnobs(knobs);
    }
    void setKnobs(std::array<float, 5> knobs) {
        for (int i = 0; i < 5; ++i) slot_.knob[i] = knobs[i];
    }
    void setKnob(int i, float v) { slot_.knob[i] = v; }
    EffectSlot& slot() { return slot_; }
    int rate() const { return rate_; }

    // In place, in blocks of `block` frames (the engine's chunk is at most 128).
    void run(Stereo& s, int64_t block = 128) { run(s.left.data(), s.right.data(), s.left.size(), block); }
    void runMono(std::vector<float>& l, int64_t block = 128) { run(l.data(), nullptr, l.size(), block); }

    void run(float* l, float* r, size_t frames, int64_t block = 128) {
        for (size_t off = 0; off < frames; off += static_cast<size_t>(block)) {
            const int64_t n = std::min<int64_t>(block, static_cast<int64_t>(frames - off));
            StereoBuffer b;
            b.left = {n, l + off, rate_, true};
            b.right = {n, r ? r + off : nullptr, rate_, true};
            slot_.process(b);
        }
    }

private:
    EffectSlot slot_{128};
    int rate_;
};

inline std::vector<float> sine(size_t n, double freq, int rate, double amp = 0.5, double phase = 0.0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(
            amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate + phase));
    return v;
}

// Deterministic white noise in [-amp, amp).
inline std::vector<float> noise(size_t n, double amp = 0.5, uint32_t seed = 1) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = static_cast<float>(amp * (static_cast<double>(seed) / 2147483648.0 - 1.0));
    }
    return v;
}

inline double rms(const float* x, size_t n) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += static_cast<double>(x[i]) * x[i];
    return n ? std::sqrt(s / static_cast<double>(n)) : 0.0;
}
inline double rms(const std::vector<float>& x, size_t from = 0) {
    return rms(x.data() + from, x.size() - from);
}

inline double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

// Frequency from the average spacing of rising zero crossings (linear interpolation).
inline double zeroCrossingFrequency(const std::vector<float>& x, size_t from, int rate) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

// Magnitude of x at `freq` by correlation over whole samples (a single-bin DFT).
inline double toneAmplitude(const float* x, size_t n, double freq, int rate) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double ph = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate;
        re += x[i] * std::cos(ph);
        im += x[i] * std::sin(ph);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Magnitudes of the first n/2 bins of x[0..n) (n a power of two), optionally Hann-windowed.
inline std::vector<double> spectrum(const float* x, size_t n, bool hann) {
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double w =
            hann ? 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n) : 1.0;
        a[i] = x[i] * w;
    }
    fft(a);
    std::vector<double> m(n / 2);
    for (size_t i = 0; i < n / 2; ++i) m[i] = std::abs(a[i]);
    return m;
}

// Frequency of the strongest bin between lo and hi Hz, refined by a parabola through its neighbours.
inline double peakFrequency(const float* x, size_t n, int rate, double lo, double hi) {
    const std::vector<double> m = spectrum(x, n, true);
    const double binHz = static_cast<double>(rate) / static_cast<double>(n);
    size_t best = 1;
    for (size_t i = 1; i + 1 < m.size(); ++i) {
        const double f = static_cast<double>(i) * binHz;
        if (f >= lo && f <= hi && m[i] > m[best]) best = i;
    }
    const double a = m[best - 1], b = m[best], c = m[best + 1];
    const double d = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
    return (static_cast<double>(best) + d) * binHz;
}

inline bool allFinite(const std::vector<float>& x, size_t from = 0) {
    for (size_t i = from; i < x.size(); ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}
inline float peak(const std::vector<float>& x, size_t from = 0) {
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// Drives a type through hostile input and knob jumps at one rate; the caller checks `out`.
// Phases: NaN/inf/denormal/full-scale bursts with knobs jumping every block, then clean noise
// with still knobs, which is what `recovered` looks at.
struct Torture {
    std::vector<float> outL, outR;
    size_t cleanFrom = 0;
};

inline Torture torture(int type, int rate, bool stereo, uint32_t seed) {
    SlotRunner r(type, rate, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    const size_t block = 128;
    const size_t hostileBlocks = 120,
                 cleanBlocks = std::max<size_t>(200, static_cast<size_t>(rate) * 3 / 128);
    Torture t;
    std::vector<float> l(block), rr(block);
    uint32_t s = seed;
    auto rnd = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f;
    };
    for (size_t bi = 0; bi < hostileBlocks + cleanBlocks; ++bi) {
        const bool hostile = bi < hostileBlocks;
        if (hostile) {
            // Knobs jump to the extremes or anywhere, including outside [0, 1].
            for (int k = 0; k < 5; ++k) {
                const float u = rnd();
                r.setKnob(k, u < 0.3f ? 0.0f : u < 0.6f ? 1.0f : u < 0.7f ? 1.5f * rnd() - 0.25f : rnd());
            }
        } else if (bi == hostileBlocks) {
            r.setKnobs({0.7f, 0.6f, 0.5f, 0.4f, 0.5f});
        }
        const int kind = hostile ? static_cast<int>(bi % 6) : -1;
        for (size_t i = 0; i < block; ++i) {
            float v = 0.3f * (2.0f * rnd() - 1.0f);
            switch (kind) {
            case 0:
                v = (i % 7 == 0) ? std::numeric_limits<float>::quiet_NaN() : v;
                break;
            case 1:
                v = (i % 5 == 0) ? ((i & 1) ? INFINITY : -INFINITY) : v;
                break;
            case 2:
                v = 1e-41f * (rnd() - 0.5f);
                break;
            case 3:
                v = (i & 1) ? 1.0f : -1.0f;
                break;
            case 4:
                v = 0.0f;
                break;
            default:
                break;
            }
            l[i] = v;
            rr[i] = kind == 3 ? -v : v * 0.7f;
        }
        r.run(l.data(), stereo ? rr.data() : nullptr, block);
        if (bi == hostileBlocks) t.cleanFrom = t.outL.size();
        t.outL.insert(t.outL.end(), l.begin(), l.end());
        if (stereo) t.outR.insert(t.outR.end(), rr.begin(), rr.end());
    }
    return t;
}

} // namespace trvl::test
