#include "core/effects/delays.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <initializer_list>
#include <limits>
#include <new>

namespace trvl {

namespace {

// Pitch ratios of the six combs per preset; each comb's delay is the base delay / ratio.
constexpr float kCombRatios[MultiComb::kPresets][MultiComb::kCombs] = {
    {1.0f, 0.997f, 0.9982f, 0.993f, 1.0023f, 1.0043f},               // Chorus
    {0.5f, 0.496f, 0.502f, 1.0f, 0.997f, 1.005f},                    // Octave chorus
    {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f},                           // 6 octaves
    {0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f},                            // Organ 1
    {0.5f, 1.0f, 1.333333f, 1.5f, 2.0f, 4.0f},                       // Organ 2
    {0.5f, 1.0f, 1.1892068f, 1.5f, 2.0f, 4.0f},                      // Bass+Minor
    {0.5f, 1.0f, 1.1892068f, 1.5f, 1.7838101f, 4.0f},                // Bass+Minor 7
    {0.5f, 1.0f, 1.2599206f, 1.5f, 2.0f, 4.0f},                      // Bass+Major
    {0.5f, 1.0f, 1.2599206f, 1.5f, 1.8898809f, 2.0f},                // Bass+Major 7
    {1.0f, 1.1892068f, 1.5f, 1.7838101f, 2.0f, 2.3784137f},          // Minor 7
    {1.0f, 1.2599206f, 1.5f, 1.8898809f, 2.0f, 2.5198412f},          // Major 7
    {1.0f, 1.1224618f, 1.2599206f, 1.4142128f, 1.5874f, 1.7817959f}, // Wholetone
    {1.0f, 1.2599206f, 1.5874f, 2.0f, 2.5198412f, 3.1747999f},       // Augmented
};

// Feedback above 1 lets the echoes grow, as intended, but only to about full scale: above it
// the loop saturates gently (an excess e over 1 becomes e / (1 + e), so the ring never holds
// more than 2 and a loop gain of 1.1 settles near 1.3). Below full scale nothing changes. A
// NaN becomes silence.
inline float limitRing(float v) {
    const float a = std::fabs(v);
    if (a <= 1.0f) return v;
    if (a != a) return 0.0f;
    const float e = std::fmin(a - 1.0f, 1e30f);
    return std::copysign(1.0f + e / (1.0f + e), v);
}

// Four lanes of floats and two of doubles; every lane computes what the scalar code of one
// channel (or one comb's channel) computes, in its order.
using Lanes = float __attribute__((vector_size(16)));
using Doubles = double __attribute__((vector_size(16)));
using LaneBits = int32_t __attribute__((vector_size(16)));

constexpr int kVectors = MultiComb::kLanes / 4;

inline Lanes broadcast(float v) { return Lanes{v, v, v, v}; }

// Per-sample smoothing of input gain, wet, dry and feedback: value * keep + target * move.
constexpr Lanes kSmoothKeep = {0.996f, 0.995f, 0.995f, 0.999f};
constexpr Lanes kSmoothMove = {0.004f, 0.005f, 0.005f, 0.001f};

// What sanitize does, lane by lane: NaN and infinity become 0.
inline Lanes finiteOrZero(Lanes v) {
    const Lanes magnitude = std::bit_cast<Lanes>(std::bit_cast<LaneBits>(v) & 0x7FFFFFFF);
    return std::bit_cast<Lanes>(std::bit_cast<LaneBits>(v) &
                                (magnitude <= std::numeric_limits<float>::max()));
}

inline Lanes limitRing(Lanes v) {
    // limitRing lane by lane: values up to full scale pass, larger ones saturate as the scalar
    // form computes it, NaN becomes 0. Most vectors lie within full scale and skip the division.
    const LaneBits bits = std::bit_cast<LaneBits>(v);
    const Lanes a = std::bit_cast<Lanes>(bits & 0x7FFFFFFF);
    const LaneBits within = a <= broadcast(1.0f);
    if (_mm_movemask_ps(std::bit_cast<__m128>(within)) == 0xF) return v;
    const Lanes e = _mm_min_ps(a - broadcast(1.0f), broadcast(1e30f));
    const Lanes saturated = broadcast(1.0f) + e / (broadcast(1.0f) + e);
    const LaneBits sign = bits & static_cast<int32_t>(0x80000000u);
    const LaneBits notNaN = a == a;
    return std::bit_cast<Lanes>((within & bits) |
                                (~within & notNaN & (sign | std::bit_cast<LaneBits>(saturated))));
}

// Values with an exponent field below 90 (magnitude under 2^-37) become 0, as flushDenormals does.
inline void flushLanes(float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (((std::bit_cast<uint32_t>(v[i]) >> 23) & 0xffu) < 90u) v[i] = 0.0f;
}

void sanitize(const StereoBuffer& b) {
    constexpr float big = std::numeric_limits<float>::max();
    for (ChannelBuffer c : {b.left, b.right}) {
        if (!c.samples) continue;
        float* x = c.samples;
        for (int64_t i = 0; i < c.frames; ++i) x[i] = std::fabs(x[i]) <= big ? x[i] : 0.0f;
    }
}

inline float clampUnit(float x) { return x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f); }

// At least 2 samples; the top only keeps the integer conversion defined (the ring wraps far below).
inline float clampDelay(float d) { return d >= 2.0f ? (d <= 1.0e9f ? d : 1.0e9f) : 2.0f; }

// The loop filters glide down to 1 Hz (and start at 0.1 Hz). Such corners need the
// denominator's value at DC, 1 + a1 + a2 (about w squared), far above the rounding of
// single-precision coefficients: near it the section turns resonant (4.4 times gain at 7 Hz
// for 1 Hz at 192 kHz, which makes the loop run away) or fully unstable. A design below
// that margin is redone at a higher corner, the lowest it represents faithfully (about
// 7 Hz at 44.1 kHz, 30 Hz at 192 kHz); every other design is left exactly as asked.
constexpr double kMinDcMargin = 0x1p-20;

bool faithful(const BiquadSection& s) {
    const double a1 = s.a1, a2 = s.a2;
    return a2 < 1.0 && a2 > -1.0 && 1.0 + a2 - std::fabs(a1) > 0.0 && 1.0 + a1 + a2 >= kMinDcMargin;
}

template <typename Design> void designFaithful(StereoBiquad& s, float f, int32_t sampleRate, Design design) {
    s.setFrequency(f);
    design(s);
    // w squared near the margin: start the search just below it, so it takes a step or two.
    f = std::fmax(f, 1.5e-4f * static_cast<float>(sampleRate));
    for (int i = 0; i < 40 && !faithful(s.left); ++i) {
        s.setFrequency(f);
        design(s);
        f *= 1.25f;
    }
    s.syncRight();
}

std::array<uint32_t, 20> designFields(const StereoBiquad& s) {
    std::array<uint32_t, 20> f{};
    int i = 0;
    for (const BiquadSection* c : {&s.left, &s.right}) {
        for (float v : {c->b0, c->b1, c->b2, c->a1, c->a2, c->frequency, c->resonance, c->q})
            f[i++] = std::bit_cast<uint32_t>(v);
        f[i++] = static_cast<uint32_t>(c->stages);
        f[i++] = static_cast<uint32_t>(c->sampleRate);
    }
    return f;
}

// One glide step of a loop filter: the corner from the knob and the previous corner, then a
// faithful design. With the knob, the previous corner and the section as the last step left
// them, the step would repeat that design exactly, so it only takes the corner over.
template <typename Corner, typename Design>
void glideDesign(StereoBiquad& s, float& prev, LoopFilterMemo& memo, float x, int32_t sampleRate,
                 Corner corner, Design design) {
    s.setSampleRate(sampleRate);
    const uint32_t knob = std::bit_cast<uint32_t>(x), prevIn = std::bit_cast<uint32_t>(prev);
    if (memo.valid && memo.knob == knob && memo.prevIn == prevIn && memo.fields == designFields(s)) {
        prev = memo.prevOut;
    } else {
        const float f = corner(prev);
        prev = f;
        designFaithful(s, f, sampleRate, design);
        memo = LoopFilterMemo{designFields(s), knob, prevIn, f, true};
    }
    s.flushDenormals();
}

} // namespace

// Delay line -----------------------------------------------------------------------------------

void DelayLine::allocate(uint32_t ringSize) {
    try {
        ringLeft.allocate(ringSize);
        ringRight.allocate(ringSize);
        mask = ringSize - 1;
    } catch (const std::bad_alloc&) {
        ringLeft = SampleMemory();
        ringRight = SampleMemory();
    }
}

void DelayLine::init(int maxFrames) {
    (void)maxFrames;
    initRing(kRingSize);
}

void DelayLine::initRing(uint32_t ringSize) {
    allocate(ringSize);
    for (StereoBiquad* f : {&highPass, &lowPass}) {
        f->setStages(1);
        f->setResonance(5.0f); // Q 0.625 in the RBJ low- and high-pass
        f->setFrequency(100.0f);
    }
}

void DelayLine::reset(int sampleRate) {
    (void)sampleRate;
    feedback = feedbackTarget;
}

void DelayLine::clearRings() {
    ringLeft.clear();
    ringRight.clear();
}

void DelayLine::process(const StereoBuffer& b, const DelayKnobs& k, const SlotTiming& t) {
    if (!b.left.samples || b.left.frames <= 0) return;
    dryTarget = k.dry;
    wetTarget = k.wet;
    delayTargetLeft = delayTargetRight = static_cast<float>(k.delaySamples);
    feedbackTarget = k.feedback;
    if (t.startAtTargets) startAtTargets();
    runInPlace(b, k.filter);
}

void DelayLine::processComb(const StereoBuffer& b, const CombKnobs& k, const SlotTiming& t) {
    if (!b.left.samples || b.left.frames <= 0) return;
    dryTarget = k.dry;
    wetTarget = k.wet;
    delayTargetLeft = delayTargetRight = k.delaySamples;
    feedbackTarget = k.feedback;
    if (t.startAtTargets) startAtTargets();
    runInPlace(b, k.filter);
}

void DelayLine::startAtTargets() {
    dry = clampUnit(dryTarget);
    wet = clampUnit(wetTarget);
    delayLeft = clampDelay(delayTargetLeft);
    delayRight = clampDelay(delayTargetRight);
    feedback = feedbackTarget;
}

void DelayLine::updateFilters(float x, int32_t sampleRate) {
    // Each design moves its corner one step of a 0.9 glide; a filter keeps gliding while the
    // knob is on its side, designs once more when it crosses, then stays frozen.
    if (x < 0.5f || lowPassHold == 0) {
        glideDesign(
            lowPass, lowPassPrev, lowPassMemo, x, sampleRate,
            [x](float prev) { return 5.0f * std::exp(12.0f * x) + 9.8f * x + 0.9f * prev - 4.9f; },
            [](StereoBiquad& s) { s.rbjLowPass(); });
        lowPassHold = 0;
    }
    if (x >= 0.5f) lowPassHold = 12;

    if (x > 0.5f || highPassHold == 0) {
        // The previous corner is kept from before the recipe's clamp.
        glideDesign(
            highPass, highPassPrev, highPassMemo, x, sampleRate,
            [x](float prev) {
                return 5.0f * std::exp(10.0f * x - 5.0f) + (0.9f * prev + 9.8f * x - 4.9f) - 4.9f;
            },
            [](StereoBiquad& s) { s.rbjHighPass(); });
        highPassHold = 0;
    }
    if (x <= 0.5f) highPassHold = 12;
}

int64_t DelayLine::begin(const StereoBuffer& in, const StereoBuffer& out, float x) {
    if (!ringLeft.data() || !ringRight.data()) return 0;
    updateFilters(x, in.left.sampleRate);

    dryTarget = clampUnit(dryTarget);
    wetTarget = clampUnit(wetTarget);
    delayTargetLeft = clampDelay(delayTargetLeft);
    delayTargetRight = clampDelay(delayTargetRight);
    filterKnob = x;
    if (!in.left.samples || !out.left.samples) return 0;
    const int64_t frames = in.left.frames < out.left.frames ? in.left.frames : out.left.frames;
    if (frames <= 0) return 0;
    ringLeft.markRing(writeIndex, static_cast<size_t>(frames));
    ringRight.markRing(writeIndex, static_cast<size_t>(frames));
    return frames;
}

void DelayLine::run(const StereoBuffer& in, const StereoBuffer& out, float x) {
    if (begin(in, out, x) == 0) return;
    if (ringLeft.allResident() && ringRight.allResident())
        runSamples(in, out, ringLeft.plain(), ringRight.plain());
    else
        runSamples(in, out, ringLeft.guarded(), ringRight.guarded());
}

void DelayLine::runInPlace(const StereoBuffer& b, float x) {
    // Non-finite input counts as silence. The usual call, stereo in place, cleans each sample
    // inside its loop; any other first cleans the block.
    if (!b.right.samples || !ringLeft.data() || !ringRight.data()) {
        sanitize(b);
        run(b, b, x);
        return;
    }
    if (begin(b, b, x) == 0) return;
    // The feedback's stop at 0 below 0.00001 can only act while it settles towards 0; held at
    // 0, or moving between values well above, the loop skips the test.
    const bool still = feedback == 0.0f && feedbackTarget == 0.0f;
    const bool high = feedback >= 0.00002f && feedbackTarget >= 0.00002f;
    const bool plain = ringLeft.allResident() && ringRight.allResident();
    if (still || high) {
        if (plain)
            runStereoInPlace<false>(b, ringLeft.plain(), ringRight.plain());
        else
            runStereoInPlace<false>(b, ringLeft.guarded(), ringRight.guarded());
    } else {
        if (plain)
            runStereoInPlace<true>(b, ringLeft.plain(), ringRight.plain());
        else
            runStereoInPlace<true>(b, ringLeft.guarded(), ringRight.guarded());
    }
}

template <typename View>
void DelayLine::runSamples(const StereoBuffer& in, const StereoBuffer& out, View readLeft, View readRight) {
    const float* inL = in.left.samples;
    const float* inR = in.right.samples;
    float* outL = out.left.samples;
    float* outR = out.right.samples;

    // The loop filter runs one stage; its histories live in registers for the call.
    StereoBiquad& filter = filterKnob > 0.5f ? highPass : lowPass;
    BiquadSection& fl = filter.left;
    BiquadSection& fr = filter.right;
    const float b0 = fl.b0, b1 = fl.b1, b2 = fl.b2, a1 = fl.a1, a2 = fl.a2;
    float lx1 = fl.xState[0], lx2 = fl.xState[1], ly1 = fl.yState[0], ly2 = fl.yState[1];
    float rx1 = fr.xState[0], rx2 = fr.xState[1], ry1 = fr.yState[0], ry2 = fr.yState[1];

    float* rl = ringLeft.data();
    float* rr = ringRight.data();
    const uint32_t m = mask;
    const float inTarget = inputGainTarget, wetT = wetTarget, dryT = dryTarget;
    const float delayTL = delayTargetLeft, delayTR = delayTargetRight, fbTarget = feedbackTarget;
    float gain = inputGain, w = wet, d = dry, fb = feedback;
    double dl = delayLeft, dr = delayRight;
    uint32_t wi = writeIndex;
    const int64_t frames = in.left.frames < out.left.frames ? in.left.frames : out.left.frames;
    for (int64_t i = 0; i < frames; ++i) {
        const float xl = inL[i];
        const float xr = inR ? inR[i] : xl;
        gain = 0.996f * gain + 0.004f * inTarget;
        w = 0.995f * w + 0.005f * wetT;
        d = 0.995f * d + 0.005f * dryT;
        const float dL = readLeft[(wi - static_cast<uint32_t>(std::llrint(dl))) & m];
        const float dR = readRight[(wi - static_cast<uint32_t>(std::llrint(dr))) & m];
        outL[i] = dL * w + d * outL[i];
        if (outR) outR[i] = dR * w + d * outR[i];

        const uint32_t p = wi & m;
        const float vl = dL * fb + xl * gain;
        const float vr = dR * fb + xr * gain;
        const float yl = b0 * vl + b1 * lx1 + b2 * lx2 - a1 * ly1 - a2 * ly2;
        lx2 = lx1, lx1 = vl, ly2 = ly1, ly1 = yl;
        const float yr = b0 * vr + b1 * rx1 + b2 * rx2 - a1 * ry1 - a2 * ry2;
        rx2 = rx1, rx1 = vr, ry2 = ry1, ry1 = yr;
        rl[p] = limitRing(yl);
        rr[p] = limitRing(yr);

        ++wi;
        dl = 0.99609375 * dl + 0.00390625 * delayTL;
        dr = 0.99609375 * dr + 0.00390625 * delayTR;
        fb = 0.999f * fb + 0.001f * fbTarget;
        if (fb < 0.00001f) fb = 0.0f;
    }
    if (gain < 0.000001f) gain = 0.0f;
    inputGain = gain, wet = w, dry = d, delayLeft = dl, delayRight = dr, feedback = fb;
    writeIndex = wi;
    fl.xState[0] = lx1, fl.xState[1] = lx2, fl.yState[0] = ly1, fl.yState[1] = ly2;
    fr.xState[0] = rx1, fr.xState[1] = rx2, fr.yState[0] = ry1, fr.yState[1] = ry2;
    // Bounded input keeps a stable section finite; this only catches what slipped through.
    for (BiquadSection* s : {&fl, &fr})
        if (!std::isfinite(s->yState[0]) || !std::isfinite(s->yState[1])) s->clearState();
}

template <bool kFlushFeedback, typename View>
void DelayLine::runStereoInPlace(const StereoBuffer& b, View readLeft, View readRight) {
    // Once every smoothed value and both delays map onto themselves (bit for bit), the loop
    // can leave them be: each further step would give the same values again.
    const Lanes smooth = {inputGain, wet, dry, feedback};
    const Lanes next =
        smooth * kSmoothKeep + kSmoothMove * Lanes{inputGainTarget, wetTarget, dryTarget, feedbackTarget};
    const Doubles delay = {delayLeft, delayRight};
    const Doubles targetStep =
        0.00390625 * Doubles{static_cast<double>(delayTargetLeft), static_cast<double>(delayTargetRight)};
    const Doubles nextDelay = 0.99609375 * delay + targetStep;
    using Longs = int64_t __attribute__((vector_size(16)));
    const LaneBits sameSmooth = std::bit_cast<LaneBits>(next) == std::bit_cast<LaneBits>(smooth);
    const Longs sameDelay = std::bit_cast<Longs>(nextDelay) == std::bit_cast<Longs>(delay);
    const bool settled = !kFlushFeedback && _mm_movemask_ps(std::bit_cast<__m128>(sameSmooth)) == 0xF &&
                         _mm_movemask_pd(std::bit_cast<__m128d>(sameDelay)) == 0x3;
    if (settled)
        runStereoInPlace<kFlushFeedback, true>(b, readLeft, readRight);
    else
        runStereoInPlace<kFlushFeedback, false>(b, readLeft, readRight);
}

template <bool kFlushFeedback, bool kSettled, typename View>
void DelayLine::runStereoInPlace(const StereoBuffer& b, View readLeft, View readRight) {
    float* l = b.left.samples;
    float* r = b.right.samples;

    // What runSamples computes, with both channels side by side in vector lanes, every lane
    // in the scalar order. S holds the four smoothed values: input gain, wet and dry move at
    // the start of a sample, the feedback at its end, so S's last lane is the feedback this
    // sample uses. The mix and the loop input are one multiply-add:
    //   [dL dR dL dR] * [w w fb fb] + [xL xR xL xR] * [d d gain gain]
    // gives [outL outR vL vR]; the filter runs on [vL vR vL vR].
    StereoBiquad& filter = filterKnob > 0.5f ? highPass : lowPass;
    BiquadSection& fl = filter.left;
    BiquadSection& fr = filter.right;
    const Lanes b0 = broadcast(fl.b0), b1 = broadcast(fl.b1), b2 = broadcast(fl.b2);
    const Lanes a1 = broadcast(fl.a1), a2 = broadcast(fl.a2);
    auto pair = [](float left, float right) { return Lanes{left, right, left, right}; };
    Lanes x1 = pair(fl.xState[0], fr.xState[0]), x2 = pair(fl.xState[1], fr.xState[1]);
    Lanes y1 = pair(fl.yState[0], fr.yState[0]), y2 = pair(fl.yState[1], fr.yState[1]);

    const Lanes goalStep = kSmoothMove * Lanes{inputGainTarget, wetTarget, dryTarget, feedbackTarget};
    Lanes smooth = {inputGain, wet, dry, feedback};

    float* rl = ringLeft.data();
    float* rr = ringRight.data();
    const uint32_t m = mask;
    const Doubles targetStep =
        0.00390625 * Doubles{static_cast<double>(delayTargetLeft), static_cast<double>(delayTargetRight)};
    Doubles delay = {delayLeft, delayRight};
    uint32_t wi = writeIndex;
    const int64_t frames = b.left.frames;
    const Lanes settledWetFeedback = __builtin_shufflevector(smooth, smooth, 1, 1, 3, 3);
    const Lanes settledDryGain = __builtin_shufflevector(smooth, smooth, 2, 2, 0, 0);
    const __m128i settledTaps = _mm_cvtpd_epi32(std::bit_cast<__m128d>(delay));
    for (int64_t i = 0; i < frames; ++i) {
        Lanes wetFeedback = settledWetFeedback, dryGain = settledDryGain;
        __m128i taps = settledTaps;
        if constexpr (!kSettled) {
            Lanes next = smooth * kSmoothKeep + goalStep;
            if constexpr (kFlushFeedback) next[3] = next[3] < 0.00001f ? 0.0f : next[3];
            wetFeedback = __builtin_shufflevector(next, smooth, 1, 1, 7, 7);
            dryGain = __builtin_shufflevector(next, next, 2, 2, 0, 0);
            smooth = next;
            taps = _mm_cvtpd_epi32(std::bit_cast<__m128d>(delay));
        }
        const uint32_t tapL = static_cast<uint32_t>(_mm_cvtsi128_si32(taps));
        const uint32_t tapR = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(taps, 1)));
        const Lanes got = pair(readLeft[(wi - tapL) & m], readRight[(wi - tapR) & m]);
        const Lanes x = finiteOrZero(pair(l[i], r[i]));
        const Lanes mixed = got * wetFeedback + x * dryGain;
        l[i] = mixed[0];
        r[i] = mixed[1];

        const Lanes v = __builtin_shufflevector(mixed, mixed, 2, 3, 2, 3);
        const Lanes y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = v, y2 = y1, y1 = y;
        const Lanes stored = limitRing(y);
        const uint32_t p = wi & m;
        rl[p] = stored[0];
        rr[p] = stored[1];

        ++wi;
        if constexpr (!kSettled) delay = 0.99609375 * delay + targetStep;
    }
    float gain = smooth[0];
    if (gain < 0.000001f) gain = 0.0f;
    inputGain = gain, wet = smooth[1], dry = smooth[2], feedback = smooth[3];
    delayLeft = delay[0], delayRight = delay[1];
    writeIndex = wi;
    fl.xState[0] = x1[0], fl.xState[1] = x2[0], fl.yState[0] = y1[0], fl.yState[1] = y2[0];
    fr.xState[0] = x1[1], fr.xState[1] = x2[1], fr.yState[0] = y1[1], fr.yState[1] = y2[1];
    // Bounded input keeps a stable section finite; this only catches what slipped through.
    for (BiquadSection* sec : {&fl, &fr})
        if (!std::isfinite(sec->yState[0]) || !std::isfinite(sec->yState[1])) sec->clearState();
}

// MultiComb ------------------------------------------------------------------------------------

void MultiComb::init(int maxFrames) {
    shared.initRing(0);
    try {
        rows.allocate(static_cast<size_t>(kRingRows) * kLanes);
        capacity = maxFrames > 0 ? maxFrames : 0;
    } catch (const std::bad_alloc&) {
        rows = SampleMemory();
        capacity = 0;
    }
}

void MultiComb::reset(int sampleRate) { (void)sampleRate; }

void MultiComb::process(const StereoBuffer& b, const MultiCombKnobs& k, const SlotTiming& t) {
    dry = k.dry;
    wet = k.wet;
    feedback = k.feedback;
    filterKnob = k.filter;
    baseDelay = k.baseDelay;
    preset = k.preset < 0 ? 0 : (k.preset >= kPresets ? kPresets - 1 : k.preset);
    if (!b.left.samples || b.left.frames <= 0 || capacity <= 0 || !rows.data()) return;
    sanitize(b);

    const int64_t frames = b.left.frames;
    for (int64_t offset = 0; offset < frames; offset += capacity) {
        const int64_t n = frames - offset < capacity ? frames - offset : capacity;
        float* l = b.left.samples + offset;
        float* r = b.right.samples ? b.right.samples + offset : nullptr;

        // Each line's per-call step, once for all six: its filters move as every line's would.
        const float x = filterKnob;
        const bool lowStep = x < 0.5f || shared.lowPassHold == 0;
        const bool highStep = x > 0.5f || shared.highPassHold == 0;
        shared.updateFilters(x, b.left.sampleRate);
        for (int kind = 0; kind < 2; ++kind) {
            if (kind == 0 ? !lowStep : !highStep) continue;
            flushLanes(x1[kind], kLanes);
            flushLanes(x2[kind], kLanes);
            flushLanes(y1[kind], kLanes);
            flushLanes(y2[kind], kLanes);
        }
        shared.dryTarget = 1.0f;
        shared.wetTarget = clampUnit(0.1f * wet);
        shared.feedbackTarget = feedback;
        shared.filterKnob = x;
        if (t.startAtTargets && offset == 0) {
            shared.startAtTargets();
            for (int c = 0; c < kCombs; ++c) delay[c] = clampDelay(baseDelay / kCombRatios[preset][c]);
        }

        rows.markRing(static_cast<size_t>(writeIndex % kRingRows) * kLanes, static_cast<size_t>(n) * kLanes);
        if (rows.allResident())
            runChunk(l, r, n, rows.plain());
        else
            runChunk(l, r, n, rows.guarded());
    }
}

template <typename View> void MultiComb::runChunk(float* l, float* r, int64_t n, View ring) {
    const float* ratios = kCombRatios[preset];
    double target[kCombs];
    for (int c = 0; c < kCombs; ++c) target[c] = clampDelay(baseDelay / ratios[c]);

    // Once every smoothed value and delay maps onto itself (bit for bit), the loop can leave
    // them be: each further step would give the same values again.
    const DelayLine& s = shared;
    bool settled =
        std::bit_cast<uint32_t>(0.996f * s.inputGain + 0.004f * s.inputGainTarget) ==
            std::bit_cast<uint32_t>(s.inputGain) &&
        std::bit_cast<uint32_t>(0.995f * s.wet + 0.005f * s.wetTarget) == std::bit_cast<uint32_t>(s.wet) &&
        std::bit_cast<uint32_t>(0.995f * s.dry + 0.005f * s.dryTarget) == std::bit_cast<uint32_t>(s.dry);
    float fb = 0.999f * s.feedback + 0.001f * s.feedbackTarget;
    if (fb < 0.00001f) fb = 0.0f;
    settled = settled && std::bit_cast<uint32_t>(fb) == std::bit_cast<uint32_t>(s.feedback);
    for (int c = 0; c < kCombs; ++c)
        settled = settled && std::bit_cast<uint64_t>(0.99609375 * delay[c] + 0.00390625 * target[c]) ==
                                 std::bit_cast<uint64_t>(delay[c]);
    if (settled)
        runChunk<true>(l, r, n, ring, target);
    else
        runChunk<false>(l, r, n, ring, target);
}

template <bool kSettled, typename View>
void MultiComb::runChunk(float* l, float* r, int64_t n, View ring, const double* target) {
    const int kind = filterKnob > 0.5f ? 1 : 0;
    const BiquadSection& co = kind ? shared.highPass.left : shared.lowPass.left;
    const Lanes b0 = broadcast(co.b0), b1 = broadcast(co.b1), b2 = broadcast(co.b2);
    const Lanes a1 = broadcast(co.a1), a2 = broadcast(co.a2);
    Lanes hx1[kVectors], hx2[kVectors], hy1[kVectors], hy2[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        std::memcpy(&hx1[v], x1[kind] + 4 * v, sizeof(Lanes));
        std::memcpy(&hx2[v], x2[kind] + 4 * v, sizeof(Lanes));
        std::memcpy(&hy1[v], y1[kind] + 4 * v, sizeof(Lanes));
        std::memcpy(&hy2[v], y2[kind] + 4 * v, sizeof(Lanes));
    }
    Doubles dl[kCombs / 2], dt[kCombs / 2];
    for (int v = 0; v < kCombs / 2; ++v) {
        dl[v] = Doubles{delay[2 * v], delay[2 * v + 1]};
        dt[v] = Doubles{target[2 * v], target[2 * v + 1]};
    }

    // Pass 1, sample by sample: the shared smoothers, the reads, the loop filters, the writes.
    // What the combs read waits in `got`, as the filters took it, for pass 2.
    constexpr int64_t kMax = 128;
    float wetAt[kMax + 1], dryAt[kMax + 1];
    Lanes got[kMax + 1][kVectors];
    const float inTarget = shared.inputGainTarget, wetT = shared.wetTarget, dryT = shared.dryTarget;
    const float fbTarget = shared.feedbackTarget;
    float gain = shared.inputGain, w = shared.wet, d = shared.dry, fb = shared.feedback;
    uint32_t wi = writeIndex;
    float* mem = rows.data();
    constexpr uint32_t mask = kRingRows - 1;
    // Settled, the delays in whole rows stay put for the chunk.
    uint32_t lag[kCombs];
    for (int c = 0; c < kCombs; ++c) lag[c] = static_cast<uint32_t>(std::llrint(dl[c / 2][c % 2]));
    for (int64_t done = 0; done < n; done += kMax) {
        const int64_t m = n - done < kMax ? n - done : kMax;
        const float* inL = l + done;
        const float* inR = r ? r + done : inL;
        for (int64_t i = 0; i < m;) {
            // Settled, a stretch in which no row wraps reads and writes rows at a fixed step.
            int64_t end = m;
            size_t from[kCombs + 1] = {}; // where each comb reads and the write goes, less i rows
            if constexpr (kSettled) {
                const auto start = [&](uint32_t row, size_t lane) {
                    const int64_t room = static_cast<int64_t>(kRingRows - row);
                    end = room < end - i ? i + room : end;
                    return static_cast<size_t>(row) * kLanes + lane - static_cast<size_t>(i) * kLanes;
                };
                for (int c = 0; c < kCombs; ++c)
                    from[c] = start((wi - lag[c]) & mask, static_cast<size_t>(2 * c));
                from[kCombs] = start(wi & mask, 0);
            }
            for (; i < end; ++i) {
                if constexpr (!kSettled) {
                    gain = 0.996f * gain + 0.004f * inTarget;
                    w = 0.995f * w + 0.005f * wetT;
                    d = 0.995f * d + 0.005f * dryT;
                    wetAt[i] = w;
                    dryAt[i] = d;
                }
                for (int v = 0; v < kVectors; ++v) {
                    const int c = 2 * v;
                    if constexpr (!kSettled) {
                        lag[c] = static_cast<uint32_t>(std::llrint(dl[v][0]));
                        lag[c + 1] = static_cast<uint32_t>(std::llrint(dl[v][1]));
                    }
                    const size_t step = static_cast<size_t>(i) * kLanes;
                    const size_t at = kSettled ? from[c] + step
                                               : static_cast<size_t>((wi - lag[c]) & mask) * kLanes +
                                                     static_cast<size_t>(2 * c);
                    const size_t next = kSettled ? from[c + 1] + step
                                                 : static_cast<size_t>((wi - lag[c + 1]) & mask) * kLanes +
                                                       static_cast<size_t>(2 * c + 2);
                    got[i][v] = Lanes{ring[at], ring[at + 1], ring[next], ring[next + 1]};
                }
                const float xl = inL[i], xr = inR[i];
                float* out = mem + (kSettled ? from[kCombs] + static_cast<size_t>(i) * kLanes
                                             : static_cast<size_t>(wi & mask) * kLanes);
                const Lanes fbv = broadcast(fb), fed = Lanes{xl, xr, xl, xr} * broadcast(gain);
                for (int v = 0; v < kVectors; ++v) {
                    const Lanes vin = got[i][v] * fbv + fed;
                    const Lanes y = b0 * vin + b1 * hx1[v] + b2 * hx2[v] - a1 * hy1[v] - a2 * hy2[v];
                    hx2[v] = hx1[v];
                    hx1[v] = vin;
                    hy2[v] = hy1[v];
                    hy1[v] = y;
                    const Lanes stored = limitRing(y);
                    std::memcpy(out + 4 * v, &stored, sizeof stored);
                }
                ++wi;
                if constexpr (!kSettled) {
                    for (int v = 0; v < kCombs / 2; ++v) dl[v] = 0.99609375 * dl[v] + 0.00390625 * dt[v];
                    fb = 0.999f * fb + 0.001f * fbTarget;
                    if (fb < 0.00001f) fb = 0.0f;
                }
            }
        }

        // Pass 2, two samples at a time: each comb adds wet · read onto the running sum that
        // the combs before it left, the sum itself scaled by the settling dry gain, as six
        // lines writing into one accumulator in turn do; then the mix. Lanes: left and right
        // of the first sample, then of the second (an odd last sample repeats itself).
        if (m & 1) {
            for (int v = 0; v < kVectors; ++v) got[m][v] = got[m - 1][v];
            if constexpr (!kSettled) wetAt[m] = wetAt[m - 1], dryAt[m] = dryAt[m - 1];
        }
        float* outL = l + done;
        float* outR = r ? r + done : nullptr;
        for (int64_t i = 0; i < m; i += 2) {
            const Lanes wv = kSettled ? broadcast(w) : Lanes{wetAt[i], wetAt[i], wetAt[i + 1], wetAt[i + 1]};
            const Lanes dv = kSettled ? broadcast(d) : Lanes{dryAt[i], dryAt[i], dryAt[i + 1], dryAt[i + 1]};
            Lanes acc = broadcast(0.0f);
            for (int v = 0; v < kVectors; ++v) {
                acc = __builtin_shufflevector(got[i][v], got[i + 1][v], 0, 1, 4, 5) * wv + dv * acc;
                acc = __builtin_shufflevector(got[i][v], got[i + 1][v], 2, 3, 6, 7) * wv + dv * acc;
            }
            outL[i] = outL[i] * dry + acc[0];
            if (outR) outR[i] = outR[i] * dry + acc[1];
            if (i + 1 < m) {
                outL[i + 1] = outL[i + 1] * dry + acc[2];
                if (outR) outR[i + 1] = outR[i + 1] * dry + acc[3];
            }
        }
    }
    if (gain < 0.000001f) gain = 0.0f;
    shared.inputGain = gain, shared.wet = w, shared.dry = d, shared.feedback = fb;
    writeIndex = wi;
    for (int c = 0; c < kCombs; ++c) delay[c] = dl[c / 2][c % 2];
    for (int v = 0; v < kVectors; ++v) {
        std::memcpy(x1[kind] + 4 * v, &hx1[v], sizeof(Lanes));
        std::memcpy(x2[kind] + 4 * v, &hx2[v], sizeof(Lanes));
        std::memcpy(y1[kind] + 4 * v, &hy1[v], sizeof(Lanes));
        std::memcpy(y2[kind] + 4 * v, &hy2[v], sizeof(Lanes));
    }
    // Bounded input keeps a stable section finite; this only catches what slipped through.
    for (int lane = 0; lane < kLanes; ++lane) {
        if (!std::isfinite(y1[kind][lane]) || !std::isfinite(y2[kind][lane]))
            x1[kind][lane] = x2[kind][lane] = y1[kind][lane] = y2[kind][lane] = 0.0f;
    }
}

} // namespace trvl
