/*
 * Turns each host block into output audio in chunks of at most kMaxChunk frames. For each chunk it
 * refreshes the parameter snapshot, saves the dry input, measures the input level, updates the
 * modulators, writes the slot knobs, then copies input to output. It then routes the output
 * through the six slots, mixes dry and wet with gliding gains, and advances the clock. After the
 * last chunk it publishes the position, modulator outputs and peaks to display. activate must run
 * before processBlock; reset clears the snapshot so the next chunk copies every value again.
 */
#include "core/engine/audio_engine.h"

#include "core/params/param_ids.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace trvl {
namespace {

// rint into an int range; NaN and huge values land on `fallback`.
int rintToInt(float x, int lo, int hi, int fallback) {
    // The negated range test also sends NaN to `fallback`, since every comparison with NaN is
    // false; in range, 3.6 gives 4.
    if (!(x >= static_cast<float>(lo) && x <= static_cast<float>(hi))) return fallback;
    return static_cast<int>(std::nearbyint(x));
}

void copy(float* dst, const float* src, int n) {
    // Host output may alias the input; the same pointer then needs no copy, and memmove handles
    // any other overlap.
    if (dst != src) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
}

// The slot gains of a run of slots, applied in one pass once the samples are needed: each
// sample is multiplied by the gains in the order the slots ran, which rounds as separate passes
// would. A gain of 1 right after another is dropped: x * 1 is already a fixed point of * 1 (a
// flushed denormal, a quieted NaN).
struct PendingGains {
    float g[kSlotCount];
    int count = 0;

    // Consecutive 1s collapse, so pushes of 1, 1, 0.5 store {1, 0.5}. A run pushes one gain per
    // slot and flushes at its end, so count stays within kSlotCount.
    void push(float v) {
        if (!(v == 1.0f && count > 0 && g[count - 1] == 1.0f)) g[count++] = v;
    }
    void apply(float* __restrict x, int n) const {
        using Lanes = float __attribute__((vector_size(16)));
        int i = 0;
        // Each lane multiplies by the same gains in the same order as the scalar tail, so both
        // paths give identical results.
        for (; i + 4 <= n; i += 4) {
            Lanes v;
            std::memcpy(&v, x + i, sizeof v);
            for (int k = 0; k < count; ++k) v *= g[k];
            std::memcpy(x + i, &v, sizeof v);
        }
        for (; i < n; ++i) {
            float v = x[i];
            for (int k = 0; k < count; ++k) v *= g[k];
            x[i] = v;
        }
    }
};

void add(float* __restrict dst, const float* __restrict src, int n) {
    for (int i = 0; i < n; ++i) dst[i] += src[i];
}

float peakOf(const float* x, int n) {
    // Four running maxima side by side (a NaN never wins, as in the scalar form); the maximum
    // of maxima is the same number whatever the order.
    using Lanes = float __attribute__((vector_size(16)));
    Lanes m = {0.0f, 0.0f, 0.0f, 0.0f};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes v; // memcpy: x need not be 16-byte aligned, and clang ignores a lowered alignment
        std::memcpy(&v, x + i, sizeof v);
        const Lanes a = v < 0.0f ? -v : v;
        m = a > m ? a : m;
    }
    float p = 0.0f;
    // p starts at 0, so a NaN-only or empty input reports a peak of 0.
    for (int k = 0; k < 4; ++k) p = m[k] > p ? m[k] : p;
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        p = a > p ? a : p;
    }
    return p;
}

void raisePeak(std::atomic<float>& peak, float value) {
    // Only raises the published peak; lowering it is left to the editor's exchange(0).
    if (value > peak.load(std::memory_order_relaxed)) peak.store(value, std::memory_order_relaxed);
}

// Maps v in [0, 1] to 0.25..4 on a log scale; v = 0.5 gives 1.
float masterGain(float v) { return std::exp2(4.0f * v - 2.0f); }

// 0.125 gives type 4; NaN or values beyond ±1000/32 give -1.
int slotType(float value) { return rintToInt(32.0f * value, -1000, 1000, -1); }

} // namespace

AudioEngine::AudioEngine(const ParamValues* values) : values_(values) {
    for (auto& s : slots_) s = std::make_unique<EffectSlot>(kMaxChunk);
}

AudioEngine::~AudioEngine() = default;

// Setting the smoothed values to their targets makes the next mixDryWet take its steady path with
// no glide.
void AudioEngine::jumpSmoothers() {
    mixSmoothed_ = values_->get(pid::DryWet);
    gainSmoothed_ = masterGain(values_->get(pid::MasterVolume));
}

void AudioEngine::activate(double sampleRate) {
    activateClock(clock_, sampleRate);
    // 44100.0 gives 44100; the slots then get prepared at this rate by reset.
    sampleRateInt_ = static_cast<int32_t>(std::lround(sampleRate));
    reset();
}

void AudioEngine::reset() {
    // Forces the next chunk to copy every value rather than only the changed blocks.
    snapshotFull_ = false;
    for (auto& s : slots_) s->prepare(sampleRateInt_);
    resetFollower(modulators_);
    jumpSmoothers();
}

void AudioEngine::makeResidentFor(const float* values) {
    for (int s = 1; s <= kSlotCount; ++s) makeResidentFor(s, slotType(values[pid::fxType(s)]));
}

void AudioEngine::makeResidentFor(int slot, int type) {
    if (slot >= 1 && slot <= kSlotCount) slots_[static_cast<size_t>(slot - 1)]->makeResident(type);
}

bool AudioEngine::releaseUnused() {
    bool all = true;
    for (int s = 1; s <= kSlotCount; ++s)
        all =
            slots_[static_cast<size_t>(s - 1)]->releaseAllBut(slotType(values_->get(pid::fxType(s)))) && all;
    return all;
}

void AudioEngine::forgetClaims() {
    for (auto& s : slots_) s->forgetClaims();
}

void AudioEngine::processBlock(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               uint32_t frames, const TransportInfo& transport) {
    updateClock(clock_, transport, *values_);
    // A single output channel: process the left only rather than running every effect
    // twice over the same samples.
    const bool mono = outRight == outLeft;
    float blockPeakLeft = 0.0f, blockPeakRight = 0.0f;
    // 300 frames run as chunks of 128, 128 and 44.
    for (uint32_t offset = 0; offset < frames; offset += kMaxChunk) {
        const int n = static_cast<int>(std::min<uint32_t>(frames - offset, kMaxChunk));
        StereoBuffer out;
        out.left = {n, outLeft + offset, sampleRateInt_, true};
        // In mono out.right stays unset, so processChunk and route treat the chunk as one channel.
        if (!mono) out.right = {n, outRight + offset, sampleRateInt_, true};
        processChunk(inLeft + offset, inRight + offset, out, n);
        blockPeakLeft = std::max(blockPeakLeft, peakOf(out.left.samples, n));
        blockPeakRight = std::max(blockPeakRight, peakOf(mono ? out.left.samples : out.right.samples, n));
    }
    // Published once per block, after every chunk has run.
    display.position.store(clock_.songPosition, std::memory_order_relaxed);
    for (int i = 0; i < kModulatorCount; ++i)
        display.modulatorOutputs[i].store(modulators_.s[i], std::memory_order_relaxed);
    raisePeak(display.peakLeft, blockPeakLeft);
    raisePeak(display.peakRight, blockPeakRight);
}

float AudioEngine::measureInputLevel(const float* inLeft, const float* inRight, int n) const {
    // The running energy of the chunk's frames (chunks are shorter than the 200-frame window).
    float energy = 0.0f, sum = 0.0f;
    // energy is never reset inside the loop, so each term is sqrt(energy / 200) of everything so
    // far; the level is the mean of those terms.
    for (int i = 0; i < n; ++i) {
        energy += inLeft[i] * inLeft[i] + inRight[i] * inRight[i];
        sum += std::sqrt(energy * 0.005f);
    }
    const float level = sum / static_cast<float>(n);
    // Below 1e-9, and for NaN from n = 0, the -200 dB floor is used.
    return level >= 1e-9f ? 20.0f * std::log10(level) : -200.0f;
}

void AudioEngine::processChunk(const float* inLeft, const float* inRight, const StereoBuffer& out, int n) {
    if (snapshotFull_) {
        values_->copyChangedTo(snapshot_, snapshotVersions_);
    } else {
        // Versions first: a store racing with the copy raises its block's version again.
        for (int b = 0; b < ParamValues::kBlocks; ++b)
            snapshotVersions_[b] = values_->versions[b].load(std::memory_order_acquire);
        values_->copyTo(snapshot_);
        snapshotFull_ = true;
    }
    const bool stereo = out.right.samples != nullptr;
    // The dry input is saved before route can overwrite an aliased output; the branches and the
    // dry/wet mix read it later.
    std::memcpy(dryLeft_, inLeft, static_cast<size_t>(n) * sizeof(float));
    if (stereo) std::memcpy(dryRight_, inRight, static_cast<size_t>(n) * sizeof(float));

    const float levelDb = measureInputLevel(inLeft, inRight, n);
    display.inputLevelDb.store(levelDb, std::memory_order_relaxed);
    // The follower needs this chunk's level, and feedSlots then needs the modulator outputs.
    updateModulators(modulators_, clock_, snapshot_, n, levelDb);
    feedSlots();

    copy(out.left.samples, inLeft, n);
    if (stereo) copy(out.right.samples, inRight, n);
    route(out, n);
    mixDryWet(out, n);
    // Runs last so the next chunk's modulators see the position moved on by n frames.
    advanceClock(clock_, n);
}

void AudioEngine::feedSlots() {
    const float* p = snapshot_;
    const float* o = modulators_.outputs();
    for (int s = 1; s <= kSlotCount; ++s) {
        EffectSlot& slot = *slots_[static_cast<size_t>(s - 1)];
        slot.songPosition = clock_.songPosition;
        slot.beatsPerSample = clock_.beatsPerSample;
        slot.samplesPerWholeNote = clock_.samplesPerWholeNote;
        // A bypass above 0.5 gives type 0 whatever type is stored.
        slot.type = p[pid::fxBypass(s)] > 0.5f ? 0 : slotType(p[pid::fxType(s)]);
        for (int k = 1; k <= 5; ++k) {
            const int b = pid::fxKnob(s, k);
            // The knob's third value picks the modulator: 0.5 gives 4, the first envelope; results
            // are held to 0..8.
            const int m = std::clamp(rintToInt(8.0f * p[b + 2], -1000, 1000, 0), 0, kModulatorCount - 1);
            // Unclamped: the slot clamps, so a full depth can pin the knob at an end.
            slot.knob[k - 1] = (p[b + 1] - 0.5f) * 2.0f * o[m] + p[b];
        }
    }
}

void AudioEngine::runSlots(const StereoBuffer& x, std::initializer_list<int> slots, int n) {
    PendingGains left, right;
    auto flush = [&] {
        left.apply(x.left.samples, n);
        if (x.right.samples) right.apply(x.right.samples, n);
        left.count = right.count = 0;
    };
    for (int s : slots) {
        EffectSlot& slot = *slots_[static_cast<size_t>(s - 1)];
        // Bypass leaves the samples alone, so the gains before it can wait.
        if (slot.type != 0 || slot.hasRunObserver()) flush();
        slot.process(x);
        const float vol = snapshot_[pid::fxVolume(s)];
        const float pan = snapshot_[pid::fxPan(s)];
        // Pan 0.5 gives both sides 2 * vol, so vol 0.5 is unity; pan 0 gives the left 4 * vol and
        // silences the right.
        left.push(2.0f * vol * (2.0f - 2.0f * pan));
        right.push(2.0f * vol * 2.0f * pan);
    }
    // Applies the gains still pending after the last slot.
    flush();
}

void AudioEngine::route(const StereoBuffer& out, int n) {
    StereoBuffer branch;
    branch.left = {n, branchLeft_, sampleRateInt_, true};
    if (out.right.samples) branch.right = {n, branchRight_, sampleRateInt_, true};
    const size_t bytes = static_cast<size_t>(n) * sizeof(float);
    auto fromDry = [&] {
        std::memcpy(branchLeft_, dryLeft_, bytes);
        if (branch.right.samples) std::memcpy(branchRight_, dryRight_, bytes);
    };
    auto fromOut = [&] {
        std::memcpy(branchLeft_, out.left.samples, bytes);
        if (branch.right.samples) std::memcpy(branchRight_, out.right.samples, bytes);
    };
    auto sum = [&] {
        add(out.left.samples, branchLeft_, n);
        if (branch.right.samples) add(out.right.samples, branchRight_, n);
    };
    auto run = [&](const StereoBuffer& x, std::initializer_list<int> slots) { runSlots(x, slots, n); };

    const float r = 5.0f * snapshot_[pid::Routing] + 0.5f;
    // Adding 0.5 then truncating rounds: 0.2 gives 1.5, so routing 1; negative or NaN values fall
    // to the default.
    const int routing = r >= 0.0f && r < 1000.0f ? static_cast<int>(r) : -1;
    switch (routing) {
    case 0:
        run(out, {1, 2, 3, 4, 5, 6});
        break;
    case 1:
        // Slots 1 and 2 run on the output while 3 and 4 run on a dry copy; the two are summed
        // before 5 and 6.
        fromDry();
        run(out, {1, 2});
        run(branch, {3, 4});
        sum();
        run(out, {5, 6});
        break;
    case 2:
        run(out, {1});
        for (int k = 2; k <= 4; ++k) {
            fromDry();
            run(branch, {k});
            sum();
        }
        run(out, {5, 6});
        break;
    case 3:
        fromDry();
        run(out, {1, 2, 3, 4});
        run(branch, {5, 6});
        sum();
        break;
    case 4:
        fromDry();
        run(out, {1, 2, 3});
        run(branch, {4, 5, 6});
        sum();
        break;
    case 5:
        run(out, {1});
        for (int k = 2; k <= 6; ++k) {
            fromDry();
            run(branch, {k});
            sum();
        }
        break;
    case 6:
        fromDry();
        run(out, {1, 2});
        run(branch, {3, 4});
        sum();
        fromDry();
        run(branch, {5, 6});
        sum();
        break;
    case 7:
        run(out, {1});
        // The branch starts from slot 1's output, not the dry input, before slots 2 and 3 change
        // the output.
        fromOut();
        run(out, {2, 3});
        run(branch, {4, 5});
        sum();
        run(out, {6});
        break;
    default:
        break; // no slot runs: the output stays the input
    }
}

void AudioEngine::mixDryWet(const StereoBuffer& out, int n) {
    const float mix = snapshot_[pid::DryWet];
    const float gain = masterGain(snapshot_[pid::MasterVolume]);
    float* L = out.left.samples;
    float* R = out.right.samples;
    // Exact equality means no glide is running, so fixed gains serve the whole chunk.
    if (mixSmoothed_ == mix && gainSmoothed_ == gain) {
        const float dryGain = 1.0f - mix;
        for (int i = 0; i < n; ++i) L[i] = gain * L[i] * mix + dryGain * dryLeft_[i];
        if (R)
            for (int i = 0; i < n; ++i) R[i] = gain * R[i] * mix + dryGain * dryRight_[i];
        return;
    }
    float S = mixSmoothed_, V = gainSmoothed_;
    // Each sample uses the current values before they move 1% toward the targets; from S = 0
    // toward 1, a 128-frame chunk ends near 0.724.
    for (int i = 0; i < n; ++i) {
        L[i] = (1.0f - S) * dryLeft_[i] + L[i] * V * S;
        if (R) R[i] = (1.0f - S) * dryRight_[i] + R[i] * V * S;
        V = 0.99f * V + 0.01f * gain;
        S = 0.99f * S + 0.01f * mix;
    }
    // Snapping within 1e-4 lets a later chunk reach the steady path.
    if (std::fabs(S - mix) < 0.0001f) S = mix;
    if (std::fabs(V - gain) < 0.0001f) V = gain;
    // A NaN target would never settle; restart from it rather than carry NaN forever.
    mixSmoothed_ = std::isfinite(S) ? S : mix;
    gainSmoothed_ = std::isfinite(V) ? V : gain;
}

} // namespace trvl
