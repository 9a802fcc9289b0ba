#include "core/effects/reverb_noise_generator.h"

#include "core/effects/dsp_random.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <smmintrin.h>

namespace trvl {

namespace {

// Four lanes of floats; every lane computes exactly what the scalar code would, in its order.
using Lanes = float __attribute__((vector_size(16)));

// Values with an exponent field below 64 (magnitude under 2^-63, about 1.1e-19) become 0.
inline float flushTiny(float v) { return std::fabs(v) < 0x1p-63f ? 0.0f : v; }
using LaneBits = int32_t __attribute__((vector_size(16)));
inline Lanes flushTiny(Lanes v) {
    // Lanes with an exponent field of 64 and up (NaN and infinity included) are kept, the others
    // become +0.
    const LaneBits bits = std::bit_cast<LaneBits>(v);
    const LaneBits magnitude = bits & 0x7FFFFFFF;
    return std::bit_cast<Lanes>(bits & (magnitude >= (64 << 23)));
}

// Four floats at any position: clang keeps a vector type's own alignment even where a typedef
// lowers it, so only memcpy gives an unaligned access in both compilers.
inline Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// What enters the wet path: a NaN or an infinity would circulate in the rings for good.
inline float finiteOrZero(float v) { return std::fabs(v) <= 3.0e38f ? v : 0.0f; }

bool isPassThrough(const BiquadSection& s) {
    return s.b0 == 1.0f && s.b1 == 0.0f && s.b2 == 0.0f && s.a1 == 0.0f && s.a2 == 0.0f;
}

// The right sections' histories set to the left ones'.
void mirrorState(StereoBiquad& f) {
    f.syncRight();
    std::memcpy(f.right.xState, f.left.xState, sizeof f.left.xState);
    std::memcpy(f.right.yState, f.left.yState, sizeof f.left.yState);
}

} // namespace

// ---- Reverb ----

void Reverb::init(int maxFrames) {
    (void)maxFrames;
    workLeft.allocate(kWorkFrames);
    workRight.allocate(kWorkFrames);
    combMemory.allocate(static_cast<size_t>(kLaneStride) * kLanes);
    allpassMemory.allocate(static_cast<size_t>(2 * kAllpasses) * kAllpassRing);
    inputHighPass.setFrequency(20.0f);
    inputHighPass.butterworthHighPass();
    for (int i = 0; i < kAllpasses; ++i) allpassDelayLeft[i] = allpassDelayRight[i] = allpassLength[i];
}

void Reverb::clearMemories() {
    // The ring position goes with the memories: the main thread reads it while it holds them.
    writeIndex = 0;
    workLeft.clear();
    workRight.clear();
    combMemory.clear();
}

void Reverb::reset(int sampleRate) {
    for (StereoBiquad& d : combDamping) {
        d.setStages(1);
        d.clearState();
    }
    damp = {};
    inputHighPass.setSampleRate(sampleRate);
    inputHighPass.setFrequency(20.0f);
    inputHighPass.butterworthHighPass();
    inputHighPass.clearState();
    for (StereoBiquad* lp : {&lowPass1, &lowPass2}) {
        lp->setSampleRate(sampleRate);
        lp->setFrequency(10000.0f);
        lp->butterworthLowPass();
        lp->syncRight();
        lp->clearState();
    }
    tone.setSampleRate(sampleRate);
}

namespace {

// One allpass diffuser over a block, in stretches that neither wrap the ring nor read what the
// same stretch writes, so that each stretch vectorises. Width 1: one channel over a ring of
// samples; width 2: left and right pairs over a ring of pairs.
template <int kWidth> void runAllpass(float* ring, int32_t w, int32_t delay, float g, float* x, int64_t n) {
    constexpr int32_t mask = Reverb::kAllpassMask;
    int64_t i = 0;
    while (i < n) {
        const int32_t rd = (w - delay) & mask;
        int64_t len = std::min<int64_t>(n - i, delay);
        len = std::min<int64_t>(len, Reverb::kAllpassRing - w);
        len = std::min<int64_t>(len, Reverb::kAllpassRing - rd);
        float* __restrict dst = ring + kWidth * w;
        const float* __restrict src = ring + kWidth * rd;
        float* __restrict io = x + kWidth * i;
        for (int64_t j = 0; j < kWidth * len; ++j) {
            const float in = io[j];
            const float y = flushTiny(src[j] - g * in);
            dst[j] = in + g * y;
            io[j] = y;
        }
        i += len;
        w = (w + static_cast<int32_t>(len)) & mask;
    }
}

// Segments of the comb loop: at most this many frames, so that what they read is never what
// they write (every comb reads at least 112 behind).
constexpr int kMaxSegment = 64;

// Rows that a reverb which never ran before reads while its memory is not yet resident: those
// reads see the zeros the pages hold without touching them.
alignas(64) const float kZeroRows[kMaxSegment] = {};

// How the rows [at, at + count) of a lane's ring can be read: every page resident, none, or some.
enum class RowsAre { Resident, Absent, Mixed };

RowsAre rowsAre(const SampleMemory* guard, size_t at, int64_t count) {
    if (!guard) return RowsAre::Resident;
    const bool first = guard->resident(at);
    const bool last = guard->resident(at + static_cast<size_t>(count) - 1);
    return first && last ? RowsAre::Resident : (!first && !last ? RowsAre::Absent : RowsAre::Mixed);
}

// Four frames per vector of every comb of one channel: write back m * gain + x (flushed) and sum
// the reads in the order (((c0 + c1) + c2) + c3 + ((c4 + c5) + c6) + c7) + ((c8 + c9) + c10).
template <int kVectors, int kChannel>
inline void combVectors(const float* const* src, int64_t s, float* dst, const Lanes* gain, const Lanes* in,
                        float* out) {
    constexpr size_t ring = Reverb::kLaneStride;
    auto got = [&](int c, int v) {
        const int ln = Reverb::lane(c, kChannel);
        const Lanes m = loadLanes(src[ln] + s + 4 * v);
        storeLanes(dst + ln * ring + 4 * v, flushTiny(m * gain[c] + in[v]));
        return m;
    };
    Lanes a[kVectors], b[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        a[v] = got(0, v);
        a[v] = a[v] + got(1, v);
        a[v] = a[v] + got(2, v);
        a[v] = a[v] + got(3, v);
    }
    for (int v = 0; v < kVectors; ++v) {
        b[v] = got(4, v);
        b[v] = b[v] + got(5, v);
        b[v] = b[v] + got(6, v);
        b[v] = b[v] + got(7, v);
        a[v] = a[v] + b[v];
    }
    for (int v = 0; v < kVectors; ++v) {
        b[v] = got(8, v);
        b[v] = b[v] + got(9, v);
        b[v] = b[v] + got(10, v);
        storeLanes(out + 4 * v, a[v] + b[v]);
    }
}

template <int kVectors>
inline void combFrames(const float* const* src, float* dst, const Lanes* gain, const float* x, float* outL,
                       float* outR, int64_t s) {
    // Both channels of the combs take the same (folded) input, which outL may overwrite.
    Lanes in[kVectors];
    for (int v = 0; v < kVectors; ++v) in[v] = loadLanes(x + s + 4 * v);
    combVectors<kVectors, 0>(src, s, dst + s, gain, in, outL + s);
    combVectors<kVectors, 1>(src, s, dst + s, gain, in, outR + s);
}

// One stretch of at most kMaxSegment frames of all combs, none crossing a damping turn nor the
// end of the rings; each lane runs along its own ring.
void combSegment(float* mem, const SampleMemory* guard, int32_t w, const int32_t* laneDelay,
                 const float* combGain, const float* x, float* outL, float* outR, int64_t count) {
    constexpr int32_t rows = Reverb::kCombRows;
    constexpr int32_t mask = Reverb::kCombMask;
    // A lane whose rows wrap around its ring or are resident only in part is gathered first.
    const float* src[Reverb::kLanes];
    alignas(16) float gathered[Reverb::kLanes][kMaxSegment];
    for (int ln = 0; ln < Reverb::kLanes; ++ln) {
        const size_t ring = static_cast<size_t>(ln) * Reverb::kLaneStride;
        const int32_t row = (w - laneDelay[ln]) & mask;
        const bool wrapping = row + count > rows;
        const RowsAre are = wrapping ? RowsAre::Mixed : rowsAre(guard, ring + row, count);
        if (are == RowsAre::Mixed) {
            for (int64_t s = 0; s < count; ++s) {
                const size_t at = ring + static_cast<size_t>((row + static_cast<int32_t>(s)) & mask);
                gathered[ln][s] = !guard || guard->resident(at) ? mem[at] : 0.0f;
            }
            src[ln] = gathered[ln];
        } else {
            src[ln] = are == RowsAre::Absent ? kZeroRows : mem + ring + row;
        }
    }
    Lanes gain[Reverb::kCombs];
    for (int c = 0; c < Reverb::kCombs; ++c)
        gain[c] = Lanes{combGain[c], combGain[c], combGain[c], combGain[c]};
    float* dst = mem + (w & mask);
    int64_t s = 0;
    for (; s + 8 <= count; s += 8) combFrames<2>(src, dst, gain, x, outL, outR, s);
    if (s + 4 <= count) {
        combFrames<1>(src, dst, gain, x, outL, outR, s);
        s += 4;
    }
    for (; s < count; ++s) {
        const float in = x[s];
        float sum[2];
        for (int ch = 0; ch < 2; ++ch) {
            auto got = [&](int c) {
                const int ln = Reverb::lane(c, ch);
                const float m = src[ln][s];
                dst[static_cast<size_t>(ln) * Reverb::kLaneStride + s] = flushTiny(m * combGain[c] + in);
                return m;
            };
            float a = got(0);
            a = a + got(1);
            a = a + got(2);
            a = a + got(3);
            float b = got(4);
            b = b + got(5);
            b = b + got(6);
            b = b + got(7);
            a = a + b;
            b = got(8);
            b = b + got(9);
            b = b + got(10);
            sum[ch] = a + b;
        }
        outL[s] = sum[0];
        outR[s] = sum[1];
    }
}

// The damping runs in two passes over a block of 64 rows. The first computes each lane's
// b0 x + b1 x1 + b2 x2 along time, with plain loads of the ring at the row and the two before;
// the second runs - a1 y1 - a2 y2, a recursion that runs only with lanes side by side, on four
// rows of four lanes turned around on the way in and back on the way out.
constexpr int kDampRows = 64;
constexpr int kDampLanes = 24; // lanes of a block rounded up to groups of four

struct DampScratch {
    alignas(16) float ff[kDampLanes][kDampRows];
};

// Lane k of `lanes` at rows + k * kLaneStride; xh + 2k: its last two inputs, older first,
// which it leaves at the block's.
void dampForward(float* rows, int lanes, float* xh, const Lanes* co, DampScratch& d) {
    constexpr size_t ring = Reverb::kLaneStride;
    for (int k = 0; k < lanes; ++k) {
        const float* p = rows + k * ring;
        float* out = d.ff[k];
        // The first rows take the history in front of them.
        const __m128i h =
            _mm_castps_si128(_mm_loadh_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(xh + 2 * k)));
        const __m128i x = _mm_castps_si128(loadLanes(p));
        const Lanes xm1 = _mm_castsi128_ps(_mm_alignr_epi8(x, h, 12));
        const Lanes xm2 = _mm_castsi128_ps(_mm_alignr_epi8(x, h, 8));
        storeLanes(out, co[0] * Lanes(_mm_castsi128_ps(x)) + co[1] * xm1 + co[2] * xm2);
        for (int r = 4; r < kDampRows; r += 4)
            storeLanes(out + r, co[0] * loadLanes(p + r) + co[1] * loadLanes(p + r - 1) +
                                    co[2] * loadLanes(p + r - 2));
        std::memcpy(xh + 2 * k, p + kDampRows - 2, 2 * sizeof(float));
    }
}

// Groups kFirst.. kFirst + kGroups - 1 of four lanes, their recursions side by side; with
// kPair the last group has only two.
template <int kFirst, int kGroups, bool kPair>
void dampRecursion(float* rows, float* h1, float* h2, const Lanes* co, const DampScratch& d) {
    constexpr size_t ring = Reverb::kLaneStride;
    constexpr int kFull = kPair ? kGroups - 1 : kGroups;
    const Lanes a1 = co[3], a2 = co[4];
    Lanes y1[kGroups], y2[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        y1[g] = loadLanes(h1 + 4 * (kFirst + g));
        y2[g] = loadLanes(h2 + 4 * (kFirst + g));
    }
    for (int r = 0; r < kDampRows; r += 4) {
        for (int g = 0; g < kFull; ++g) {
            const int k0 = 4 * (kFirst + g);
            __m128 t0 = loadLanes(d.ff[k0] + r), t1 = loadLanes(d.ff[k0 + 1] + r);
            __m128 t2 = loadLanes(d.ff[k0 + 2] + r), t3 = loadLanes(d.ff[k0 + 3] + r);
            _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
            Lanes y = t0 - a1 * y1[g] - a2 * y2[g];
            t0 = y;
            y = t1 - a1 * y - a2 * y1[g];
            t1 = y;
            y = t2 - a1 * y - a2 * Lanes(t0);
            t2 = y;
            y = t3 - a1 * y - a2 * Lanes(t1);
            t3 = y;
            y2[g] = t2;
            y1[g] = t3;
            _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
            float* p = rows + static_cast<size_t>(k0) * ring + r;
            storeLanes(p, t0);
            storeLanes(p + ring, t1);
            storeLanes(p + 2 * ring, t2);
            storeLanes(p + 3 * ring, t3);
        }
        if (kPair) {
            // Two lanes in the low halves of the rows; the high halves carry a copy of other rows
            // along and are never stored.
            constexpr int g = kGroups - 1;
            const int k0 = 4 * (kFirst + g);
            const __m128 a = loadLanes(d.ff[k0] + r), b = loadLanes(d.ff[k0 + 1] + r);
            const __m128 lo = _mm_unpacklo_ps(a, b), hi = _mm_unpackhi_ps(a, b);
            const Lanes z0 = lo - a1 * y1[g] - a2 * y2[g];
            const Lanes z1 = Lanes(_mm_movehl_ps(lo, lo)) - a1 * z0 - a2 * y1[g];
            const Lanes z2 = hi - a1 * z1 - a2 * z0;
            const Lanes z3 = Lanes(_mm_movehl_ps(hi, hi)) - a1 * z2 - a2 * z1;
            y2[g] = z2;
            y1[g] = z3;
            const __m128 ylo = _mm_movelh_ps(z0, z1), yhi = _mm_movelh_ps(z2, z3);
            float* p = rows + static_cast<size_t>(k0) * ring + r;
            storeLanes(p, _mm_shuffle_ps(ylo, yhi, _MM_SHUFFLE(2, 0, 2, 0)));
            storeLanes(p + ring, _mm_shuffle_ps(ylo, yhi, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
    for (int g = 0; g < kFull; ++g) {
        storeLanes(h1 + 4 * (kFirst + g), y1[g]);
        storeLanes(h2 + 4 * (kFirst + g), y2[g]);
    }
    if (kPair) {
        const int k0 = 4 * (kFirst + kGroups - 1);
        h1[k0] = y1[kGroups - 1][0], h1[k0 + 1] = y1[kGroups - 1][1];
        h2[k0] = y2[kGroups - 1][0], h2[k0 + 1] = y2[kGroups - 1][1];
    }
}

// Lanes of the damping turns first..last: the turns hold lanes 6j..6j + 5, the last one four.
constexpr int turnLaneBegin(int j) { return 6 * j; }
constexpr int turnLaneEnd(int j) { return j < 3 ? 6 * j + 6 : Reverb::kLanes; }

} // namespace

void Reverb::dampBlock(float* mem, int32_t row, int first, int last) {
    const BiquadSection& s = combDamping[0].left;
    const Lanes co[5] = {Lanes{s.b0, s.b0, s.b0, s.b0}, Lanes{s.b1, s.b1, s.b1, s.b1},
                         Lanes{s.b2, s.b2, s.b2, s.b2}, Lanes{s.a1, s.a1, s.a1, s.a1},
                         Lanes{s.a2, s.a2, s.a2, s.a2}};
    const int l0 = turnLaneBegin(first);
    const int lanes = turnLaneEnd(last) - l0;
    float* rows = mem + static_cast<size_t>(l0) * kLaneStride + row;
    DampScratch d;
    float *y1 = damp.y1 + l0, *y2 = damp.y2 + l0;
    dampForward(rows, lanes, damp.x + 2 * l0, co, d);
    // Up to three groups at a time: enough recursions to hide each one's latency without
    // running out of registers.
    switch (lanes) {
    case 22:
        dampRecursion<0, 3, false>(rows, y1, y2, co, d);
        dampRecursion<3, 3, true>(rows, y1, y2, co, d);
        break;
    case 18:
        dampRecursion<0, 3, false>(rows, y1, y2, co, d);
        dampRecursion<3, 2, true>(rows, y1, y2, co, d);
        break;
    case 16:
        dampRecursion<0, 2, false>(rows, y1, y2, co, d);
        dampRecursion<2, 2, false>(rows, y1, y2, co, d);
        break;
    case 12:
        dampRecursion<0, 3, false>(rows, y1, y2, co, d);
        break;
    case 10:
        dampRecursion<0, 3, true>(rows, y1, y2, co, d);
        break;
    case 6:
        dampRecursion<0, 2, true>(rows, y1, y2, co, d);
        break;
    default:
        dampRecursion<0, 1, false>(rows, y1, y2, co, d);
        break;
    }
    // Histories that were not touched are flushed already.
    for (int k = 0; k < 2 * kLanes; k += 4) storeLanes(damp.x + k, flushTiny(loadLanes(damp.x + k)));
    for (float* h : {damp.y1, damp.y2})
        for (int k = 0; k < kLanes; k += 4) storeLanes(h + k, flushTiny(loadLanes(h + k)));
}

namespace {

// Sections side by side in the lanes of a vector, each with its own coefficients and the
// arithmetic of processSample.
struct LaneSections {
    Lanes b0{}, b1{}, b2{}, a1{}, a2{}, x1{}, x2{}, y1{}, y2{};

    void load(int lane, const BiquadSection& f) {
        b0[lane] = f.b0;
        b1[lane] = f.b1;
        b2[lane] = f.b2;
        a1[lane] = f.a1;
        a2[lane] = f.a2;
        x1[lane] = f.xState[0];
        x2[lane] = f.xState[1];
        y1[lane] = f.yState[0];
        y2[lane] = f.yState[1];
    }
    static LaneSections of(const BiquadSection& f0, const BiquadSection& f1, const BiquadSection& f2,
                           const BiquadSection& f3) {
        LaneSections r;
        r.b0 = Lanes{f0.b0, f1.b0, f2.b0, f3.b0};
        r.b1 = Lanes{f0.b1, f1.b1, f2.b1, f3.b1};
        r.b2 = Lanes{f0.b2, f1.b2, f2.b2, f3.b2};
        r.a1 = Lanes{f0.a1, f1.a1, f2.a1, f3.a1};
        r.a2 = Lanes{f0.a2, f1.a2, f2.a2, f3.a2};
        r.x1 = Lanes{f0.xState[0], f1.xState[0], f2.xState[0], f3.xState[0]};
        r.x2 = Lanes{f0.xState[1], f1.xState[1], f2.xState[1], f3.xState[1]};
        r.y1 = Lanes{f0.yState[0], f1.yState[0], f2.yState[0], f3.yState[0]};
        r.y2 = Lanes{f0.yState[1], f1.yState[1], f2.yState[1], f3.yState[1]};
        return r;
    }
    void save(int lane, BiquadSection& f) const {
        f.xState[0] = x1[lane];
        f.xState[1] = x2[lane];
        f.yState[0] = y1[lane];
        f.yState[1] = y2[lane];
    }
    Lanes step(Lanes in) {
        const Lanes y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        return y;
    }
    // A step of lanes lo and lo + 1 only; the other two keep their histories.
    template <int lo> Lanes stepHalf(Lanes in) {
        const Lanes k1 = x1, k2 = x2, l1 = y1, l2 = y2;
        const Lanes y = step(in);
        constexpr int keep = 2 - lo;
        auto hold = [](Lanes& h, Lanes old) {
            h[keep] = old[keep];
            h[keep + 1] = old[keep + 1];
        };
        hold(x1, k1);
        hold(x2, k2);
        hold(y1, l1);
        hold(y2, l2);
        return y;
    }
    // Lanes in `kept` take back the histories of `s`: a run of plain steps that only some lanes
    // needed costs less than steps that leave the others alone one at a time.
    void restore(const LaneSections& s, LaneBits kept) {
        x1 = kept ? s.x1 : x1;
        x2 = kept ? s.x2 : x2;
        y1 = kept ? s.y1 : y1;
        y2 = kept ? s.y2 : y2;
    }
    // Lanes outside `active` keep their histories.
    Lanes step(Lanes x, LaneBits active) {
        const Lanes y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = active ? x1 : x2;
        x1 = active ? x : x1;
        y2 = active ? y1 : y2;
        y1 = active ? y : y1;
        return y;
    }
};

} // namespace

void Reverb::diffuse(const float* l, const float* r, float* out, float* scratch, int64_t n) {
    // The input high-pass runs on each channel; the fold to mono follows it, before the
    // allpasses: they are linear and the same on both channels, so the allpasses of the half sum
    // are the half sum of each channel's allpasses, to within float rounding, at half the work.
    // (The high-pass keeps its own channels: its poles sit next to z = 1, where a different
    // rounding of its input would grow into a slow drift far above float rounding.)
    // The recursions run a piece apart in one vector, the high-pass of both channels on piece
    // k + 1 beside the first low-pass on piece k, so that they overlap, and the second
    // low-pass in the fourth lane.
    constexpr int64_t kPiece = 32;
    float* rings = allpassMemory.data();
    const float gain = 0.65f * diffusion;
    auto allpasses = [&](int64_t at, int64_t m) {
        if (diffusion <= 0.0f) return;
        // When no ring wraps inside the piece, four samples at a time go through all seven in
        // one loop; each reads at least four positions behind what it writes, so every read
        // finds what the sample by sample order would.
        bool straight = true;
        for (int i = 0; i < kAllpasses; ++i) {
            const int32_t rd = (allpassWrite[i] - allpassLength[i]) & kAllpassMask;
            straight = straight && allpassLength[i] >= 4 && allpassWrite[i] + m <= kAllpassRing &&
                       rd + m <= kAllpassRing;
        }
        if (straight) {
            float* dst[kAllpasses];
            const float* src[kAllpasses];
            for (int i = 0; i < kAllpasses; ++i) {
                float* ring = rings + static_cast<size_t>(2 * i) * kAllpassRing;
                dst[i] = ring + allpassWrite[i];
                src[i] = ring + ((allpassWrite[i] - allpassLength[i]) & kAllpassMask);
            }
            const Lanes g = {gain, gain, gain, gain};
            float* o = out + at;
            int64_t j = 0;
            for (; j + 4 <= m; j += 4) {
                Lanes v = loadLanes(o + j);
#pragma GCC unroll 7
                for (int i = 0; i < kAllpasses; ++i) {
                    const Lanes y = flushTiny(loadLanes(src[i] + j) - g * v);
                    storeLanes(dst[i] + j, v + g * y);
                    v = y;
                }
                storeLanes(o + j, v);
            }
            for (; j < m; ++j) {
                float v = o[j];
                for (int i = 0; i < kAllpasses; ++i) {
                    const float y = flushTiny(src[i][j] - gain * v);
                    dst[i][j] = v + gain * y;
                    v = y;
                }
                o[j] = v;
            }
        }
        for (int i = 0; i < kAllpasses; ++i) {
            allpassDelayLeft[i] = allpassDelayRight[i] = allpassLength[i];
            allpassGain[i] = gain;
            if (!straight) {
                runAllpass<1>(rings + static_cast<size_t>(2 * i) * kAllpassRing, allpassWrite[i],
                              allpassLength[i], gain, out + at, m);
            }
            allpassWrite[i] = (allpassWrite[i] + static_cast<int32_t>(m)) & kAllpassMask;
        }
    };
    const float* rr = r ? r : l;
    inputHighPass.syncRight();
    if (inputHighPass.left.activeStages() != 1 || lowPass1.left.activeStages() != 1 ||
        lowPass2.left.activeStages() != 1) {
        for (int64_t i = 0; i < n; ++i) out[i] = finiteOrZero(l[i]);
        for (int64_t i = 0; i < n; ++i) scratch[i] = finiteOrZero(rr[i]);
        inputHighPass.left.processBlock(out, n);
        inputHighPass.right.processBlock(scratch, n);
        for (int64_t i = 0; i < n; ++i) out[i] = (out[i] + scratch[i]) * 0.5f;
        for (int64_t at = 0; at < n; at += kPiece) allpasses(at, std::min(kPiece, n - at));
        lowPass1.left.processBlock(out, n);
        lowPass2.left.processBlock(out, n);
        return;
    }
    // Lanes 0 and 1 the high-pass of the left and right channel, side by side for their half sum;
    // lane 2 the first low-pass, lane 3 the second two samples behind it: its input is then the
    // first's output of two steps ago, already in the history, so neither lane waits on the
    // other's newest step.
    LaneSections f;
    f.load(2, lowPass1.left);
    f.load(0, inputHighPass.left);
    f.load(1, inputHighPass.right);
    f.load(3, lowPass2.left);
    // The high-pass lanes take what comes in cleaned beforehand, a piece at a time: NaN and
    // infinities become 0. Left and right side by side, so that a step loads both at once.
    alignas(16) float pairs[2 * kPiece];
    auto cleanPairs = [&](const float* left, const float* right, int64_t count) {
        auto clean = [](Lanes v) {
            const LaneBits bits = std::bit_cast<LaneBits>(v);
            const Lanes magnitude = std::bit_cast<Lanes>(bits & 0x7FFFFFFF);
            return std::bit_cast<Lanes>(bits & (magnitude <= 3.0e38f));
        };
        int64_t j = 0;
        for (; j + 4 <= count; j += 4) {
            const Lanes x = clean(loadLanes(left + j)), y = clean(loadLanes(right + j));
            storeLanes(pairs + 2 * j, _mm_unpacklo_ps(x, y));
            storeLanes(pairs + 2 * j + 4, _mm_unpackhi_ps(x, y));
        }
        for (; j < count; ++j) {
            pairs[2 * j] = finiteOrZero(left[j]);
            pairs[2 * j + 1] = finiteOrZero(right[j]);
        }
    };
    auto input = [](const float* pair, float low, float late) {
        Lanes v = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair)));
        v[2] = low;
        v[3] = late;
        return v;
    };
    // One step of the first low-pass on out[g], with the high-pass lanes on a sample of the next
    // piece when `high`; the second low-pass takes out[g - 2] along and writes it back.
    auto lowStep = [&](int64_t g, const float* pair, bool high) {
        const LaneBits active = {high ? -1 : 0, high ? -1 : 0, -1, g >= 2 ? -1 : 0};
        const Lanes y = f.step(input(pair, out[g], f.y2[2]), active);
        if (g >= 2) out[g - 2] = y[3];
        return (y[0] + y[1]) * 0.5f;
    };
    const LaneBits highOnly = {-1, -1, 0, 0};
    int64_t m = std::min(kPiece, n);
    const LaneSections start = f;
    cleanPairs(l, rr, m);
    for (int64_t i = 0; i < m; ++i) {
        const Lanes y = f.step(input(pairs + 2 * i, 0.0f, 0.0f));
        out[i] = (y[0] + y[1]) * 0.5f;
    }
    f.restore(start, ~highOnly);
    allpasses(0, m);
    for (int64_t at = 0; at < n; at += kPiece) {
        // Piece [at, at + m) is diffused; the next one is high-passed and folded beside its
        // low-passes.
        const int64_t next = at + m;
        const int64_t following = std::min(kPiece, n - next);
        float* p = out + next;
        cleanPairs(l + next, rr + next, following);
        const int64_t paired = std::min(m, following);
        int64_t i = 0;
        for (; i < paired && at + i < 2; ++i) p[i] = lowStep(at + i, pairs + 2 * i, true);
        float* o = out + at;
        for (; i < paired; ++i) {
            const Lanes y = f.step(input(pairs + 2 * i, o[i], f.y2[2]));
            o[i - 2] = y[3];
            p[i] = (y[0] + y[1]) * 0.5f;
        }
        for (; i < m && at + i < 2; ++i) lowStep(at + i, kZeroRows, false);
        if (i < m) {
            const LaneSections high = f;
            for (; i < m; ++i) o[i - 2] = f.step(input(kZeroRows, o[i], f.y2[2]))[3];
            f.restore(high, highOnly);
        }
        for (int64_t j = paired; j < following; ++j) {
            const Lanes y = f.step(input(pairs + 2 * j, 0.0f, 0.0f), highOnly);
            p[j] = (y[0] + y[1]) * 0.5f;
        }
        if (following > 0) allpasses(next, following);
        m = following;
    }
    // The second low-pass catches up with the last one or two outputs of the first.
    const LaneBits lateOnly = {0, 0, 0, -1};
    for (int64_t g = std::max<int64_t>(n - 2, 0); g < n; ++g) {
        const float late = g == n - 1 ? f.y1[2] : f.y2[2];
        out[g] = f.step(Lanes{0.0f, 0.0f, 0.0f, late}, lateOnly)[3];
    }
    f.save(2, lowPass1.left);
    f.save(0, inputHighPass.left);
    f.save(1, inputHighPass.right);
    f.save(3, lowPass2.left);
}

void Reverb::diffusePairs(const float* l, const float* r, float* out, int64_t n) {
    // Both channels as interleaved pairs (left, right) in short pieces: cleaning, the input
    // high-pass, the seven allpasses (their rings hold pairs) and the fold, each with the
    // arithmetic of its own pass over separate channels, lane by lane; then the low-passes on
    // the folded signal.
    using Pair = float __attribute__((vector_size(8)));
    constexpr int64_t kPiece = 128;
    constexpr float fold = 2.0f * stereoWidth - 1.0f;
    alignas(16) float pairs[2 * kPiece];
    float* rings = allpassMemory.data();
    BiquadSection& hl = inputHighPass.left;
    BiquadSection& hr = inputHighPass.right;
    inputHighPass.syncRight();
    const bool oneStage = hl.activeStages() == 1;
    const Pair c0 = {hl.b0, hl.b0}, c1 = {hl.b1, hl.b1}, c2 = {hl.b2, hl.b2};
    const Pair d1 = {hl.a1, hl.a1}, d2 = {hl.a2, hl.a2};
    Pair x1 = {hl.xState[0], hr.xState[0]}, x2 = {hl.xState[1], hr.xState[1]};
    Pair y1 = {hl.yState[0], hr.yState[0]}, y2 = {hl.yState[1], hr.yState[1]};
    for (int64_t done = 0; done < n; done += kPiece) {
        const int64_t m = std::min(kPiece, n - done);
        const float* pl = l + done;
        const float* pr = (r ? r : l) + done;
        if (oneStage) {
            for (int64_t i = 0; i < m; ++i) {
                const Pair v = {pl[i], pr[i]};
                using PairBits = int32_t __attribute__((vector_size(8)));
                const PairBits bits = std::bit_cast<PairBits>(v);
                const Pair magnitude = std::bit_cast<Pair>(bits & 0x7FFFFFFF);
                const Pair x = std::bit_cast<Pair>(bits & (magnitude <= 3.0e38f));
                const Pair y = c0 * x + c1 * x1 + c2 * x2 - d1 * y1 - d2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                std::memcpy(pairs + 2 * i, &y, sizeof y);
            }
        } else {
            for (int64_t i = 0; i < m; ++i) {
                pairs[2 * i] = hl.processSample(finiteOrZero(pl[i]));
                pairs[2 * i + 1] = hr.processSample(finiteOrZero(pr[i]));
            }
        }
        if (diffusion > 0.0f) {
            for (int i = 0; i < kAllpasses; ++i) {
                allpassDelayLeft[i] = allpassDelayRight[i] = allpassLength[i];
                allpassGain[i] = 0.65f * diffusion;
                runAllpass<2>(rings + static_cast<size_t>(2 * i) * kAllpassRing, allpassWrite[i],
                              allpassLength[i], allpassGain[i], pairs, m);
                allpassWrite[i] = (allpassWrite[i] + static_cast<int32_t>(m)) & kAllpassMask;
            }
        }
        float* o = out + done;
        for (int64_t i = 0; i < m; ++i) {
            const float a = pairs[2 * i], c = pairs[2 * i + 1];
            const float sum = a + c, diff = a - c;
            o[i] = (sum + fold * diff) * 0.5f;
        }
    }
    if (oneStage) {
        hl.xState[0] = x1[0], hr.xState[0] = x1[1], hl.xState[1] = x2[0], hr.xState[1] = x2[1];
        hl.yState[0] = y1[0], hr.yState[0] = y1[1], hl.yState[1] = y2[0], hr.yState[1] = y2[1];
    }
    BiquadSection& f = lowPass1.left;
    BiquadSection& g = lowPass2.left;
    if (f.activeStages() != 1 || g.activeStages() != 1) {
        f.processBlock(out, n);
        g.processBlock(out, n);
        return;
    }
    float fx1 = f.xState[0], fx2 = f.xState[1], fy1 = f.yState[0], fy2 = f.yState[1];
    float gx1 = g.xState[0], gx2 = g.xState[1], gy1 = g.yState[0], gy2 = g.yState[1];
    for (int64_t i = 0; i < n; ++i) {
        const float x = out[i];
        const float y = f.b0 * x + f.b1 * fx1 + f.b2 * fx2 - f.a1 * fy1 - f.a2 * fy2;
        fx2 = fx1;
        fx1 = x;
        fy2 = fy1;
        fy1 = y;
        const float z = g.b0 * y + g.b1 * gx1 + g.b2 * gx2 - g.a1 * gy1 - g.a2 * gy2;
        gx2 = gx1;
        gx1 = y;
        gy2 = gy1;
        gy1 = z;
        out[i] = z;
    }
    f.xState[0] = fx1, f.xState[1] = fx2, f.yState[0] = fy1, f.yState[1] = fy2;
    g.xState[0] = gx1, g.xState[1] = gx2, g.yState[0] = gy1, g.yState[1] = gy2;
}

void Reverb::setRingForm(bool pairs) {
    // Allpass i's ring of pairs holds 2 * kAllpassRing floats; its mono form is their first
    // half. The fold makes the two forms equivalent: a mono value stands for two equal channels,
    // a pair for its half sum.
    float* rings = allpassMemory.data();
    if (!rings || pairs == pairedRings) return;
    pairedRings = pairs;
    for (int i = 0; i < kAllpasses; ++i) {
        float* ring = rings + static_cast<size_t>(2 * i) * kAllpassRing;
        if (pairs) {
            for (int32_t p = kAllpassRing - 1; p >= 0; --p) ring[2 * p] = ring[2 * p + 1] = ring[p];
        } else {
            for (int32_t p = 0; p < kAllpassRing; ++p) ring[p] = (ring[2 * p] + ring[2 * p + 1]) * 0.5f;
        }
    }
}

void Reverb::process(const StereoBuffer& b, const ReverbKnobs& k, const SlotTiming& t) {
    (void)t;
    dry = k.dry;
    wet = k.wet;
    feedback = k.feedback;

    // Set-up for this call: lengths for the size, the tone filter, comb gains and damping. It
    // depends on nothing but these, so still knobs skip it.
    const bool sameSetup = k.size == setupSize && feedback == setupFeedback && k.toneFreq == setupToneFreq &&
                           k.toneHighpass == toneHighpass && tone.left.sampleRate == setupRate &&
                           rightSpread == setupSpread;
    if (!sameSetup) {
        setupSize = k.size;
        setupFeedback = feedback;
        setupToneFreq = k.toneFreq;
        setupRate = tone.left.sampleRate;
        setupSpread = rightSpread;
        constexpr int32_t kLongest = kCombRows - 128;
        for (int i = 0; i < kAllpasses; ++i) {
            const float len = std::nearbyint(static_cast<float>(kAllpassBase[i]) * k.size);
            allpassLength[i] =
                std::clamp(static_cast<int32_t>(std::clamp(len, 1.0f, 8000.0f)), 1, kAllpassRing - 1);
        }
        for (int c = 0; c < kCombs; ++c) {
            const float len = std::nearbyint(static_cast<float>(kCombBase[c]) * k.size);
            combLength[c] = std::clamp(static_cast<int32_t>(std::clamp(len, 112.0f, 8000.0f)), 112,
                                       kLongest - rightSpread);
        }
        // A damping history left by the low-pass is far from what the high-pass at 20..400 Hz would
        // have built (its poles sit next to z = 1), and inside the comb loops the mismatch grows
        // without bound when the tone knob moves back and forth across the middle. Switching the
        // kind of filter therefore restarts the damping histories.
        if (k.toneHighpass != toneHighpass) {
            toneHighpass = k.toneHighpass;
            damp = {};
        }
        // The low-pass recipe only keeps its corner 1 Hz under Nyquist. At 22050 Hz that puts the
        // poles next to z = -1, where the float coefficients can give the comb loops a gain above 1
        // near Nyquist; 0.46 of the rate (20286 Hz at 44100 Hz) leaves the usual rates untouched.
        tone.setFrequency(k.toneHighpass
                              ? k.toneFreq
                              : std::min(k.toneFreq, 0.46f * static_cast<float>(tone.left.sampleRate)));
        if (k.toneHighpass) {
            tone.butterworthHighPass();
        } else {
            tone.butterworthLowPass();
        }
        tone.syncRight();
        for (int c = 0; c < kCombs; ++c) {
            combGain[c] = std::pow(feedback, static_cast<float>(combLength[c]) / 1000.0f);
            for (BiquadSection* d : {&combDamping[c].left, &combDamping[c].right}) {
                d->b0 = tone.left.b0;
                d->b1 = tone.left.b1;
                d->b2 = tone.left.b2;
                d->a1 = tone.left.a1;
                d->a2 = tone.left.a2;
            }
        }
    }

    float* inL = b.left.samples;
    float* inR = b.right.samples;
    const int64_t frames = b.left.frames;
    float* wl = workLeft.data();
    float* wr = workRight.data();
    float* mem = combMemory.data();
    float* rings = allpassMemory.data();
    if (!inL || frames <= 0 || !wl || !wr || !mem || !rings) return;
    workLeft.markWritten(0, static_cast<size_t>(frames));
    workRight.markWritten(0, static_cast<size_t>(frames));
    // The rows this call writes, and the damping turns' rows up to 112 behind them, in every
    // lane's ring.
    if (!combMemory.allMarked())
        forEachLaneRange(writeIndex - kDampReach, frames + kDampReach,
                         [this](size_t start, size_t count) { combMemory.markWritten(start, count); });

    int32_t laneDelay[kLanes] = {};
    for (int c = 0; c < kCombs; ++c) {
        laneDelay[lane(c, 0)] = combLength[c];
        laneDelay[lane(c, 1)] = combLength[c] + rightSpread;
    }
    const bool damping = !isPassThrough(combDamping[0].left);
    // Damping turns are batched: every turn of the same 64-sample group that falls inside this
    // call runs at the first of them. The coefficients cannot change within a call, each block
    // is complete when its group starts, and its first read is at least 182 samples away, so
    // every stored sample is still filtered exactly once, with the same coefficients, before
    // it is read.
    int64_t dampedThrough = -1; // call offset of the last turn already run

    for (int64_t offset = 0; offset < frames; offset += kWorkFrames) {
        const int64_t n = std::min<int64_t>(kWorkFrames, frames - offset);
        float* l = inL + offset;
        float* r = inR ? inR + offset : nullptr;

        inputHighPass.flushDenormals();
        // With a high-pass in the combs (poles next to z = 1), their output is sensitive to the
        // last bit of their input; the diffusers then keep each channel as the fold expects,
        // exactly. Otherwise the folded signal is diffused once.
        setRingForm(toneHighpass);
        if (pairedRings) {
            diffusePairs(l, r, wl, n);
        } else {
            diffuse(l, r, wl, wr, n);
        }
        // The low-passes' right sections mirror the left ones: both channels are one after the
        // fold.
        for (StereoBiquad* f : {&lowPass1, &lowPass2}) mirrorState(*f);

        int64_t i = 0;
        while (i < n) {
            const int32_t w = writeIndex;
            const int64_t callOffset = offset + i;
            if ((w & 15) == 0 && damping && callOffset > dampedThrough) {
                const int first = (w >> 4) & 3;
                const int64_t later = (frames - 1 - callOffset) / 16;
                const int last = static_cast<int>(std::min<int64_t>(3, first + later));
                dampedThrough = callOffset + 16 * (last - first);
                dampBlock(mem, (w - 16 * first - 64) & kCombMask, first, last);
            }
            // Later stretches of 16 join the segment while no damping turn falls between them.
            int64_t segment = std::min<int64_t>(n - i, 16 - (w & 15));
            while (segment < kMaxSegment && i + segment < n && ((w + segment) & kCombMask) != 0 &&
                   !(damping && callOffset + segment > dampedThrough))
                segment += std::min<int64_t>(16, n - i - segment);
            combSegment(mem, combMemory.allResident() ? nullptr : &combMemory, w, laneDelay, combGain, wl + i,
                        wl + i, wr + i, segment);
            writeIndex = (writeIndex + static_cast<int32_t>(segment)) & kWriteWrap;
            i += segment;
        }
        lowPass1.flushDenormals();
        lowPass2.flushDenormals();

        for (int64_t j = 0; j < n; ++j) l[j] = l[j] * dry + wl[j] * wet;
        if (r) {
            for (int64_t j = 0; j < n; ++j) r[j] = r[j] * dry + wr[j] * wet;
        }
    }
}

// ---- Vinyl noise ----

void VinylNoise::init(int maxFrames) {
    (void)maxFrames;
    reset(sampleRate);
}

void VinylNoise::reset(int rate) {
    sampleRate = rate;
    auto design = [rate](StereoBiquad& f) {
        f.clearState();
        f.setSampleRate(rate);
    };
    design(resonance);
    resonance.setFrequency(1240.0f);
    resonance.setGainDb(6.0f);
    resonance.setQ(12.0f);
    resonance.rbjPeaking();
    design(body);
    body.setFrequency(120.0f);
    body.setGainDb(15.0f);
    body.setQ(1.0f);
    body.rbjPeaking();
    design(airCut);
    airCut.setFrequency(18000.0f);
    airCut.setResonance(3.0f);
    airCut.rbjLowPass();
    design(hissFilter);
    hissFilter.setFrequency(800.0f);
    hissFilter.setResonance(3.0f);
    hissFilter.rbjHighPass();
    for (StereoBiquad* f : {&resonance, &body, &airCut, &hissFilter}) f->syncRight();
    setFilterLanes();
}

void VinylNoise::setFilterLanes() {
    const LaneSections first =
        LaneSections::of(resonance.left, resonance.right, hissFilter.left, hissFilter.right);
    const LaneSections later = LaneSections::of(body.left, body.right, airCut.left, airCut.right);
    static_assert(sizeof first == sizeof filterLanes[0]);
    std::memcpy(filterLanes[0], &first, sizeof first);
    std::memcpy(filterLanes[1], &later, sizeof later);
    filterLanesSet = true;
}

namespace {

// Quadrant of x and x reduced to [-pi/4, pi/4]: pi/2 in three parts keeps the products exact
// while the quadrant count stays below 2^20.
inline double reduceQuadrant(double x, int64_t& quadrant) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kPio2a = 1.57079632673412561417e+00;
    constexpr double kPio2b = 6.07710050630396597660e-11;
    constexpr double kPio2c = 2.02226624879595063154e-21;
    const double n = std::nearbyint(x * kTwoOverPi);
    quadrant = static_cast<int64_t>(n);
    return ((x - n * kPio2a) - n * kPio2b) - n * kPio2c;
}

// The classic minimax kernels on [-pi/4, pi/4].
inline double sinKernel(double r) {
    const double z = r * r;
    return r + r * z *
                   (-1.66666666666666324348e-01 +
                    z * (8.33333333332248946124e-03 +
                         z * (-1.98412698298579493134e-04 +
                              z * (2.75573137070700676789e-06 +
                                   z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
}
inline double cosKernel(double r) {
    const double z = r * r;
    return 1.0 - 0.5 * z +
           z * z *
               (4.16666666666666019037e-02 +
                z * (-1.38888888888741095749e-03 +
                     z * (2.48015872894767294178e-05 +
                          z * (-2.75573143513906633035e-07 +
                               z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
}

// cos and sin of the platter angle to within an ulp or two; the library calls would be most of
// the vinyl noise's cost.
inline double platterCos(double x) {
    int64_t q = 0;
    const double r = reduceQuadrant(x, q);
    switch (q & 3) {
    case 0:
        return cosKernel(r);
    case 1:
        return -sinKernel(r);
    case 2:
        return -cosKernel(r);
    default:
        return sinKernel(r);
    }
}
inline double platterSin(double x) {
    int64_t q = 0;
    const double r = reduceQuadrant(x, q);
    switch (q & 3) {
    case 0:
        return sinKernel(r);
    case 1:
        return cosKernel(r);
    case 2:
        return -sinKernel(r);
    default:
        return -cosKernel(r);
    }
}

// The values of this thread's generator drawn ahead, four side by side: the vinyl noise draws
// from eight to twenty-two per sample, in an order its own draws decide. The values are taken
// in turn; close() stores the state after the last value taken, so the thread's sequence goes
// on exactly as if each had been a nextRandom call.
class RandomAhead {
public:
    static constexpr int kBatch = 256;

    RandomAhead() = default;
    RandomAhead(const RandomAhead&) = delete;
    RandomAhead& operator=(const RandomAhead&) = delete;

    // The next value, with at least `count` ready from it on (count at most kBatch); a refill
    // makes about `wanted` ready, as many as are likely to be taken, so that few are drawn for
    // nothing.
    const float* reserve(int count, int64_t wanted) {
        if (end_ - next_ < count) refill(static_cast<int>(std::clamp<int64_t>(wanted, count, kBatch)));
        return next_;
    }
    // Takes the values before `to`.
    void takeTo(const float* to) { next_ = to; }
    void close() const { storeRandomState(now()); }

private:
    // multiplier[kShift + k] * s + increment[kShift + k] is the k-th state after s; the shift puts
    // the jumps to the values' own states (k = 1, 5, 9, ...) on 16-byte boundaries.
    static constexpr int kShift = 3;
    struct Jumps {
        alignas(16) uint32_t multiplier[kBatch + kShift + 1];
        alignas(16) uint32_t increment[kBatch + kShift + 1];
    };
    static constexpr Jumps jumps = [] {
        Jumps j{};
        uint32_t m = 1u, a = 0u;
        for (int k = 0; k <= kBatch; ++k) {
            j.multiplier[kShift + k] = m;
            j.increment[kShift + k] = a;
            m *= 134775813u;
            a = a * 134775813u + 1u;
        }
        return j;
    }();

    // The state after the last value taken.
    uint32_t now() const {
        const int64_t taken = next_ - values_;
        return jumps.multiplier[kShift + taken] * base_ + jumps.increment[kShift + taken];
    }

    void refill(int wanted) {
        // The values not taken yet move to the front; the sequence goes on after them.
        const int kept = static_cast<int>(end_ - next_);
        int moved = 0;
        for (; moved + 4 <= kept; moved += 4) storeLanes(values_ + moved, loadLanes(next_ + moved));
        for (; moved < kept; ++moved) values_[moved] = next_[moved];
        base_ = now();
        // randomUnit four at a time: the integer's two halves are exact floats and their sum
        // rounds once, as the conversion of the whole does. A group that starts among the kept
        // values gives them again, unchanged.
        const __m128i base = _mm_set1_epi32(static_cast<int32_t>(base_));
        const __m128i low16 = _mm_set1_epi32(0xFFFF);
        const __m128 scale = _mm_set1_ps(65536.0f), unit = _mm_set1_ps(0x1p-32f);
        const __m128 below = _mm_set1_ps(0x1.fffffep-1f);
        const int end = std::min(kBatch, (std::max(wanted, kept) + 3) & ~3);
        auto group = [&](int k) {
            const __m128i mul =
                _mm_load_si128(reinterpret_cast<const __m128i*>(jumps.multiplier + kShift + 1 + k));
            const __m128i add =
                _mm_load_si128(reinterpret_cast<const __m128i*>(jumps.increment + kShift + 1 + k));
            const __m128i st = _mm_add_epi32(_mm_mullo_epi32(base, mul), add);
            const __m128 whole = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(st, 16)), scale),
                                            _mm_cvtepi32_ps(_mm_and_si128(st, low16)));
            // At most 1, and 1 becomes the largest float below it.
            _mm_store_ps(values_ + k, _mm_min_ps(_mm_mul_ps(whole, unit), below));
        };
        int k = kept & ~3;
        for (; k + 8 <= end; k += 8) {
            group(k);
            group(k + 4);
        }
        if (k < end) group(k);
        next_ = values_;
        end_ = values_ + end;
    }

    uint32_t base_ = loadRandomState(); // the state before values_[0]
    alignas(16) float values_[kBatch];
    const float* next_ = values_;
    const float* end_ = values_; // after the last value ready
};

using Doubles = double __attribute__((vector_size(16)));

constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kPio2a = 1.57079632673412561417e+00;
constexpr double kPio2b = 6.07710050630396597660e-11;
constexpr double kPio2c = 2.02226624879595063154e-21;

inline Doubles allLanes(double v) { return Doubles{v, v}; }

// The kernels' coefficients as vectors, which the arithmetic can read from memory as they are.
alignas(16) constexpr Doubles kSine[6] = {{-1.66666666666666324348e-01, -1.66666666666666324348e-01},
                                          {8.33333333332248946124e-03, 8.33333333332248946124e-03},
                                          {-1.98412698298579493134e-04, -1.98412698298579493134e-04},
                                          {2.75573137070700676789e-06, 2.75573137070700676789e-06},
                                          {-2.50507602534068634195e-08, -2.50507602534068634195e-08},
                                          {1.58969099521155010221e-10, 1.58969099521155010221e-10}};
alignas(16) constexpr Doubles kCosine[6] = {{4.16666666666666019037e-02, 4.16666666666666019037e-02},
                                            {-1.38888888888741095749e-03, -1.38888888888741095749e-03},
                                            {2.48015872894767294178e-05, 2.48015872894767294178e-05},
                                            {-2.75573143513906633035e-07, -2.75573143513906633035e-07},
                                            {2.08757232129817482790e-09, 2.08757232129817482790e-09},
                                            {-1.13596475577881948265e-11, -1.13596475577881948265e-11}};

// The kernels of two reduced angles r, with z = r * r.
inline Doubles sineKernels(Doubles r, Doubles z) {
    return r +
           r * z *
               (kSine[0] + z * (kSine[1] + z * (kSine[2] + z * (kSine[3] + z * (kSine[4] + z * kSine[5])))));
}
inline Doubles cosineKernels(Doubles z) {
    return allLanes(1.0) - 0.5 * z +
           z * z *
               (kCosine[0] +
                z * (kCosine[1] + z * (kCosine[2] + z * (kCosine[3] + z * (kCosine[4] + z * kCosine[5])))));
}

inline Doubles quadrantsOf(Doubles x) {
    return _mm_round_pd(x * kTwoOverPi, _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC);
}

// platterSin of two angles side by side, with the same arithmetic lane by lane: the quadrant
// picks a kernel and its sign.
inline Doubles platterSin(Doubles x) {
    const Doubles n = quadrantsOf(x);
    const Doubles r = ((x - n * kPio2a) - n * kPio2b) - n * kPio2c;
    const Doubles z = r * r;
    // The quadrant modulo 4, exact as a double for any count below 2^52.
    const Doubles q = n - 4.0 * Doubles(_mm_floor_pd(n * 0.25));
    using Mask = int64_t __attribute__((vector_size(16)));
    const Mask odd = (q == 1.0) | (q == 3.0);
    const Mask negative = q >= 2.0;
    // Neighbouring angles mostly share a quadrant, and then one kernel serves both.
    Doubles picked;
    if (odd[0] == odd[1]) {
        picked = odd[0] ? cosineKernels(z) : sineKernels(r, z);
    } else {
        picked = odd ? cosineKernels(z) : sineKernels(r, z);
    }
    return negative ? -picked : picked;
}

// platterSin of growing angles two at a time. An angle turns through a quadrant in over a
// hundred samples, so while both of a pair lie in the last pair's quadrant, its reduction
// products, kernel and sign serve again.
class PlatterSines {
public:
    Doubles operator()(Doubles x) {
        const Doubles n = quadrantsOf(x);
        if (_mm_movemask_pd(_mm_cmpeq_pd(n, quadrant_)) != 3) {
            if (n[0] == n[1]) enter(n[1]);
            return platterSin(x);
        }
        const Doubles r = ((x - a_) - b_) - c_;
        const Doubles z = r * r;
        const Doubles picked = odd_ ? cosineKernels(z) : sineKernels(r, z);
        return negative_ ? -picked : picked;
    }

private:
    void enter(double n) {
        const Doubles both = allLanes(n);
        quadrant_ = both;
        a_ = both * kPio2a;
        b_ = both * kPio2b;
        c_ = both * kPio2c;
        const double q = n - 4.0 * std::floor(n * 0.25);
        odd_ = q == 1.0 || q == 3.0;
        negative_ = q >= 2.0;
    }

    Doubles quadrant_ = allLanes(std::numeric_limits<double>::quiet_NaN());
    Doubles a_{}, b_{}, c_{};
    bool odd_ = false, negative_ = false;
};

// Four single-stage sections side by side, one per lane, each with its own coefficients; every
// lane computes exactly what processSample computes, in the same order.
using Lanes = float __attribute__((vector_size(16)));

} // namespace

namespace {

// Bounds of a platter-dependent chance over a stretch of samples: the chance is the float
// expression gain * c + offset of the platter cosine c, which grows with c, so bounds of c give
// bounds of the chance, and a draw outside them is decided without the cosine.
struct ChanceBounds {
    float least, most;
    ChanceBounds(float gain, float offset, float cosLeast, float cosMost)
        : least(gain * cosLeast + offset), most(gain * cosMost + offset) {}
};

} // namespace

void VinylNoise::process(const StereoBuffer& b, const VinylKnobs& k, const SlotTiming& t) {
    (void)t;
    crackle = k.crackle;
    pink = k.pink;
    hiss = k.hiss;
    rumble = k.rumble;
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    const int64_t frames = b.left.frames;
    if (!inL || frames <= 0 || sampleRate <= 0) return;

    constexpr double kPi = std::numbers::pi;
    const double invRate = 1.0 / sampleRate;
    // The random draws decide everything sample by sample; the filters and the rumble do not
    // feed back into them, so they run afterwards over the chunk in tight loops.
    constexpr int64_t kChunk = 128;
    // Per sample, the filters' inputs (shaped clicks left and right, hiss left and right); then
    // left and right side by side: the filtered hiss and crackle, the pink noise and the rumble.
    alignas(16) Lanes firstIn[kChunk];
    alignas(16) float hissed[2 * kChunk], crackled[2 * kChunk], pinks[2 * kChunk], rums[2 * kChunk];
    double angles[kChunk];
    RandomAhead rng;
    PlatterSines platter;
    // Lanes: resonance of both channels beside the hiss filters; then body beside air cut, the
    // air cut two samples behind the body so that both run in one step and neither waits on the
    // other's previous step.
    if (!filterLanesSet) setFilterLanes();
    LaneSections first, later;
    std::memcpy(&first, filterLanes[0], sizeof first);
    std::memcpy(&later, filterLanes[1], sizeof later);
    for (int64_t offset = 0; offset < frames; offset += kChunk) {
        const int64_t n = std::min(kChunk, frames - offset);
        double theta = angle;
        // The cosine moves by at most the angle the stretch turns, under 1.25 pi per sample
        // divided by the rate; the margin covers the rounding of the cosine and its conversion.
        const double reach = static_cast<double>(n) * 1.25 * kPi * invRate + 1e-6;
        const double cosNow = platterCos(theta);
        const float cosLeast = static_cast<float>(std::max(-1.0, cosNow - reach));
        const float cosMost = static_cast<float>(std::min(1.0, cosNow + reach));
        const ChanceBounds popChance(0.001f, 0.003f, cosLeast, cosMost);
        const ChanceBounds crackleChance(0.0013f, 0.004f, cosLeast, cosMost);
        const ChanceBounds hissChance(0.03f, 0.14f, cosLeast, cosMost);
        int32_t i = clickIndex;
        Lanes pinkNow = {pinkLeft, pinkRight, 0.0f, 0.0f}; // left and right
        float popL = popLeft, popR = popRight;
        int32_t quiet = quietClicks;
        // The draws are non-negative floats, which order as their bit patterns do.
        const uint32_t hissLeast = std::bit_cast<uint32_t>(hissChance.least);
        const uint32_t hissSpan = std::bit_cast<uint32_t>(hissChance.most) - hissLeast;
        // A sample whose pop, click and crackle draws are all at or above their most likely
        // chances (the fourth lane, a pink draw, never below 0) ...
        const Lanes rareScale = {1000.0f, 100.0f, 1.0f, 1.0f};
        const Lanes rareMost = {popChance.most, popChance.most, crackleChance.most, 0.0f};
        // ... and whose hiss draws, left and both places of the right, are clear of the bounds,
        // takes the common way: nothing fires but the hiss, which is decided without the cosine.
        const LaneBits leastLanes = {static_cast<int32_t>(hissLeast), static_cast<int32_t>(hissLeast),
                                     static_cast<int32_t>(hissLeast), static_cast<int32_t>(hissLeast)};
        const LaneBits spanLanes = {static_cast<int32_t>(hissSpan), static_cast<int32_t>(hissSpan),
                                    static_cast<int32_t>(hissSpan), static_cast<int32_t>(hissSpan)};
        const LaneBits hissUsed = {-1, -1, 0, -1};
        const Lanes hissLanes = {hiss, hiss, hiss, hiss}, half = {0.5f, 0.5f, 0.5f, 0.5f};
        // The platter's cosine only moves thresholds within known bounds (it lies in [-1, 1],
        // and the thresholds grow with it): most samples' draws fall clear of them, and the
        // cosine is computed only when one falls between, once per sample.
        float cosineNow = 0.0f;
        int64_t cosineAt = -1;
        // Either pop still sounding (-0 counts as silent, as it compares equal to 0).
        bool popSounding = ((std::bit_cast<uint32_t>(popL) | std::bit_cast<uint32_t>(popR)) << 1) != 0u;
        for (int64_t s = 0; s < n; ++s) {
            // A sample draws at most twenty-two values, and about nine on average.
            const float* const draws = rng.reserve(24, 9 * (frames - offset - s) + 24);
            const float* v = draws;
            angles[s] = theta;
            const __m128 rare = _mm_cmplt_ps(loadLanes(draws) * rareScale, rareMost);
            const __m128i fromLeast =
                _mm_sub_epi32(_mm_castps_si128(loadLanes(draws + 5)), __m128i(leastLanes));
            const __m128i clear = _mm_cmpeq_epi32(_mm_max_epu32(fromLeast, __m128i(spanLanes)), fromLeast);
            const __m128 between = _mm_castsi128_ps(_mm_andnot_si128(clear, __m128i(hissUsed)));
            if (!popSounding && _mm_movemask_ps(_mm_or_ps(rare, between)) == 0) {
                // The click entry is +0 + +-0.
                clickLeft[i] = 0.0f;
                clickRight[i] = 0.0f;
                ++quiet;
                pinkNow = 0.999f * pinkNow +
                          0.0038f * Lanes(_mm_loadl_pi(_mm_setzero_ps(),
                                                       reinterpret_cast<const __m64*>(draws + 3))) -
                          0.0019f;
                // Hiss fires about one sample in seven per channel, too irregular for a branch;
                // the right channel's draw is one or three places after the left's.
                const float* const h = draws + 5;
                const uint32_t firesL = std::bit_cast<uint32_t>(h[0]) < hissLeast;
                const uint32_t drawR = std::bit_cast<uint32_t>(firesL ? h[3] : h[1]);
                const uint32_t firesR = drawR < hissLeast;
                const float* const r = h + 1 + 2 * firesL;
                // The values one and two places after each channel's draw.
                const Lanes once = _mm_insert_ps(_mm_load_ss(h + 1), _mm_load_ss(r + 1), 0x10);
                const Lanes twice = _mm_insert_ps(_mm_load_ss(h + 2), _mm_load_ss(r + 2), 0x10);
                const Lanes value = (once - half) * twice * half * hissLanes;
                const __m128i fired = _mm_insert_epi32(_mm_cvtsi32_si128(-static_cast<int32_t>(firesL)),
                                                       -static_cast<int32_t>(firesR), 1);
                _mm_storel_pi(reinterpret_cast<__m64*>(&firstIn[s]) + 1,
                              _mm_and_ps(value, _mm_castsi128_ps(fired)));
                v = r + 1 + 2 * firesR;
            } else {
                auto next = [&v]() { return *v++; };
                auto cosine = [&]() {
                    if (cosineAt != s) cosineNow = static_cast<float>(platterCos(theta));
                    cosineAt = s;
                    return cosineNow;
                };
                if (popSounding) {
                    popL *= 0.97f;
                    popR *= 0.97f;
                    if (std::fabs(popL) + std::fabs(popR) < 0.00001f) popL = popR = 0.0f;
                }
                float sL = 0.0f, sR = 0.0f;
                const float popDraw = 1000.0f * next();
                if (popDraw < popChance.most &&
                    (popDraw < popChance.least || popDraw < 0.001f * cosine() + 0.003f)) {
                    const float f = 0.1f * (next() - 0.5f);
                    const float g = f == 0.0f ? 0.0f : f + (f > 0.0f ? 0.1f : -0.1f);
                    popL = (next() + 1.0f) * g;
                    popR = -(next() + 1.0f) * g;
                }
                const float clickDraw = 100.0f * next();
                if (clickDraw < popChance.most &&
                    (clickDraw < popChance.least || clickDraw < 0.001f * cosine() + 0.003f)) {
                    const float h = 0.3f * (next() - 0.5f);
                    sL = (next() + 1.0f) * h;
                    sR = -(next() + 1.0f) * h;
                }
                const float crackleDraw = next();
                if (crackleDraw < crackleChance.most &&
                    (crackleDraw < crackleChance.least || crackleDraw < 0.0013f * cosine() + 0.004f)) {
                    const float m = 0.07f * (next() - 0.5f);
                    const float o = 0.2f * static_cast<float>(std::cos(2.0 * theta));
                    sL += (next() + 1.0f + o) * m;
                    sR -= (next() + 1.0f - o) * m;
                    const float u = next() - 0.5f;
                    clickLeft[(i - 1) & 63] += u * sL;
                    clickRight[(i - 1) & 63] += u * sR;
                    clickLeft[(i - 2) & 63] += u * u * sL;
                    clickRight[(i - 2) & 63] += u * u * sR;
                    quiet = -1;
                }
                const float cl = sL + popL, cr = sR + popR;
                clickLeft[i] = cl;
                clickRight[i] = cr;
                quiet = (std::bit_cast<uint32_t>(cl) | std::bit_cast<uint32_t>(cr)) != 0u ? 0 : quiet + 1;
                popSounding = ((std::bit_cast<uint32_t>(popL) | std::bit_cast<uint32_t>(popR)) << 1) != 0u;
                const float pinkDrawL = next();
                const float pinkDrawR = next();
                pinkNow = 0.999f * pinkNow + 0.0038f * Lanes{pinkDrawL, pinkDrawR, 0.0f, 0.0f} - 0.0019f;
                auto hissDraw = [&]() {
                    const float chanceDraw = v[0];
                    bool fires = chanceDraw < hissChance.least;
                    if ((chanceDraw >= hissChance.least) & (chanceDraw < hissChance.most))
                        fires = chanceDraw < 0.03f * cosine() + 0.14f;
                    const float value = (v[1] - 0.5f) * v[2] * 0.5f * hiss;
                    v += fires ? 3 : 1;
                    return fires ? value : 0.0f;
                };
                const float hl = hissDraw();
                const float hr = hissDraw();
                firstIn[s][2] = hl;
                firstIn[s][3] = hr;
            }
            _mm_storel_pi(reinterpret_cast<__m64*>(pinks + 2 * s), pinkNow);
            // The shape of fifteen +0 entries in a row is +0; clicks are rare, so mostly it is.
            if (quiet >= 15) {
                quiet = 15;
                firstIn[s][0] = 0.0f;
                firstIn[s][1] = 0.0f;
            } else {
                auto shape = [i](const float* q) {
                    return 0.07f * q[i] + 0.15f * q[(i - 1) & 63] + 0.3f * q[(i - 2) & 63] + q[(i - 3) & 63] +
                           0.95f * q[(i - 4) & 63] - 0.23f * q[(i - 5) & 63] - 0.3f * q[(i - 8) & 63] -
                           0.19f * q[(i - 11) & 63] - 0.12f * q[(i - 14) & 63];
                };
                firstIn[s][0] = shape(clickLeft);
                firstIn[s][1] = shape(clickRight);
            }
            i = (i + 1) & 63;
            theta += (0.99 * kPi + 0.22 * kPi * static_cast<double>(*v)) * invRate;
            rng.takeTo(v + 1);
        }
        angle = theta;
        clickIndex = i;
        pinkLeft = pinkNow[0];
        pinkRight = pinkNow[1];
        popLeft = popL;
        popRight = popR;
        quietClicks = quiet;

        const Lanes none = {};
        Lanes older = none, old = none; // the second step's last two outputs
        // The outputs of lanes 2 and 3 are what is heard.
        auto keep = [](float* to, Lanes x) { _mm_storeh_pi(reinterpret_cast<__m64*>(to), x); };
        for (int64_t s = 0; s < std::min<int64_t>(n, 2); ++s) {
            const Lanes a = first.step(firstIn[s]);
            keep(hissed + 2 * s, a);
            older = old;
            old = later.stepHalf<0>(_mm_movelh_ps(a, none));
        }
        // Two samples at a time, the histories passed on in place; the first step's inputs are
        // read again where they lie.
        int64_t at = 2;
        {
            Lanes fy1 = first.y1, fy2 = first.y2;
            Lanes lx1 = later.x1, lx2 = later.x2, ly1 = later.y1, ly2 = later.y2;
            const LaneSections& f = first;
            const LaneSections& g = later;
            for (; at + 2 <= n; at += 2) {
                const Lanes* in = firstIn + at;
                const Lanes a0 = f.b0 * in[0] + f.b1 * in[-1] + f.b2 * in[-2] - f.a1 * fy1 - f.a2 * fy2;
                const Lanes a1 = f.b0 * in[1] + f.b1 * in[0] + f.b2 * in[-1] - f.a1 * a0 - f.a2 * fy1;
                keep(hissed + 2 * at, a0);
                keep(hissed + 2 * at + 2, a1);
                const Lanes m0 = _mm_movelh_ps(a0, older), m1 = _mm_movelh_ps(a1, old);
                const Lanes c0 = g.b0 * m0 + g.b1 * lx1 + g.b2 * lx2 - g.a1 * ly1 - g.a2 * ly2;
                const Lanes c1 = g.b0 * m1 + g.b1 * m0 + g.b2 * lx1 - g.a1 * c0 - g.a2 * ly1;
                keep(crackled + 2 * (at - 2), c0);
                keep(crackled + 2 * (at - 1), c1);
                fy2 = a0;
                fy1 = a1;
                lx2 = m0;
                lx1 = m1;
                ly2 = c0;
                ly1 = c1;
                older = c0;
                old = c1;
            }
            if (at > 2) {
                first.x1 = firstIn[at - 1];
                first.x2 = firstIn[at - 2];
            }
            first.y1 = fy1;
            first.y2 = fy2;
            later.x1 = lx1;
            later.x2 = lx2;
            later.y1 = ly1;
            later.y2 = ly2;
        }
        for (; at < n; ++at) {
            const Lanes a = first.step(firstIn[at]);
            keep(hissed + 2 * at, a);
            const Lanes c = later.step(_mm_movelh_ps(a, older));
            keep(crackled + 2 * (at - 2), c);
            older = old;
            old = c;
        }
        if (n >= 2) keep(crackled + 2 * (n - 2), later.stepHalf<2>(_mm_movelh_ps(none, older)));
        keep(crackled + 2 * (n - 1), later.stepHalf<2>(_mm_movelh_ps(none, old)));

        if (rumble == 0.0f) {
            std::fill(rums, rums + 2 * n, 0.0f);
        } else {
            const float level = 0.1f * rumble;
            int64_t s = 0;
            for (; s + 2 <= n; s += 2) {
                Doubles x;
                std::memcpy(&x, angles + s, sizeof x);
                const Lanes sines = _mm_cvtpd_ps(platter(150.0 * x)) * level;
                _mm_store_ps(rums + 2 * s, _mm_unpacklo_ps(sines, sines));
            }
            for (; s < n; ++s)
                rums[2 * s] = rums[2 * s + 1] = level * static_cast<float>(platterSin(150.0 * angles[s]));
        }
        // A sample's left and right side by side, each summed in the order of the one-sided sums
        // below.
        auto mix = [&](Lanes x, int64_t from) {
            return x + crackle * _mm_load_ps(crackled + from) + pink * _mm_load_ps(pinks + from) +
                   _mm_load_ps(rums + from) + _mm_load_ps(hissed + from);
        };
        float* l = inL + offset;
        int64_t both = 0; // samples mixed on both sides four at a time
        if (inR) {
            float* r = inR + offset;
            for (; both + 4 <= n; both += 4) {
                const Lanes ls = loadLanes(l + both), rs = loadLanes(r + both);
                const Lanes lo = mix(_mm_unpacklo_ps(ls, rs), 2 * both);
                const Lanes hi = mix(_mm_unpackhi_ps(ls, rs), 2 * both + 4);
                storeLanes(l + both, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
                storeLanes(r + both, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
            }
            for (int64_t s = both; s < n; ++s)
                r[s] = r[s] + crackle * crackled[2 * s + 1] + pink * pinks[2 * s + 1] + rums[2 * s + 1] +
                       hissed[2 * s + 1];
        }
        for (int64_t s = both; s < n; ++s)
            l[s] = l[s] + crackle * crackled[2 * s] + pink * pinks[2 * s] + rums[2 * s] + hissed[2 * s];
    }
    rng.close();
    // What each section's flushDenormals does: a history value with an exponent field below 90
    // (a magnitude below 2^-37) becomes +0.
    auto flush = [](Lanes& v) {
        const LaneBits bits = std::bit_cast<LaneBits>(v);
        v = std::bit_cast<Lanes>(bits & ~(((bits >> 23) & 0xFF) < 90));
    };
    for (LaneSections* f : {&first, &later}) {
        flush(f->x1);
        flush(f->x2);
        flush(f->y1);
        flush(f->y2);
    }
    std::memcpy(filterLanes[0], &first, sizeof first);
    std::memcpy(filterLanes[1], &later, sizeof later);
}

// ---- Signal generator ----

float generatorWave(int32_t waveform, float phase, float volume, float noise) {
    switch (waveform) {
    case 0:
        return std::sin(phase) * volume;
    case 1: {
        const float s = std::sin(phase);
        return s > 0.0f ? volume : (s < 0.0f ? -volume : 0.0f);
    }
    case 2: {
        const float a = phase * (1.0f / (2.0f * std::numbers::pi_v<float>)) + 32.0f;
        return (2.0f * (a - std::trunc(a)) - 1.0f) * volume;
    }
    case 3:
        return (2.0f * noise - 1.0f) * volume;
    default:
        return 0.0f;
    }
}

void SignalGenerator::process(const StereoBuffer& b, const GeneratorKnobs& k, const SlotTiming& t) {
    volumeTarget = k.volume;
    pan = k.pan;
    frequencyTarget = k.frequency;
    waveform = k.waveform;
    if (t.startAtTargets) {
        volume = volumeTarget;
        frequency = frequencyTarget;
    }
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    const int64_t n = b.left.frames;
    if (!inL || n <= 0 || b.left.sampleRate <= 0) return;

    const float step = 2.0f * std::numbers::pi_v<float> / static_cast<float>(b.left.sampleRate);
    for (int64_t i = 0; i < n; ++i) {
        volume = 0.98f * volume + 0.02f * volumeTarget;
        frequency = 0.99f * frequency + 0.01f * frequencyTarget;
        phase += frequency * step;
        if (waveform >= 0 && waveform <= 3)
            inL[i] = generatorWave(waveform, phase, volume, waveform == 3 ? nextRandom() : 0.0f);
    }
    // The pan knob moves the balance with the linear law of Volume & Pan: 1 - pan on the left,
    // 1 + pan on the right, both 1 in the centre.
    const float left = 1.0f - pan, right = 1.0f + pan;
    if (inR) {
        for (int64_t i = 0; i < n; ++i) inR[i] = inL[i] * right;
    }
    if (left != 1.0f) {
        for (int64_t i = 0; i < n; ++i) inL[i] *= left;
    }
    while (phase > 8.0f * std::numbers::pi_v<float>) phase -= 16.0f * std::numbers::pi_v<float>;
    if (std::fabs(volume) < 1e-6f) volume = 0.0f;
}

} // namespace trvl
