#include "core/effects/pitch_hold_combo.h"

#include "core/effects/combo_profiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <smmintrin.h>
#include <type_traits>
#include <utility>

namespace trvl {

namespace {

inline void zeroBelow(float& v, float limit) {
    if (std::fabs(v) < limit) v = 0.0f;
}

} // namespace

// ---- Pitch shifter ----

void PitchShifter::init(int maxFrames) {
    (void)maxFrames;
    ring.allocate(2 * static_cast<size_t>(kRingSize));
}

void PitchShifter::process(const StereoBuffer& b, const PitchKnobs& k, const SlotTiming& t) {
    ratio = k.ratio;
    wetTarget = k.wet;
    sliceRate = k.sliceRate;
    if (t.startAtTargets) wet = std::clamp(wetTarget, 0.0f, 1.0f);
    if (wetTarget == 0.0f && wet == 0.0f) return; // fully dry: the rings are not fed either
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    const int64_t n = b.left.frames;
    if (!ring.data() || !inL || n <= 0 || b.left.sampleRate <= 0 || !(sliceRate > 0.0f)) return;

    const float sr = static_cast<float>(b.left.sampleRate);
    const float slice = sr / sliceRate;
    const float drift = slice * (ratio - 1.0f);
    const float start = std::max(drift, 0.0f);
    if (t.startAtTargets) {
        // Both grains run at the pitch set now, as if they had started with it; otherwise they
        // would read the input unshifted, in step with each other, until their first wrap.
        offsetA = offsetB = start;
        speedA = speedB = drift;
    }
    wetTarget = std::clamp(wetTarget, 0.0f, 1.0f);
    const float inc = sliceRate / sr;

    ring.markRing(2 * static_cast<size_t>(writeIndex), 2 * static_cast<size_t>(n));
    if (ring.allResident())
        run(inL, inR, n, ring.plain(), inc, start, drift);
    else
        run(inL, inR, n, ring.guarded(), inc, start, drift);
}

namespace {

using Pair = float __attribute__((vector_size(8)));

// Both channels of ring position i (the two floats share a page).
inline Pair loadPair(SampleMemory::Plain v, size_t i) {
    Pair p;
    std::memcpy(&p, v.p + 2 * i, sizeof p);
    return p;
}
inline Pair loadPair(SampleMemory::Guarded v, size_t i) {
    return v.resident(2 * i) ? loadPair(SampleMemory::Plain{v.p}, i) : Pair{0.0f, 0.0f};
}

// The fractional part of v in [0, 2), the increment of a phase in [0, 1): v - floor(v)
// without the rounding instruction on the phase's dependency chain (both are exact).
inline float wrapOnce(float v) { return v < 1.0f ? v : v - 1.0f; }

} // namespace

template <typename View>
void PitchShifter::run(float* inL, float* inR, int64_t n, View view, float inc, float start, float drift) {
    // In chunks, pass by pass, each computing for every sample what the per-sample form does:
    // 1. sample by sample (a settled chunk four at a time) what does not depend on the audio:
    //    the phase, the grains' latched start and speed, the wet share;
    // 2. four at a time: the read positions, their whole parts and fractions, the windows;
    // 3. sample by sample: the rings, written and read (both channels of a point at once), or,
    //    when no read of the chunk could see a later frame's write, the chunk's writes at once;
    // 4. four at a time (two frames of two channels): interpolation and mix, reading the points
    //    from pass 3 or straight from the ring.
    using Lanes = float __attribute__((vector_size(16)));
    using Ints = int32_t __attribute__((vector_size(16)));
    using UInts = uint32_t __attribute__((vector_size(16)));
    // Every page resident: pass 3 may write a whole chunk first (see there).
    constexpr bool kDirect = std::is_same_v<View, SampleMemory::Plain>;
    constexpr int64_t kChunk = 64;
    alignas(16) float hA[kChunk], hB[kChunk], offA[kChunk], offB[kChunk], spA[kChunk], spB[kChunk],
        wetAt[kChunk], winA[kChunk], winB[kChunk], fracA[kChunk], fracB[kChunk];
    alignas(16) int32_t atA[kChunk], atB[kChunk];
    // Per frame the two interpolation points of each grain, both channels: a, a + 1.
    alignas(16) float pointsA[4 * kChunk], pointsB[4 * kChunk];
    // The quick wrap holds for any increment in [0, 1); anything else takes floor's.
    const bool quickWrap = inc >= 0.0f && inc < 1.0f;
    auto wrapOnce4 = [](Lanes v) { return v < 1.0f ? v : v - 1.0f; };
    float* mem = ring.data();
    int32_t w = writeIndex;
    float h = phase;
    float wt = wet;
    const float target = wetTarget;
    float oA = offsetA, oB = offsetB, sA = speedA, sB = speedB;
    for (int64_t done = 0; done < n; done += kChunk) {
        const int64_t m = n - done < kChunk ? n - done : kChunk;
        // 1. Once the wet share has settled on a value its smoothing maps to itself, most chunks
        //    do not wrap the phase: the plain running sum, its last value below 1, is the wrapped
        //    one, and grain A keeps its start and speed. Otherwise the chunk runs with the wraps.
        bool unwrapped = false;
        // Such a chunk keeps its latches out of the arrays: A's as they are, B's before the
        // chunk up to frame splitB and (start, drift) after it.
        int32_t splitB = 0;
        float offBefore = 0.0f, speedBefore = 0.0f;
        if (quickWrap && 0.01f * target + 0.99f * wt == wt) {
            // The running sum four at a time, with grain B's phases alongside (kept only if the
            // chunk does not wrap). Grain B restarts after the first frame whose step wraps it
            // (all restarts latch the same start and speed), so its latches split the chunk once.
            float hh = h;
            int64_t first = m, j = 0;
            for (; j + 4 <= m; j += 4) {
                const float h1 = hh + inc, h2 = h1 + inc, h3 = h2 + inc;
                const Lanes a = {hh, h1, h2, h3};
                hh = h3 + inc;
                *reinterpret_cast<Lanes*>(hA + j) = a;
                const Lanes b = wrapOnce4(a + 0.5f);
                *reinterpret_cast<Lanes*>(hB + j) = b;
                const int wraps = _mm_movemask_ps(__builtin_bit_cast(__m128, wrapOnce4(b + inc) < b));
                if (wraps && first == m) first = j + std::countr_zero(static_cast<unsigned>(wraps));
            }
            for (; j < m; ++j) {
                hA[j] = hh;
                hB[j] = wrapOnce(hh + 0.5f);
                if (wrapOnce(hB[j] + inc) < hB[j] && first == m) first = j;
                hh = hh + inc;
            }
            if (hh < 1.0f) {
                unwrapped = true;
                h = hh;
                for (int64_t i = 0; i < m; ++i) wetAt[i] = wt;
                splitB = static_cast<int32_t>(first);
                offBefore = oB;
                speedBefore = sB;
                if (first < m) {
                    oB = start;
                    sB = drift;
                }
            }
        }
        for (int64_t i = 0; i < m && !unwrapped; ++i) {
            wt = 0.01f * target + 0.99f * wt;
            wetAt[i] = wt;
            hA[i] = h;
            offA[i] = oA;
            spA[i] = sA;
            const float v = h + inc;
            const float nextA = quickWrap ? wrapOnce(v) : v - std::floor(v);
            if (nextA < h) {
                oA = start;
                sA = drift;
            }
            const float u = h + 0.5f;
            const float b = quickWrap ? wrapOnce(u) : u - std::floor(u);
            hB[i] = b;
            offB[i] = oB;
            spB[i] = sB;
            const float z = b + inc;
            if ((quickWrap ? wrapOnce(z) : z - std::floor(z)) < b) {
                oB = start;
                sB = drift;
            }
            h = nextA;
        }
        // 2. (a partial last vector reads and computes values that are never used)
        for (int64_t i = m; i < (m + 3) / 4 * 4; ++i)
            hA[i] = hB[i] = offA[i] = offB[i] = spA[i] = spB[i] = 0.0f;
        const Lanes behind = {kReadBehind, kReadBehind, kReadBehind, kReadBehind};
        // Whether some read of the chunk could see a write of a later frame of it, or its pair
        // of points straddles the ring's end (see the direct pass below).
        Ints clash = {0, 0, 0, 0};
        auto positions = [&](auto settled) {
            for (int64_t i = 0; i < m; i += 4) {
                const Ints wi = Ints{w, w, w, w} + Ints{0, 1, 2, 3} + static_cast<int32_t>(i) + kRingSize;
                const Lanes base = __builtin_convertvector(wi, Lanes);
                const Lanes ha = *reinterpret_cast<const Lanes*>(hA + i),
                            hb = *reinterpret_cast<const Lanes*>(hB + i);
                Lanes oa, sa, ob, sb;
                if constexpr (decltype(settled)::value) {
                    const Ints after = Ints{0, 1, 2, 3} + static_cast<int32_t>(i) > splitB;
                    auto splat = [](float v) { return Lanes{v, v, v, v}; };
                    oa = splat(oA);
                    sa = splat(sA);
                    ob = after ? splat(start) : splat(offBefore);
                    sb = after ? splat(drift) : splat(speedBefore);
                } else {
                    oa = *reinterpret_cast<const Lanes*>(offA + i);
                    sa = *reinterpret_cast<const Lanes*>(spA + i);
                    ob = *reinterpret_cast<const Lanes*>(offB + i);
                    sb = *reinterpret_cast<const Lanes*>(spB + i);
                }
                const Lanes pa = base - oa + ha * sa - behind;
                const Lanes pb = base - ob + hb * sb - behind;
                const Lanes fa = _mm_floor_ps(pa), fb = _mm_floor_ps(pb);
                const Ints ia = __builtin_bit_cast(Ints, _mm_cvttps_epi32(fa)),
                           ib = __builtin_bit_cast(Ints, _mm_cvttps_epi32(fb));
                *reinterpret_cast<Ints*>(atA + i) = ia;
                *reinterpret_cast<Ints*>(atB + i) = ib;
                *reinterpret_cast<Lanes*>(fracA + i) = pa - fa;
                *reinterpret_cast<Lanes*>(fracB + i) = pb - fb;
                *reinterpret_cast<Lanes*>(winA + i) = pitchGrainWindow(ha);
                *reinterpret_cast<Lanes*>(winB + i) = pitchGrainWindow(hb);
                if constexpr (kDirect) {
                    // A point k samples behind this frame's write is safe for 1 <= k <= ring - m:
                    // written already, or not again within the chunk (the pair's second point is
                    // k - 1 behind). Lanes past the chunk's end are not read: a clash there only
                    // costs the direct pass.
                    auto behindLess1 = [&](Ints at) {
                        return __builtin_bit_cast(Ints, __builtin_bit_cast(UInts, wi) -
                                                            __builtin_bit_cast(UInts, at) - 1u) &
                               kRingMask;
                    };
                    const int32_t far = kRingSize - static_cast<int32_t>(m) - 1;
                    clash |= (behindLess1(ia) > far) | (behindLess1(ib) > far) |
                             ((ia & kRingMask) == kRingMask) | ((ib & kRingMask) == kRingMask);
                }
            }
        };
        if (unwrapped)
            positions(std::true_type{});
        else
            positions(std::false_type{});

        // 3. Only finite samples enter the rings, so a NaN or an infinity cannot outlive its block.
        float* l = inL + done;
        float* r = inR ? inR + done : nullptr;
        const float* rIn = r ? r : l;
        auto load = [](const float* p) {
            Lanes v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        auto finite = [](Lanes v) {
            const Lanes a = __builtin_bit_cast(Lanes, __builtin_bit_cast(Ints, v) & 0x7fffffff);
            return __builtin_bit_cast(Lanes, __builtin_bit_cast(Ints, v) & (a <= 3.0e38f));
        };
        const bool direct =
            kDirect && !(clash[0] | clash[1] | clash[2] | clash[3]) && (w & kRingMask) + m <= kRingSize;
        if (direct) {
            float* dst = mem + 2 * static_cast<size_t>(w & kRingMask);
            int64_t i = 0;
            for (; i + 4 <= m; i += 4) {
                const Lanes kl = finite(load(l + i)), kr = finite(load(rIn + i));
                const Lanes lo = __builtin_shufflevector(kl, kr, 0, 4, 1, 5);
                const Lanes hi = __builtin_shufflevector(kl, kr, 2, 6, 3, 7);
                std::memcpy(dst + 2 * i, &lo, sizeof lo);
                std::memcpy(dst + 2 * i + 4, &hi, sizeof hi);
            }
            for (; i < m; ++i) {
                dst[2 * i] = std::fabs(l[i]) <= 3.0e38f ? l[i] : 0.0f;
                dst[2 * i + 1] = std::fabs(rIn[i]) <= 3.0e38f ? rIn[i] : 0.0f;
            }
            w += static_cast<int32_t>(m);
        } else {
            alignas(16) float keptL[kChunk], keptR[kChunk];
            for (int64_t i = 0; i < m; ++i) keptL[i] = std::fabs(l[i]) <= 3.0e38f ? l[i] : 0.0f;
            for (int64_t i = 0; i < m; ++i) keptR[i] = std::fabs(rIn[i]) <= 3.0e38f ? rIn[i] : 0.0f;
            for (int64_t i = 0; i < m; ++i, ++w) {
                const float kept[2] = {keptL[i], keptR[i]};
                std::memcpy(mem + 2 * static_cast<size_t>(w & kRingMask), kept, sizeof kept);
                const Pair a0 = loadPair(view, static_cast<size_t>(atA[i] & kRingMask));
                const Pair a1 = loadPair(view, static_cast<size_t>((atA[i] + 1) & kRingMask));
                const Pair b0 = loadPair(view, static_cast<size_t>(atB[i] & kRingMask));
                const Pair b1 = loadPair(view, static_cast<size_t>((atB[i] + 1) & kRingMask));
                std::memcpy(pointsA + 4 * i, &a0, sizeof a0);
                std::memcpy(pointsA + 4 * i + 2, &a1, sizeof a1);
                std::memcpy(pointsB + 4 * i, &b0, sizeof b0);
                std::memcpy(pointsB + 4 * i + 2, &b1, sizeof b1);
            }
        }

        // 4. Four frames per pass, in two vectors of two frames (left, right, left, right):
        //    out = (readB · winB + readA · winA) · wet + (1 - wet) · in.
        //    Frame i's points a, a + 1 (both channels) sit at atX(i), from the ring or stored.
        auto mix = [&](auto atA_, auto atB_) {
            auto low = [](Lanes v) { return __builtin_shufflevector(v, v, 0, 0, 1, 1); };
            auto high = [](Lanes v) { return __builtin_shufflevector(v, v, 2, 2, 3, 3); };
            // a and a + 1 of two frames.
            auto points = [&load](const float* p, const float* q, Lanes& a, Lanes& next) {
                const Lanes first = load(p), second = load(q);
                a = __builtin_shufflevector(first, second, 0, 1, 4, 5);
                next = __builtin_shufflevector(first, second, 2, 3, 6, 7);
            };
            int64_t i = 0;
            for (; i + 4 <= m; i += 4) {
                const Lanes fA = load(fracA + i), fB = load(fracB + i), wA = load(winA + i),
                            wB = load(winB + i);
                const Lanes wetNow = load(wetAt + i), inLeft = load(l + i), inRight = load(rIn + i);
                Lanes y[2];
                for (int half = 0; half < 2; ++half) {
                    const int64_t j = i + 2 * half;
                    Lanes a0, a1, b0, b1;
                    points(atA_(j), atA_(j + 1), a0, a1);
                    points(atB_(j), atB_(j + 1), b0, b1);
                    auto pick = [&](Lanes v) { return half ? high(v) : low(v); };
                    const Lanes x = half ? __builtin_shufflevector(inLeft, inRight, 2, 6, 3, 7)
                                         : __builtin_shufflevector(inLeft, inRight, 0, 4, 1, 5);
                    const Lanes readA = a0 + pick(fA) * (a1 - a0);
                    const Lanes readB = b0 + pick(fB) * (b1 - b0);
                    const Lanes wt4 = pick(wetNow);
                    y[half] = (readB * pick(wB) + readA * pick(wA)) * wt4 + (1.0f - wt4) * x;
                }
                const Lanes outLeft = __builtin_shufflevector(y[0], y[1], 0, 2, 4, 6);
                std::memcpy(l + i, &outLeft, sizeof outLeft);
                if (r) {
                    const Lanes outRight = __builtin_shufflevector(y[0], y[1], 1, 3, 5, 7);
                    std::memcpy(r + i, &outRight, sizeof outRight);
                }
            }
            for (; i < m; ++i) {
                Pair a0, a1, b0, b1;
                std::memcpy(&a0, atA_(i), sizeof a0);
                std::memcpy(&a1, atA_(i) + 2, sizeof a1);
                std::memcpy(&b0, atB_(i), sizeof b0);
                std::memcpy(&b1, atB_(i) + 2, sizeof b1);
                const Pair readA = a0 + fracA[i] * (a1 - a0);
                const Pair readB = b0 + fracB[i] * (b1 - b0);
                const Pair x = {l[i], rIn[i]};
                const Pair y = (readB * winB[i] + readA * winA[i]) * wetAt[i] + (1.0f - wetAt[i]) * x;
                l[i] = y[0];
                if (r) r[i] = y[1];
            }
        };
        if (direct)
            mix([&](int64_t i) { return mem + 2 * static_cast<size_t>(atA[i] & kRingMask); },
                [&](int64_t i) { return mem + 2 * static_cast<size_t>(atB[i] & kRingMask); });
        else
            mix([&](int64_t i) { return pointsA + 4 * i; }, [&](int64_t i) { return pointsB + 4 * i; });
    }
    phase = h;
    wet = wt;
    offsetA = oA, offsetB = oB, speedA = sA, speedB = sB;
    writeIndex = w & kRingMask;
}

// ---- Sample and hold ----

void SampleAndHold::init(int maxFrames) {
    if (maxFrames <= 0) return;
    dryLeft.allocate(static_cast<size_t>(maxFrames));
    dryRight.allocate(static_cast<size_t>(maxFrames));
}

void SampleAndHold::reset(int sampleRate) {
    counter = 0.0f;
    // Both held values restart from silence, so no value from before the reset can sound.
    heldLeft = 0.0f;
    heldRight = 0.0f;
    toneFilter.setSampleRate(sampleRate);
    toneFilter.clearState();
}

void SampleAndHold::designTone() {
    if (tone == designedTone_ && toneFilter.left.sampleRate == designedRate_) return;
    designedTone_ = tone;
    designedRate_ = toneFilter.left.sampleRate;
    toneFilter.setFrequency(700.0f * std::exp(3.5f * tone));
    toneFilter.setResonance(10.0f);
    toneFilter.rbjLowPass();
    toneFilter.syncRight();
}

namespace {

// trunc(v / step) * step is not always a fixed point in float: re-applied every sample it can
// move a held value by a step or two before it settles. The held value is re-quantised each
// sample until it settles; from then on the division is skipped, which changes nothing.
struct Quantiser {
    float step;
    bool on;
    bool settled = false;
    void hold(float& held) {
        if (!on || settled) return;
        const float q = std::trunc(held / step) * step;
        settled = q == held;
        held = q;
    }
};

using HoldLanes = float __attribute__((vector_size(16)));
using HoldBits = int32_t __attribute__((vector_size(16)));

// One sample's count, hold and quantisation, left and right in lanes 0 and 1.
inline void holdSample(HoldLanes x, float& cnt, float per, HoldLanes& held, Quantiser& qL, Quantiser& qR) {
    if (cnt > per) {
        // Held on into later blocks, so only a finite sample may be taken.
        const HoldBits bits = std::bit_cast<HoldBits>(x);
        const HoldLanes magnitude = std::bit_cast<HoldLanes>(bits & 0x7FFFFFFF);
        constexpr float kMax = std::numeric_limits<float>::max();
        held = std::bit_cast<HoldLanes>(bits & (magnitude <= HoldLanes{kMax, kMax, kMax, kMax}));
        cnt -= per;
        qL.settled = qR.settled = false;
    }
    if (qL.on && !(qL.settled && qR.settled)) {
        float hl = held[0], hr = held[1];
        qL.hold(hl);
        qR.hold(hr);
        held = HoldLanes{hl, hr, 0.0f, 0.0f};
    }
}

} // namespace

void SampleAndHold::process(const StereoBuffer& b, const SampleHoldKnobs& k, const SlotTiming& t) {
    frequency = k.frequency;
    step = k.bitReduce;
    wetTarget = k.wet;
    tone = k.tone;
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    const int64_t capacity = static_cast<int64_t>(dryLeft.size());
    if (!dryLeft.data() || !dryRight.data() || capacity == 0 || !inL || b.left.frames <= 0 ||
        b.left.sampleRate <= 0)
        return;
    if (t.startAtTargets) {
        period = std::max(static_cast<float>(b.left.sampleRate) / std::max(frequency, 10.0f), 1.0f);
        dryAmount = 1.0f - wetTarget;
    }
    if (tone < 1.0f && toneFilter.left.activeStages() != 1) {
        processInPasses(b);
        return;
    }
    if (inR)
        fused<true>(b, capacity);
    else
        fused<false>(b, capacity);
}

// Hold, quantisation, the one-stage tone filter and the dry mix as one loop: each sample goes
// through all four in the order of processInPasses (the dry input is read before its sample
// is replaced), with every value the loop changes in a local.
template <bool kStereo> void SampleAndHold::fused(const StereoBuffer& b, int64_t capacity) {
    const float sr = static_cast<float>(b.left.sampleRate);
    for (int64_t offset = 0; offset < b.left.frames; offset += capacity) {
        const int64_t n = std::min(capacity, b.left.frames - offset);
        float* l = b.left.samples + offset;
        float* r = kStereo ? b.right.samples + offset : l;

        frequency = std::max(frequency, 10.0f);
        const float d = std::max(sr / frequency, 1.0f) * 0.003f;
        // Period and dry share both at their float fixed points: the glides would leave every
        // value as it is, so the chunk can skip them.
        const float nextDry = 0.995f * dryAmount + 0.005f * (1.0f - wetTarget);
        const bool settled = 0.997f * period + d == period &&
                             std::bit_cast<uint32_t>(nextDry) == std::bit_cast<uint32_t>(dryAmount);
        if (tone < 1.0f) {
            designTone();
            if (settled)
                settledChunk<kStereo, true>(l, r, n);
            else
                fusedChunk<kStereo, true>(l, r, n, d);
            toneFilter.flushDenormals();
            // The filter is the only recursive state a non-finite input could reach.
            toneFilter.resetIfNaN();
        } else if (settled) {
            settledChunk<kStereo, false>(l, r, n);
        } else {
            fusedChunk<kStereo, false>(l, r, n, d);
        }
        dryAmount = dryAmount < 1e-8f ? 0.0f : dryAmount;
    }
}

template <bool kStereo, bool kFiltered>
void SampleAndHold::fusedChunk(float* l, float* r, int64_t n, float d) {
    // The two channels side by side in vector lanes (left in lane 0, right in lane 1); every
    // lane computes what the scalar passes compute, in their order.
    using Lanes = float __attribute__((vector_size(16)));
    auto all = [](float v) { return Lanes{v, v, v, v}; };
    BiquadSection& fl = toneFilter.left;
    BiquadSection& fr = toneFilter.right;
    const Lanes b0 = all(fl.b0), b1 = all(fl.b1), b2 = all(fl.b2), a1 = all(fl.a1), a2 = all(fl.a2);
    Lanes x1 = {fl.xState[0], fr.xState[0], 0.0f, 0.0f}, x2 = {fl.xState[1], fr.xState[1], 0.0f, 0.0f};
    Lanes y1 = {fl.yState[0], fr.yState[0], 0.0f, 0.0f}, y2 = {fl.yState[1], fr.yState[1], 0.0f, 0.0f};

    Quantiser qL{step, step > 0.0001f}, qR{step, step > 0.0001f};
    float cnt = counter, per = period;
    Lanes held = {heldLeft, heldRight, 0.0f, 0.0f};
    const float dryTarget = 1.0f - wetTarget;
    float da = dryAmount;
    // The dry share glides per sample until it stops moving in float; from then on the mix is
    // constant (and all wet leaves the held signal as it is, so that a non-finite dry input
    // cannot leak in).
    bool gliding = true, allWet = false;
    Lanes dryShare = all(da), wetShare = all(1.0f - da);
    for (int64_t i = 0; i < n; ++i) {
        const Lanes x = {l[i], r[i], 0.0f, 0.0f};
        cnt += 1.0f;
        per = 0.997f * per + d;
        holdSample(x, cnt, per, held, qL, qR);
        Lanes y = held;
        if constexpr (kFiltered) {
            y = b0 * held + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = held, y2 = y1, y1 = y;
        }
        Lanes out;
        if (gliding) {
            out = dryShare * x + wetShare * y;
            const float next = 0.995f * da + 0.005f * dryTarget;
            gliding = next != da;
            da = next;
            allWet = da == 0.0f;
            dryShare = all(da), wetShare = all(1.0f - da);
        } else if (!allWet) {
            out = dryShare * x + wetShare * y;
        } else {
            out = y;
        }
        l[i] = out[0];
        if constexpr (kStereo) r[i] = out[1];
    }
    counter = cnt;
    period = per;
    heldLeft = held[0];
    heldRight = held[1];
    dryAmount = da;
    if constexpr (kFiltered) {
        fl.xState[0] = x1[0], fl.xState[1] = x2[0], fl.yState[0] = y1[0], fl.yState[1] = y2[0];
        if (kStereo) fr.xState[0] = x1[1], fr.xState[1] = x2[1], fr.yState[0] = y1[1], fr.yState[1] = y2[1];
    }
}

// fusedChunk with the period and the dry share fixed. Between holds, once the quantiser has
// settled and both filter inputs in the history equal the held value, the filter's feed-forward
// sum is one constant, so those samples run only the recursion.
template <bool kStereo, bool kFiltered> void SampleAndHold::settledChunk(float* l, float* r, int64_t n) {
    using Lanes = float __attribute__((vector_size(16)));
    using LaneBits = int32_t __attribute__((vector_size(16)));
    auto all = [](float v) { return Lanes{v, v, v, v}; };
    BiquadSection& fl = toneFilter.left;
    BiquadSection& fr = toneFilter.right;
    const Lanes b0 = all(fl.b0), b1 = all(fl.b1), b2 = all(fl.b2), a1 = all(fl.a1), a2 = all(fl.a2);
    Lanes x1 = {fl.xState[0], fr.xState[0], 0.0f, 0.0f}, x2 = {fl.xState[1], fr.xState[1], 0.0f, 0.0f};
    Lanes y1 = {fl.yState[0], fr.yState[0], 0.0f, 0.0f}, y2 = {fl.yState[1], fr.yState[1], 0.0f, 0.0f};

    Quantiser qL{step, step > 0.0001f}, qR{step, step > 0.0001f};
    float cnt = counter;
    const float per = period;
    Lanes held = {heldLeft, heldRight, 0.0f, 0.0f};
    const float da = dryAmount;
    // As in fusedChunk, the first sample always mixes; an all-wet mix passes the rest as is.
    const bool allWet = da == 0.0f;
    const Lanes dryShare = all(da), wetShare = all(1.0f - da);
    for (int64_t i = 0; i < n;) {
        {
            const Lanes x = {l[i], r[i], 0.0f, 0.0f};
            cnt += 1.0f;
            holdSample(x, cnt, per, held, qL, qR);
            Lanes y = held;
            if constexpr (kFiltered) {
                y = b0 * held + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1, x1 = held, y2 = y1, y1 = y;
            }
            const Lanes out = i == 0 || !allWet ? dryShare * x + wetShare * y : y;
            l[i] = out[0];
            if constexpr (kStereo) r[i] = out[1];
            ++i;
        }
        if (qL.on && !(qL.settled && qR.settled)) continue;
        Lanes c = held;
        if constexpr (kFiltered) {
            const LaneBits h = std::bit_cast<LaneBits>(held);
            const LaneBits same = (std::bit_cast<LaneBits>(x1) == h) & (std::bit_cast<LaneBits>(x2) == h);
            if (!(same[0] && same[1])) continue;
            c = b0 * held + b1 * x1 + b2 * x2;
        }
        for (; i < n; ++i) {
            const float next = cnt + 1.0f;
            if (next > per) break;
            cnt = next;
            Lanes y = c;
            if constexpr (kFiltered) {
                y = c - a1 * y1 - a2 * y2;
                y2 = y1, y1 = y;
            }
            if (allWet) {
                l[i] = y[0];
                if constexpr (kStereo) r[i] = y[1];
            } else {
                const Lanes x = {l[i], r[i], 0.0f, 0.0f};
                const Lanes out = dryShare * x + wetShare * y;
                l[i] = out[0];
                if constexpr (kStereo) r[i] = out[1];
            }
        }
    }
    counter = cnt;
    heldLeft = held[0];
    heldRight = held[1];
    if constexpr (kFiltered) {
        fl.xState[0] = x1[0], fl.xState[1] = x2[0], fl.yState[0] = y1[0], fl.yState[1] = y2[0];
        if (kStereo) fr.xState[0] = x1[1], fr.xState[1] = x2[1], fr.yState[0] = y1[1], fr.yState[1] = y2[1];
    }
}

void SampleAndHold::processInPasses(const StereoBuffer& b) {
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    float* dl = dryLeft.data();
    float* dr = dryRight.data();
    const int64_t capacity = static_cast<int64_t>(dryLeft.size());
    if (!dl || !dr || capacity == 0 || !inL || b.left.frames <= 0 || b.left.sampleRate <= 0) return;

    const float sr = static_cast<float>(b.left.sampleRate);
    for (int64_t offset = 0; offset < b.left.frames; offset += capacity) {
        const int64_t n = std::min(capacity, b.left.frames - offset);
        float* l = inL + offset;
        float* r = inR ? inR + offset : nullptr;

        frequency = std::max(frequency, 10.0f);
        const float d = std::max(sr / frequency, 1.0f) * 0.003f;
        std::copy(l, l + n, dl);
        std::copy(r ? r : l, (r ? r : l) + n, dr);

        Quantiser qL{step, step > 0.0001f}, qR{step, step > 0.0001f};
        float cnt = counter, per = period, hl = heldLeft, hr = heldRight;
        for (int64_t i = 0; i < n; ++i) {
            cnt += 1.0f;
            per = 0.997f * per + d;
            if (cnt > per) {
                // Held on into later blocks, so only a finite sample may be taken.
                hl = std::isfinite(dl[i]) ? dl[i] : 0.0f;
                hr = std::isfinite(dr[i]) ? dr[i] : 0.0f;
                cnt -= per;
                qL.settled = qR.settled = false;
            }
            qL.hold(hl);
            qR.hold(hr);
            l[i] = hl;
            if (r) r[i] = hr;
        }
        counter = cnt;
        period = per;
        heldLeft = hl;
        heldRight = hr;

        if (tone < 1.0f) {
            designTone();
            toneFilter.processStereo(
                StereoBuffer{{n, l, b.left.sampleRate, true}, {n, r, b.left.sampleRate, true}});
            toneFilter.flushDenormals();
            // The filter is the only recursive state a non-finite input could reach.
            toneFilter.resetIfNaN();
        }

        // The dry share glides per sample; once it stops moving in float the mix is constant.
        const float dryTarget = 1.0f - wetTarget;
        float da = dryAmount;
        int64_t i = 0;
        for (; i < n; ++i) {
            const float next = 0.995f * da + 0.005f * dryTarget;
            l[i] = da * dl[i] + (1.0f - da) * l[i];
            if (r) r[i] = da * dr[i] + (1.0f - da) * r[i];
            const bool still = next == da;
            da = next;
            if (still) {
                ++i;
                break;
            }
        }
        if (i < n) {
            const float wetShare = 1.0f - da;
            if (da == 0.0f) {
                // All wet: the held signal stands as it is (and a non-finite dry input cannot leak in).
            } else {
                for (int64_t j = i; j < n; ++j) l[j] = da * dl[j] + wetShare * l[j];
                if (r) {
                    for (int64_t j = i; j < n; ++j) r[j] = da * dr[j] + wetShare * r[j];
                }
            }
        }
        dryAmount = da < 1e-8f ? 0.0f : da;
    }
}

// ---- Combo simulator ----

void ComboSimulator::init(int maxFrames) { (void)maxFrames; }

void ComboSimulator::reset(int rate) {
    sampleRate = rate;
    for (int i = 0; i < kBands; ++i) {
        for (BiquadSection* s : {&bankLeft[i], &bankRight[i]}) {
            s->setStages(1);
            s->setSampleRate(rate);
            s->clearState();
        }
    }
}

namespace {

// G single-stage sections in series, run together per sample so that their recursions
// overlap in the pipeline; each section does exactly the arithmetic of processBlock.
template <int G> struct SectionGroup {
    float c0[G], c1[G], c2[G], d1[G], d2[G];
    float x1[G], x2[G], y1[G], y2[G];

    void load(const BiquadSection* s) {
        for (int g = 0; g < G; ++g) {
            c0[g] = s[g].b0;
            c1[g] = s[g].b1;
            c2[g] = s[g].b2;
            d1[g] = s[g].a1;
            d2[g] = s[g].a2;
            x1[g] = s[g].xState[0];
            x2[g] = s[g].xState[1];
            y1[g] = s[g].yState[0];
            y2[g] = s[g].yState[1];
        }
    }
    void store(BiquadSection* s) const {
        for (int g = 0; g < G; ++g) {
            s[g].xState[0] = x1[g];
            s[g].xState[1] = x2[g];
            s[g].yState[0] = y1[g];
            s[g].yState[1] = y2[g];
        }
    }
    float run(float x) {
        for (int g = 0; g < G; ++g) {
            const float y = c0[g] * x + c1[g] * x1[g] + c2[g] * x2[g] - d1[g] * y1[g] - d2[g] * y2[g];
            x2[g] = x1[g];
            x1[g] = x;
            y2[g] = y1[g];
            y1[g] = y;
            x = y;
        }
        return x;
    }
};

constexpr int kComboGroup = 4;
static_assert(ComboSimulator::kBands % kComboGroup == 0);

void runGroup(BiquadSection* left, BiquadSection* right, float* l, float* r, int64_t n) {
    SectionGroup<kComboGroup> gl;
    gl.load(left);
    if (r) {
        SectionGroup<kComboGroup> gr;
        gr.load(right);
        for (int64_t i = 0; i < n; ++i) {
            l[i] = gl.run(l[i]);
            r[i] = gr.run(r[i]);
        }
        gr.store(right);
    } else {
        for (int64_t i = 0; i < n; ++i) l[i] = gl.run(l[i]);
    }
    gl.store(left);
}

// A non-finite input would otherwise circulate in the histories for good.
void clearIfNotFinite(BiquadSection& s) {
    if (!std::isfinite(s.xState[0] + s.xState[1] + s.yState[0] + s.yState[1])) s.clearState();
}

} // namespace

void ComboSimulator::process(const StereoBuffer& b, const ComboKnobs& k, const SlotTiming& t) {
    (void)t;
    depth = k.depth;
    size = k.size;
    type = std::clamp(k.profile, 0, kComboProfileCount - 1);
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    const int64_t n = b.left.frames;
    if (!inL || n <= 0) return;

    const ComboProfile& profile = kComboProfiles[type];
    const float nyquistLimit = 0.49f * static_cast<float>(sampleRate);
    for (int i = 0; i < kBands; ++i) {
        const float* band = profile.band[i];
        BiquadSection& l = bankLeft[i];
        // The peaking recipe stops at 20 kHz only; at low sample rates a band above the Nyquist
        // frequency would design an unstable section, so it stays below it.
        l.setFrequency(std::min(20.0f * std::exp(7.0f * band[0] + size), nyquistLimit));
        l.setGainDb((band[1] - 0.5f) * 60.0f * depth);
        l.setQ(20.0f * band[2] * band[2] + 0.1f);
        l.rbjPeaking();
        // The right bank would get the very same design: copy it instead of computing it twice.
        BiquadSection& r = bankRight[i];
        r.frequency = l.frequency;
        r.gainDb = l.gainDb;
        r.q = l.q;
        r.b0 = l.b0;
        r.b1 = l.b1;
        r.b2 = l.b2;
        r.a1 = l.a1;
        r.a2 = l.a2;
    }

    for (int i = 0; i < kBands; i += kComboGroup) runGroup(bankLeft + i, bankRight + i, inL, inR, n);

    const float gain = std::exp(depth * std::log(10.0f * profile.g + 0.01f));
    for (int64_t i = 0; i < n; ++i) inL[i] *= gain;
    if (inR) {
        for (int64_t i = 0; i < n; ++i) inR[i] *= gain;
    }

    for (int i = 0; i < kBands; ++i) {
        for (BiquadSection* s : {&bankLeft[i], &bankRight[i]}) {
            s->flushDenormals();
            clearIfNotFinite(*s);
        }
    }
}

// ---- Volume and pan ----

void VolumePan::process(const StereoBuffer& b, const VolumePanKnobs& k, const SlotTiming& t) {
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    const int64_t n = b.left.frames;
    if (!inL || n <= 0) return;

    volumeTarget = k.gain < 0.0f ? 0.0f : k.gain;
    panTarget = k.pan;
    widthTarget = k.width;
    if (t.startAtTargets) {
        volume = volumeTarget;
        pan = panTarget;
        width = widthTarget;
    }

    // The glides run sample by sample until they stop moving in float; from there the gains
    // are constant and the rest of the block runs as one vectorisable loop with the same
    // arithmetic.
    int64_t i = 0;
    for (; i < n; ++i) {
        const float v = 0.02f * volumeTarget + 0.98f * volume;
        const float p = 0.98f * pan + 0.02f * panTarget;
        const float w = 0.02f * widthTarget + 0.98f * width;
        if (v == volume && p == pan && w == width) break;
        volume = v;
        pan = p;
        width = w;
        const float xL = inL[i];
        const float xR = inR ? inR[i] : xL;
        inL[i] = ((1.0f + width) * xL + (1.0f - width) * xR) * 0.5f * (1.0f - pan) * volume;
        if (inR) inR[i] = ((1.0f + width) * xR + (1.0f - width) * xL) * 0.5f * (1.0f + pan) * volume;
    }
    if (i < n) {
        const float wPlus = 1.0f + width, wMinus = 1.0f - width;
        const float left = 1.0f - pan, right = 1.0f + pan, vol = volume;
        if (inR) {
            for (int64_t j = i; j < n; ++j) {
                const float xL = inL[j];
                const float xR = inR[j];
                inL[j] = (wPlus * xL + wMinus * xR) * 0.5f * left * vol;
                inR[j] = (wPlus * xR + wMinus * xL) * 0.5f * right * vol;
            }
        } else {
            for (int64_t j = i; j < n; ++j) {
                const float xL = inL[j];
                inL[j] = (wPlus * xL + wMinus * xL) * 0.5f * left * vol;
            }
        }
    }
    zeroBelow(width, 1e-6f);
    zeroBelow(pan, 1e-6f);
    zeroBelow(volume, 1e-6f);
}

} // namespace trvl
