/*
 * Runs the filter-family effects in place on stereo buffers: the multimode filter, 3-band, two
 * shelves, crossover and phaser, built from StereoBiquad sections and a PhaserState allpass chain.
 * Each process call takes already-mapped knobs and first zeroes non-finite input samples. It then
 * sets coefficients from the knobs and the buffer's sample rate, runs the sections, and finally
 * clears any section whose state went non-finite. The multimode filter and crossover glide their
 * first corner towards its target, recomputing coefficients per 64-frame chunk on sub-buffer
 * views; the others set coefficients once per call. A buffer with null left samples or no frames
 * is left untouched.
 */
#include "core/effects/filters.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace trvl {

namespace {

// Frames per coefficient update for the gliding corners: 150 frames run as chunks of 64, 64 and
// 22, each with its own glide step.
constexpr int64_t kCutoffChunk = 64;
constexpr float kTwoPi = 6.2831855f;

// Non-finite input would otherwise reach the filter histories; it is taken as silence.
void sanitize(const StereoBuffer& b) {
    // |x| <= max is false for both infinities and NaN, so those samples become 0 while every
    // finite value passes. Samples are rewritten through the buffer's pointers although the buffer
    // itself is const.
    constexpr float big = std::numeric_limits<float>::max();
    for (ChannelBuffer c : {b.left, b.right}) {
        // A channel without samples is skipped.
        if (!c.samples) continue;
        float* x = c.samples;
        for (int64_t i = 0; i < c.frames; ++i) x[i] = std::fabs(x[i]) <= big ? x[i] : 0.0f;
    }
}

// Like resetIfNaN, but an infinity left in the first stage also restarts the section.
void restartIfNotFinite(StereoBiquad& s) {
    // Both output-history entries of each channel are checked; clearing drops all past samples, so
    // the next block restarts from silence instead of carrying inf forward.
    for (BiquadSection* c : {&s.left, &s.right})
        if (!std::isfinite(c->yState[0]) || !std::isfinite(c->yState[1])) c->clearState();
}

ChannelBuffer view(const ChannelBuffer& c, int64_t offset, int64_t frames) {
    // Every other field, the sample rate included, is copied unchanged; nonOwning marks the view
    // as not owning the samples it points into.
    ChannelBuffer v = c;
    v.frames = frames;
    // Null stays null, so an absent right channel stays absent in every chunk.
    v.samples = c.samples ? c.samples + offset : nullptr;
    v.nonOwning = true;
    return v;
}

StereoBuffer view(const StereoBuffer& b, int64_t offset, int64_t frames) {
    return {view(b.left, offset, frames), view(b.right, offset, frames)};
}

// One step of the cutoff glide for a chunk of n frames: 0.995 per sample at 44100 Hz, the
// same time in seconds at every rate.
float glide(float current, float target, int64_t n, int32_t sampleRate) {
    // Example: n = 64 at 44100 Hz gives g = 0.995^64 ≈ 0.726. At 88200 Hz the exponent halves to
    // 32 and g ≈ 0.852, so the same 64 frames (half the time) move the value less. The result is
    // current + (1 - g)(target - current).
    const float g = static_cast<float>(std::pow(0.995, static_cast<double>(n) * 44100.0 / sampleRate));
    return (1.0f - g) * target + g * current;
}

// The recipes' own clamps let a corner reach Nyquist (shelves, Butterworth: one hertz below
// it) or pass it at rates under 40.8 kHz (20 kHz limit), where single-precision poles sit on
// or outside the unit circle. Every design here stops where the band-pass recipe stops.
float belowNyquist(float f, int32_t sampleRate) {
    // At 44100 Hz the ceiling is 21609 Hz; lower corners pass unchanged.
    return std::fmin(f, 0.49f * static_cast<float>(sampleRate));
}

// Only the left channel is tested: the processors read left unconditionally but test right for
// null per sample.
bool usable(const StereoBuffer& b) { return b.left.samples != nullptr && b.left.frames > 0; }

// One channel through the allpass chain with feedback; c is the allpass coefficient.
inline float allpassChain(float x, float c, float feedback, float& last, float* states, int stages) {
    // The previous sample's chain output, scaled by feedback, is added to the input before the
    // first stage.
    float v = feedback * last + x;
    for (int s = 0; s < stages; ++s) {
        // Each stage is a first-order allpass with one state value; states must hold at least
        // `stages` entries.
        const float w = states[s] - c * v;
        states[s] = c * w + v;
        v = w;
    }
    // Kept for the next sample's feedback; with 0 stages the output is just x + feedback * last.
    last = v;
    return v;
}

int clampStages(int32_t n) {
    // Clamps to 0..16, so the loops never index past the 16-entry state arrays.
    return n < 0 ? 0 : (n > PhaserState::kMaxStages ? PhaserState::kMaxStages : static_cast<int>(n));
}

} // namespace

// Phaser core ----------------------------------------------------------------------------------

void PhaserState::processSweep(const StereoBuffer& b) {
    // The limits are written back into the fields, so they persist. Only an upper bound applies to
    // feedback; negative values down to the mapped -0.99 pass.
    if (feedback > 0.96f) feedback = 0.96f;
    if (stages > kMaxStages) stages = kMaxStages;
    const int n = clampStages(stages);
    float* l = b.left.samples;
    float* r = b.right.samples;
    const int32_t sr = b.left.sampleRate;
    // rate is in hundredths of a hertz: 256 at 44100 Hz is 2.56 Hz, about 0.000365 radians per
    // sample.
    const float increment = static_cast<float>(rate) * 0.01f / static_cast<float>(sr) * kTwoPi;
    const float center = (minFreq + maxFreq) / 2.0f;
    // With the default 400..4000 Hz, the sweep centres on 2200 Hz and swings 1800 Hz either way.
    const float depth = (maxFreq - minFreq) / 2.0f;
    const float half = static_cast<float>(sr) / 2.0f;
    const float dry = 1.0f - mix;
    const float fb = feedback;
    const bool rightOwnPhase = rightPhaseOffset != 0.0f;
    for (int64_t i = 0; i < b.left.frames; ++i) {
        phase += increment;
        const float f = center + depth * std::cos(phase);
        const float u = f / half;
        // Corner to allpass coefficient: 2200 Hz at 44100 Hz gives u ≈ 0.0998 and c ≈ 0.819; c
        // falls towards 0 as f nears Nyquist.
        const float c = (1.0f - u) / (1.0f + u);
        const float xl = l[i];
        l[i] = dry * xl + mix * allpassChain(xl, c, fb, lastLeft, allpassLeft, n);
        if (r) {
            float cr = c;
            // A nonzero offset gives the right channel its own coefficient from the shifted phase;
            // otherwise it shares the left one.
            if (rightOwnPhase) {
                const float ur = (center + depth * std::cos(phase + rightPhaseOffset)) / half;
                cr = (1.0f - ur) / (1.0f + ur);
            }
            const float xr = r[i];
            r[i] = dry * xr + mix * allpassChain(xr, cr, fb, lastRight, allpassRight, n);
        }
    }
    while (phase > 25.132742f) phase -= 50.265484f;
    // Phase has just been pulled back by 16π whenever it passed 8π, a multiple of 2π, so cos is
    // unchanged and the float stays precise. guard then clears the loop if feedback made it
    // non-finite.
    guard();
}

void PhaserState::processFixed(const StereoBuffer& b, float h) {
    const int n = clampStages(stages);
    float* l = b.left.samples;
    float* r = b.right.samples;
    const float sr = static_cast<float>(b.left.sampleRate);
    // The same 0.49 × rate ceiling as belowNyquist; 2f / sr equals the sweep's u.
    const float f = std::fmin(h, 0.49f * sr);
    const float c = (1.0f - 2.0f * f / sr) / (1.0f + 2.0f * f / sr);
    const float dry = 1.0f - mix;
    const float fb = feedback;
    // One coefficient for the whole call. There is no guard here; the multimode filter calls it
    // after all chunks.
    for (int64_t i = 0; i < b.left.frames; ++i) {
        const float xl = l[i];
        l[i] = dry * xl + mix * allpassChain(xl, c, fb, lastLeft, allpassLeft, n);
        if (r) {
            const float xr = r[i];
            r[i] = dry * xr + mix * allpassChain(xr, c, fb, lastRight, allpassRight, n);
        }
    }
}

void PhaserState::guard() {
    // Only the feedback values are tested; a non-finite one clears them and all 32 stage states.
    if (std::isfinite(lastLeft) && std::isfinite(lastRight)) return;
    lastLeft = lastRight = 0.0f;
    for (float& s : allpassLeft) s = 0.0f;
    for (float& s : allpassRight) s = 0.0f;
}

// Multimode filter -----------------------------------------------------------------------------

void MultimodeFilter::init(int maxFrames) {
    (void)maxFrames;
    // maxFrames is ignored; one stage each until process applies the pole count.
    main.setStages(1);
    aux.setStages(1);
}

void MultimodeFilter::reset(int rate) {
    sampleRate = rate;
    main.clearState();
    aux.clearState();
    main.setSampleRate(sampleRate);
    aux.setSampleRate(sampleRate);
    // The glide starts from 22000 Hz, so without startAtTargets the first blocks sweep down from
    // there.
    cutoffCurrent = 22000.0f;
    phaser.lastLeft = 0.0f;
}

void MultimodeFilter::process(const StereoBuffer& b, const FilterKnobs& k, const SlotTiming& t) {
    if (!usable(b)) return;
    sanitize(b);
    cutoffTarget = k.cutoff;
    resonance = k.resonance;
    poles = k.poles;
    // 0 resonant low-pass, 1 high-pass, 2 band-pass, 3 notch, 4 peaking, 5-7 resonant low-pass
    // plus an aux section, 8-9 phaser.
    mode = k.mode < 0 ? 0 : (k.mode > 9 ? 9 : k.mode);
    const int32_t sr = b.left.sampleRate;
    // The first call after preparing or a type change jumps instead of gliding.
    if (t.startAtTargets) cutoffCurrent = cutoffTarget;

    main.setResonance(resonance);
    aux.setResonance(resonance);
    // Peaking gain follows resonance: the mapped 7..99 gives about 1.2..16.5 dB.
    main.setGainDb(resonance / 6.0f);
    aux.setGainDb(resonance / 6.0f);
    // Set again every call because mode 7 changes aux's Q to 2 inside the loop.
    aux.setQ(6.0f);
    main.setSampleRate(sr);
    aux.setSampleRate(sr);
    main.setStages(poles);
    aux.setStages(poles);
    // Less resonance per stage as the cascade grows.
    const float perStage = (resonance - 7.0f) / static_cast<float>(poles > 0 ? poles : 1) + 7.0f;

    const int64_t frames = b.left.frames;
    for (int64_t offset = 0; offset < frames; offset += kCutoffChunk) {
        const int64_t n = frames - offset < kCutoffChunk ? frames - offset : kCutoffChunk;
        const StereoBuffer chunk = view(b, offset, n);
        cutoffCurrent = glide(cutoffCurrent, cutoffTarget, n, sr);
        const float h = cutoffCurrent;
        // Per-stage resonance: 99 with 4 poles gives (99 - 7) / 4 + 7 = 30; with 1 pole it stays
        // 99, and 0 poles divides by 1.
        main.setResonance(perStage);
        // Resonance 7 gives Q 0.4375, and 99 gives about 6.19.
        main.setQ(resonance * 0.0625f);
        // The resonant low-pass stays stable up to its own 20 kHz limit at any rate.
        const bool resonantMain = mode == 0 || mode >= 5;
        // Other modes clamp to 0.49 × rate. In modes 8 and 9, main does not run and processFixed
        // clamps h itself.
        main.setFrequency(resonantMain ? h : belowNyquist(h, sr));
        switch (mode) {
        case 0:
            main.resonantLowPass();
            break;
        case 1:
            main.rbjHighPass();
            break;
        case 2:
            main.rbjBandPass();
            break;
        case 3:
            main.rbjNotch();
            break;
        case 4:
            main.rbjPeaking();
            break;
        case 5:
        case 6:
            main.resonantLowPass();
            // Mode 5 adds a peak an octave below the cutoff, mode 6 an octave above.
            aux.setFrequency(belowNyquist(mode == 5 ? h / 2.0f : 2.0f * h, sr));
            aux.rbjPeaking();
            aux.processStereo(chunk);
            break;
        case 7:
            main.resonantLowPass();
            // A notch an octave below the cutoff with Q 2; this Q stays until the next call's
            // setQ(6).
            aux.setFrequency(belowNyquist(h / 2.0f, sr));
            aux.setQ(2.0f);
            aux.rbjNotch();
            aux.processStereo(chunk);
            break;
        default: // 8 "Phaser+", 9 "Phaser-"
            phaser.mix = 0.5f;
            // The pole count doubles as the phaser's stage count.
            phaser.stages = poles;
            // Resonance 7..99 becomes feedback 0.07..0.99, negated for mode 9; processFixed does
            // not cap it.
            phaser.feedback = (mode == 8 ? resonance : -resonance) * 0.01f;
            phaser.processFixed(chunk, h);
            break;
        }
        // Main runs after aux, so in modes 5-7 aux filters each chunk first.
        if (mode < 8) main.processStereo(chunk);
    }
    // These checks run once per call, after every chunk.
    main.flushDenormals();
    main.resetIfNaN();
    aux.resetIfNaN();
    restartIfNotFinite(main);
    restartIfNotFinite(aux);
    phaser.guard();
}

// 3-band filter --------------------------------------------------------------------------------

void ThreeBandFilter::init(int maxFrames) { (void)maxFrames; }

void ThreeBandFilter::reset(int rate) {
    sampleRate = rate;
    // Clears the history and sets the rate on all three sections.
    for (StereoBiquad* s : {&highPass, &mid, &lowPass}) {
        s->clearState();
        s->setSampleRate(sampleRate);
    }
}

void ThreeBandFilter::process(const StereoBuffer& b, const ThreeBandKnobs& k, const SlotTiming& t) {
    (void)t;
    if (!usable(b)) return;
    sanitize(b);
    highpassFreq = k.highpassFreq;
    midGainDb = k.midGainDb;
    midFreq = k.midFreq;
    midQ = k.midQ;
    lowpassFreq = k.lowpassFreq;
    const int32_t sr = b.left.sampleRate;

    // Three sections run in series, in place: high-pass, peaking mid, then low-pass. Each is set
    // from this call's knobs with no glide.
    highPass.setSampleRate(sr);
    highPass.setFrequency(belowNyquist(highpassFreq, sr));
    highPass.butterworthHighPass();
    highPass.processStereo(b);

    mid.setSampleRate(sr);
    mid.setFrequency(belowNyquist(midFreq, sr));
    mid.setGainDb(midGainDb);
    mid.setQ(midQ);
    mid.rbjPeaking();
    mid.processStereo(b);

    lowPass.setSampleRate(sr);
    // The mapped low-pass knob reaches about 24.2 kHz, so the clamp applies at ordinary rates:
    // 21609 Hz at 44100.
    lowPass.setFrequency(belowNyquist(lowpassFreq, sr));
    lowPass.butterworthLowPass();
    lowPass.processStereo(b);

    // All three are checked, even when only one went non-finite.
    for (StereoBiquad* s : {&highPass, &mid, &lowPass}) restartIfNotFinite(*s);
}

// 2-shelves filter -----------------------------------------------------------------------------

void TwoShelfFilter::init(int maxFrames) {
    (void)maxFrames;
    // Slope 2 is set here and again on every call.
    highShelf.setSlope(2.0f);
    lowShelf.setSlope(2.0f);
}

void TwoShelfFilter::reset(int rate) { (void)rate; }

void TwoShelfFilter::process(const StereoBuffer& b, const TwoShelfKnobs& k, const SlotTiming& t) {
    (void)t;
    if (!usable(b)) return;
    sanitize(b);
    const int32_t sr = b.left.sampleRate;

    // The high shelf runs first, then the low shelf, each in place with the ±12 dB gains from the
    // mapping.
    highShelf.setSampleRate(sr);
    highShelf.setSlope(2.0f);
    highShelf.setFrequency(belowNyquist(k.highFreq, sr));
    highShelf.setGainDb(k.highGainDb);
    highShelf.rbjHighShelf();
    highShelf.processStereo(b);

    lowShelf.setSampleRate(sr);
    lowShelf.setSlope(2.0f);
    lowShelf.setFrequency(belowNyquist(k.lowFreq, sr));
    lowShelf.setGainDb(k.lowGainDb);
    lowShelf.rbjLowShelf();
    lowShelf.processStereo(b);

    restartIfNotFinite(highShelf);
    restartIfNotFinite(lowShelf);
}

// Crossover ------------------------------------------------------------------------------------

void Crossover::init(int maxFrames) {
    (void)maxFrames;
    // Both sections start with every field at zero, not as pass-throughs.
    for (StereoBiquad* s : {&band, &upper}) {
        for (BiquadSection* c : {&s->left, &s->right}) {
            *c = BiquadSection{};
            c->b0 = 0.0f;
            c->frequency = 0.0f;
            c->stages = 0;
            c->slope = 0.0f;
            c->q = 0.0f;
            c->sampleRate = 0;
        }
    }
}

void Crossover::reset(int rate) { (void)rate; }

void Crossover::process(const StereoBuffer& b, const CrossoverKnobs& k, const SlotTiming& t) {
    if (!usable(b)) return;
    sanitize(b);
    freq1Target = k.freq1;
    q = k.q;
    freq2 = k.freq2;
    // 0 low-pass, 1 high-pass, 2 high-pass at freq1 plus low-pass at freq2, 3 band-pass, 4 notch.
    mode = k.mode < 0 ? 0 : (k.mode > 4 ? 4 : k.mode);
    const int32_t sr = b.left.sampleRate;
    if (t.startAtTargets) freq1Current = freq1Target;

    band.setSampleRate(sr);
    upper.setSampleRate(sr);
    // Two cascaded stages for the Butterworth modes, one for band-pass and notch; upper always
    // uses two.
    band.setStages(mode <= 2 ? 2 : 1);
    upper.setStages(2);

    const int64_t frames = b.left.frames;
    for (int64_t offset = 0; offset < frames; offset += kCutoffChunk) {
        const int64_t n = frames - offset < kCutoffChunk ? frames - offset : kCutoffChunk;
        const StereoBuffer chunk = view(b, offset, n);
        // Only freq1 glides; freq2 takes its knob value directly on every chunk.
        freq1Current = glide(freq1Current, freq1Target, n, sr);
        band.setQ(q);
        band.setFrequency(belowNyquist(freq1Current, sr));
        upper.setQ(q);
        upper.setFrequency(belowNyquist(freq2, sr));
        switch (mode) {
        case 0: // two Butterworth stages: a 4th-order Linkwitz-Riley
            band.butterworthLowPass();
            break;
        case 1:
            band.butterworthHighPass();
            break;
        case 2:
            // Together these leave the band between freq1 and freq2 when freq1 lies below freq2.
            upper.butterworthLowPass();
            band.butterworthHighPass();
            break;
        case 3:
            band.rbjBandPass();
            break;
        default:
            band.rbjNotch();
            break;
        }
        band.processStereo(chunk);
        // upper is configured on every chunk but runs only in mode 2.
        if (mode == 2) upper.processStereo(chunk);
    }
    // Only band gets the coarse flush and NaN reset; both sections get the non-finite restart.
    band.flushDenormalsCoarse();
    band.resetIfNaN();
    restartIfNotFinite(band);
    restartIfNotFinite(upper);
}

// Phaser ---------------------------------------------------------------------------------------

void Phaser::init(int maxFrames) { (void)maxFrames; }

void Phaser::reset(int rate) { (void)rate; }

void Phaser::process(const StereoBuffer& b, const PhaserKnobs& k, const SlotTiming& t) {
    (void)t;
    if (!usable(b)) return;
    sanitize(b);
    // Knobs are copied on every call; processSweep then caps feedback at 0.96 and stages at 16 in
    // these fields.
    state.mix = k.mix;
    state.stages = k.stages;
    state.rate = k.rate;
    state.feedback = k.feedback;
    state.processSweep(b);
}

} // namespace trvl
