#include "core/effects/reverb_noise_generator.h"

#include "core/effects/dsp_random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trvl {

namespace {

// Values with an exponent field below 64 (magnitude under 2^-63, about 1.1e-19) become 0.
inline float flushTiny(float v) { return std::fabs(v) < 0x1p-63f ? 0.0f : v; }

// What enters the wet path: a NaN or an infinity would circulate in the rings for good.
inline float finiteOrZero(float v) { return std::fabs(v) <= 3.0e38f ? v : 0.0f; }

bool isPassThrough(const BiquadSection& s) {
    return s.b0 == 1.0f && s.b1 == 0.0f && s.b2 == 0.0f && s.a1 == 0.0f && s.a2 == 0.0f;
}

// First and one-past-last lane of the damping turns j0..j1.
constexpr int turnLaneBegin(int j) { return 6 * j; }
constexpr int turnLaneEnd(int j) { return j < 3 ? 6 * j + 6 : 22; }
constexpr int kUsedLanes = 22;

} // namespace

// ---- Reverb ----

void Reverb::init(int maxFrames) {
    (void)maxFrames;
    workLeft.allocate(kRingSize);
    workRight.allocate(kRingSize);
    combMemory.allocate(static_cast<size_t>(kRingSize) * kLanes);
    allpassMemory.allocate(static_cast<size_t>(2 * kAllpasses) * kRingSize);
    inputHighPass.setFrequency(20.0f);
    inputHighPass.butterworthHighPass();
    for (int i = 0; i < kAllpasses; ++i) allpassDelayLeft[i] = allpassDelayRight[i] = allpassLength[i];
}

void Reverb::reset(int sampleRate) {
    if (touched) {
        workLeft.clear();
        workRight.clear();
        combMemory.clear();
        touched = false;
    }
    writeIndex = 0;
    for (StereoBiquad& d : combDamping) {
        d.setStages(1);
        d.clearState();
    }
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

// One allpass diffuser over a block of one channel, in stretches that neither wrap the ring
// nor read what the same stretch writes, so that each stretch vectorises.
void runAllpass(float* ring, int32_t w, int32_t delay, float g, float* x, int64_t n) {
    constexpr int32_t mask = Reverb::kRingMask;
    int64_t i = 0;
    while (i < n) {
        const int32_t rd = (w - delay) & mask;
        int64_t len = std::min<int64_t>(n - i, delay);
        len = std::min<int64_t>(len, Reverb::kRingSize - w);
        len = std::min<int64_t>(len, Reverb::kRingSize - rd);
        float* __restrict dst = ring + w;
        const float* __restrict src = ring + rd;
        float* __restrict io = x + i;
        for (int64_t j = 0; j < len; ++j) {
            const float in = io[j];
            const float y = flushTiny(src[j] - g * in);
            dst[j] = in + g * y;
            io[j] = y;
        }
        i += len;
        w = (w + static_cast<int32_t>(len)) & mask;
    }
}

} // namespace

void Reverb::process(const StereoBuffer& b, const ReverbKnobs& k, const SlotTiming& t) {
    (void)t;
    dry = k.dry;
    wet = k.wet;
    feedback = k.feedback;

    // Set-up for this call: lengths for the size, the tone filter, comb gains and damping.
    constexpr int32_t kLongest = kRingSize - 128;
    for (int i = 0; i < kAllpasses; ++i) {
        const float len = std::nearbyint(static_cast<float>(kAllpassBase[i]) * k.size);
        allpassLength[i] = std::clamp(static_cast<int32_t>(std::clamp(len, 1.0f, 8000.0f)), 1, kLongest);
    }
    for (int c = 0; c < kCombs; ++c) {
        const float len = std::nearbyint(static_cast<float>(kCombBase[c]) * k.size);
        combLength[c] =
            std::clamp(static_cast<int32_t>(std::clamp(len, 112.0f, 8000.0f)), 112, kLongest - rightSpread);
    }
    // A damping history left by the low-pass is far from what the high-pass at 20..400 Hz would
    // have built (its poles sit next to z = 1), and inside the comb loops the mismatch grows
    // without bound when the tone knob moves back and forth across the middle. Switching the
    // kind of filter therefore restarts the damping histories.
    if (k.toneHighpass != toneHighpass) {
        toneHighpass = k.toneHighpass;
        for (StereoBiquad& d : combDamping) d.clearState();
    }
    // The low-pass recipe only keeps its corner 1 Hz under Nyquist. At 22050 Hz that puts the
    // poles next to z = -1, where the float coefficients can give the comb loops a gain above 1
    // near Nyquist; 0.46 of the rate (20286 Hz at 44100 Hz) leaves the usual rates untouched.
    tone.setFrequency(
        k.toneHighpass ? k.toneFreq : std::min(k.toneFreq, 0.46f * static_cast<float>(tone.left.sampleRate)));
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

    float* inL = b.left.samples;
    float* inR = b.right.samples;
    const int64_t frames = b.left.frames;
    float* wl = workLeft.data();
    float* wr = workRight.data();
    float* mem = combMemory.data();
    float* rings = allpassMemory.data();
    if (!inL || frames <= 0 || !wl || !wr || !mem || !rings) return;
    touched = true;

    // Per-lane comb constants.
    float laneGain[kLanes] = {};
    int32_t laneDelay[kLanes] = {};
    for (int c = 0; c < kCombs; ++c) {
        laneGain[lane(c, 0)] = laneGain[lane(c, 1)] = combGain[c];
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

    for (int64_t offset = 0; offset < frames; offset += kRingSize) {
        const int64_t n = std::min<int64_t>(kRingSize, frames - offset);
        float* l = inL + offset;
        float* r = inR ? inR + offset : nullptr;

        for (int64_t i = 0; i < n; ++i) wl[i] = finiteOrZero(l[i]);
        if (r) {
            for (int64_t i = 0; i < n; ++i) wr[i] = finiteOrZero(r[i]);
        } else {
            std::copy(wl, wl + n, wr);
        }
        const StereoBuffer work{{n, wl, b.left.sampleRate, true}, {n, wr, b.left.sampleRate, true}};
        inputHighPass.flushDenormals();
        inputHighPass.processStereo(work);

        if (diffusion > 0.0f) {
            for (int i = 0; i < kAllpasses; ++i) {
                allpassDelayLeft[i] = allpassDelayRight[i] = allpassLength[i];
                allpassGain[i] = 0.65f * diffusion;
                runAllpass(rings + static_cast<size_t>(2 * i) * kRingSize, allpassWrite[i],
                           allpassDelayLeft[i], allpassGain[i], wl, n);
                runAllpass(rings + static_cast<size_t>(2 * i + 1) * kRingSize, allpassWrite[i],
                           allpassDelayRight[i], allpassGain[i], wr, n);
                allpassWrite[i] = (allpassWrite[i] + static_cast<int32_t>(n)) & kRingMask;
            }
        }

        const float fold = 2.0f * stereoWidth - 1.0f;
        if (fold != 1.0f) {
            for (int64_t i = 0; i < n; ++i) {
                const float sum = wl[i] + wr[i], diff = wl[i] - wr[i];
                wl[i] = (sum + fold * diff) * 0.5f;
                wr[i] = (sum - fold * diff) * 0.5f;
            }
        }

        lowPass1.processStereo(work);
        lowPass2.processStereo(work);
        lowPass1.flushDenormals();
        lowPass2.flushDenormals();

        int32_t readRow[kLanes] = {};
        for (int c = 0; c < kUsedLanes; ++c) readRow[c] = (writeIndex - laneDelay[c]) & kRingMask;
        int64_t i = 0;
        while (i < n) {
            const int32_t w = writeIndex;
            const int64_t callOffset = offset + i;
            if ((w & 15) == 0 && damping && callOffset > dampedThrough) {
                const int first = (w >> 4) & 3;
                const int64_t later = (frames - 1 - callOffset) / 16;
                const int last = static_cast<int>(std::min<int64_t>(3, first + later));
                dampedThrough = callOffset + 16 * (last - first);
                const int32_t start = (w - 16 * first - 64) & kRingMask;
                const int c0 = turnLaneBegin(first), c1 = turnLaneEnd(last);
                float x1[kLanes], x2[kLanes], y1[kLanes], y2[kLanes];
                for (int c = 0; c < kCombs; ++c) {
                    for (int ch = 0; ch < 2; ++ch) {
                        const BiquadSection& s = ch ? combDamping[c].right : combDamping[c].left;
                        const int ln = lane(c, ch);
                        x1[ln] = s.xState[0];
                        x2[ln] = s.xState[1];
                        y1[ln] = s.yState[0];
                        y2[ln] = s.yState[1];
                    }
                }
                const BiquadSection& co = combDamping[0].left;
                const float b0 = co.b0, b1 = co.b1, b2 = co.b2, a1 = co.a1, a2 = co.a2;
                for (int32_t p = 0; p < 64; ++p) {
                    float* row = mem + static_cast<size_t>(start + p) * kLanes;
                    for (int c = c0; c < c1; ++c) {
                        const float x = row[c];
                        const float y = b0 * x + b1 * x1[c] + b2 * x2[c] - a1 * y1[c] - a2 * y2[c];
                        x2[c] = x1[c];
                        x1[c] = x;
                        y2[c] = y1[c];
                        y1[c] = y;
                        row[c] = y;
                    }
                }
                for (int c = 0; c < kCombs; ++c) {
                    if (c % 4 < first || c % 4 > last) continue;
                    for (int ch = 0; ch < 2; ++ch) {
                        BiquadSection& s = ch ? combDamping[c].right : combDamping[c].left;
                        const int ln = lane(c, ch);
                        s.xState[0] = flushTiny(x1[ln]);
                        s.xState[1] = flushTiny(x2[ln]);
                        s.yState[0] = flushTiny(y1[ln]);
                        s.yState[1] = flushTiny(y2[ln]);
                    }
                }
            }
            const int64_t segment = std::min<int64_t>(n - i, 16 - (w & 15));
            for (int64_t s = 0; s < segment; ++s) {
                float* row =
                    mem + static_cast<size_t>((writeIndex + static_cast<int32_t>(s)) & kRingMask) * kLanes;
                float m[kLanes];
                for (int c = 0; c < kUsedLanes; ++c) {
                    m[c] = mem[static_cast<size_t>(readRow[c]) * kLanes + static_cast<size_t>(c)];
                    readRow[c] = (readRow[c] + 1) & kRingMask;
                }
                const float xL = wl[i + s], xR = wr[i + s];
                float sumL = 0.0f, sumR = 0.0f;
                for (int c = 0; c < kCombs; ++c) {
                    sumL += m[lane(c, 0)];
                    sumR += m[lane(c, 1)];
                }
                for (int c = 0; c < kUsedLanes; c += 2) {
                    row[c] = flushTiny(m[c] * laneGain[c] + xL);
                    row[c + 1] = flushTiny(m[c + 1] * laneGain[c + 1] + xR);
                }
                wl[i + s] = sumL;
                wr[i + s] = sumR;
            }
            writeIndex = (writeIndex + static_cast<int32_t>(segment)) & kWriteWrap;
            i += segment;
        }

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
}

void VinylNoise::process(const StereoBuffer& b, const VinylKnobs& k, const SlotTiming& t) {
    (void)t;
    crackle = k.crackle;
    pink = k.pink;
    hiss = k.hiss;
    rumble = k.rumble;
    float* inL = b.left.samples;
    float* inR = b.right.samples;
    const int64_t n = b.left.frames;
    if (!inL || n <= 0 || sampleRate <= 0) return;

    constexpr double kPi = std::numbers::pi;
    const double invRate = 1.0 / sampleRate;
    double theta = angle;
    int32_t i = clickIndex;
    for (int64_t s = 0; s < n; ++s) {
        const float c = static_cast<float>(std::cos(theta));
        if (popLeft != 0.0f || popRight != 0.0f) {
            popLeft *= 0.97f;
            popRight *= 0.97f;
            if (std::fabs(popLeft) + std::fabs(popRight) < 0.00001f) popLeft = popRight = 0.0f;
        }
        const float p = 0.001f * c + 0.003f;
        if (1000.0f * nextRandom() < p) {
            const float f = 0.1f * (nextRandom() - 0.5f);
            const float g = f == 0.0f ? 0.0f : f + (f > 0.0f ? 0.1f : -0.1f);
            popLeft = (nextRandom() + 1.0f) * g;
            popRight = -(nextRandom() + 1.0f) * g;
        }
        float sL = 0.0f, sR = 0.0f;
        if (100.0f * nextRandom() < p) {
            const float h = 0.3f * (nextRandom() - 0.5f);
            sL = (nextRandom() + 1.0f) * h;
            sR = -(nextRandom() + 1.0f) * h;
        }
        if (nextRandom() < 0.0013f * c + 0.004f) {
            const float m = 0.07f * (nextRandom() - 0.5f);
            const float o = 0.2f * static_cast<float>(std::cos(2.0 * theta));
            sL += (nextRandom() + 1.0f + o) * m;
            sR -= (nextRandom() + 1.0f - o) * m;
            const float v = nextRandom() - 0.5f;
            clickLeft[(i - 1) & 63] += v * sL;
            clickRight[(i - 1) & 63] += v * sR;
            clickLeft[(i - 2) & 63] += v * v * sL;
            clickRight[(i - 2) & 63] += v * v * sR;
        }
        clickLeft[i] = sL + popLeft;
        clickRight[i] = sR + popRight;
        auto shape = [i](const float* q) {
            return 0.07f * q[i] + 0.15f * q[(i - 1) & 63] + 0.3f * q[(i - 2) & 63] + q[(i - 3) & 63] +
                   0.95f * q[(i - 4) & 63] - 0.23f * q[(i - 5) & 63] - 0.3f * q[(i - 8) & 63] -
                   0.19f * q[(i - 11) & 63] - 0.12f * q[(i - 14) & 63];
        };
        float shapedL = shape(clickLeft), shapedR = shape(clickRight);
        shapedL = airCut.left.processSample(body.left.processSample(resonance.left.processSample(shapedL)));
        shapedR =
            airCut.right.processSample(body.right.processSample(resonance.right.processSample(shapedR)));

        pinkLeft = 0.999f * pinkLeft + 0.0038f * nextRandom() - 0.0019f;
        pinkRight = 0.999f * pinkRight + 0.0038f * nextRandom() - 0.0019f;
        const float rum = rumble == 0.0f ? 0.0f : 0.1f * rumble * static_cast<float>(std::sin(150.0 * theta));

        float outL = inL[s] + crackle * shapedL + pink * pinkLeft + rum;
        float outR = (inR ? inR[s] : 0.0f) + crackle * shapedR + pink * pinkRight + rum;
        const float hissChance = 0.03f * c + 0.14f;
        float hl = 0.0f, hr = 0.0f;
        if (nextRandom() < hissChance) hl = (nextRandom() - 0.5f) * nextRandom() * 0.5f * hiss;
        if (nextRandom() < hissChance) hr = (nextRandom() - 0.5f) * nextRandom() * 0.5f * hiss;
        outL += hissFilter.left.processSample(hl);
        outR += hissFilter.right.processSample(hr);
        inL[s] = outL;
        if (inR) inR[s] = outR;

        i = (i + 1) & 63;
        theta += (0.99 * kPi + 0.22 * kPi * static_cast<double>(nextRandom())) * invRate;
    }
    angle = theta;
    clickIndex = i;
    for (StereoBiquad* f : {&resonance, &body, &airCut, &hissFilter}) f->flushDenormals();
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
    (void)t;
    volumeTarget = k.volume;
    pan = k.pan;
    frequencyTarget = k.frequency;
    waveform = k.waveform;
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
