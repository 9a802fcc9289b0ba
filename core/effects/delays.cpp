#include "core/effects/delays.h"

#include <cmath>
#include <cstdint>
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

// The MultiComb's longest delay is 8 periods of 263 Hz / 0.25, about 0.12 s: 65536 samples
// cover it up to 538 kHz.
constexpr uint32_t kCombRingSize = 65536;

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
    sanitize(b);
    dryTarget = k.dry;
    wetTarget = k.wet;
    delayTargetLeft = delayTargetRight = static_cast<float>(k.delaySamples);
    feedbackTarget = k.feedback;
    if (t.startAtTargets) startAtTargets();
    run(b, b, k.filter);
}

void DelayLine::processComb(const StereoBuffer& b, const CombKnobs& k, const SlotTiming& t) {
    if (!b.left.samples || b.left.frames <= 0) return;
    sanitize(b);
    dryTarget = k.dry;
    wetTarget = k.wet;
    delayTargetLeft = delayTargetRight = k.delaySamples;
    feedbackTarget = k.feedback;
    if (t.startAtTargets) startAtTargets();
    run(b, b, k.filter);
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
        lowPass.setSampleRate(sampleRate);
        const float f = 5.0f * std::exp(12.0f * x) + 9.8f * x + 0.9f * lowPassPrev - 4.9f;
        lowPassPrev = f;
        designFaithful(lowPass, f, sampleRate, [](StereoBiquad& s) { s.rbjLowPass(); });
        lowPass.flushDenormals();
        lowPassHold = 0;
    }
    if (x >= 0.5f) lowPassHold = 12;

    if (x > 0.5f || highPassHold == 0) {
        highPass.setSampleRate(sampleRate);
        const float f = 5.0f * std::exp(10.0f * x - 5.0f) + (0.9f * highPassPrev + 9.8f * x - 4.9f) - 4.9f;
        highPassPrev = f; // before the recipe's clamp
        designFaithful(highPass, f, sampleRate, [](StereoBiquad& s) { s.rbjHighPass(); });
        highPass.flushDenormals();
        highPassHold = 0;
    }
    if (x <= 0.5f) highPassHold = 12;
}

void DelayLine::run(const StereoBuffer& in, const StereoBuffer& out, float x) {
    if (!ringLeft.data() || !ringRight.data()) return;
    updateFilters(x, in.left.sampleRate);

    dryTarget = clampUnit(dryTarget);
    wetTarget = clampUnit(wetTarget);
    delayTargetLeft = clampDelay(delayTargetLeft);
    delayTargetRight = clampDelay(delayTargetRight);
    filterKnob = x;
    if (!in.left.samples || !out.left.samples) return;
    const int64_t frames = in.left.frames < out.left.frames ? in.left.frames : out.left.frames;
    if (frames <= 0) return;
    ringLeft.markRing(writeIndex, static_cast<size_t>(frames));
    ringRight.markRing(writeIndex, static_cast<size_t>(frames));
    if (ringLeft.allResident() && ringRight.allResident())
        runSamples(in, out, ringLeft.plain(), ringRight.plain());
    else
        runSamples(in, out, ringLeft.guarded(), ringRight.guarded());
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

// MultiComb ------------------------------------------------------------------------------------

void MultiComb::init(int maxFrames) {
    for (DelayLine& line : lines) line.initRing(kCombRingSize);
    try {
        if (maxFrames > 0) {
            accLeft.allocate(static_cast<size_t>(maxFrames));
            accRight.allocate(static_cast<size_t>(maxFrames));
            capacity = maxFrames;
        }
    } catch (const std::bad_alloc&) {
        accLeft = SampleMemory();
        accRight = SampleMemory();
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
    if (!b.left.samples || b.left.frames <= 0 || capacity <= 0 || !accLeft.data() || !accRight.data()) return;
    sanitize(b);

    const float* ratios = kCombRatios[preset];
    const int64_t frames = b.left.frames;
    for (int64_t offset = 0; offset < frames; offset += capacity) {
        const int64_t n = frames - offset < capacity ? frames - offset : capacity;
        float* l = b.left.samples + offset;
        float* r = b.right.samples ? b.right.samples + offset : nullptr;
        float* al = accLeft.data();
        float* ar = accRight.data();
        for (int64_t i = 0; i < n; ++i) al[i] = ar[i] = 0.0f;
        const StereoBuffer chunk{{n, l, b.left.sampleRate, true}, {n, r, b.left.sampleRate, true}};
        const StereoBuffer acc{{n, al, b.left.sampleRate, true}, {n, ar, b.left.sampleRate, true}};
        for (int c = 0; c < kCombs; ++c) {
            DelayLine& line = lines[c];
            line.dryTarget = 1.0f;
            line.wetTarget = 0.1f * wet;
            line.delayTargetLeft = line.delayTargetRight = baseDelay / ratios[c];
            line.feedbackTarget = feedback;
            if (t.startAtTargets && offset == 0) line.startAtTargets();
            line.run(chunk, acc, filterKnob);
        }
        for (int64_t i = 0; i < n; ++i) l[i] = l[i] * dry + al[i];
        if (r)
            for (int64_t i = 0; i < n; ++i) r[i] = r[i] * dry + ar[i];
    }
}

} // namespace trvl
