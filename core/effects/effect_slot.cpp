/*
 * Runs the one effect the slot's type selects from a bank holding every effect, in place on each
 * block, and arbitrates the large sample memories between the audio and main threads. process
 * clamps the knobs, claims the type's memory unit through holdMemoryOf, and resets the smoothed
 * knobs on a type change. It then runs either the whole block or 16-frame sub-blocks whose knob
 * values glide towards the targets. runEffect maps the five values for the type, dispatches by
 * type number and records that the type ran, which prepare reads to reset only instances that may
 * hold stale state. The main thread's makeResident and releaseAllBut claim units with a single
 * compare-and-swap, so they fail rather than wait.
 */
#include "core/effects/effect_slot.h"

#include "core/effects/effect_bank.h"
#include "core/effects/effect_types.h"
#include "core/effects/knob_mapping.h"

#include <cmath>
#include <initializer_list>

namespace trvl {

namespace {

// A gliding block is cut into pieces of this size, each run with fixed knob values: 40 frames
// become 16, 16 and 8.
constexpr int64_t kSubBlock = 16;
// 0.99 per sample over a full sub-block.
constexpr float kGlide16 = 0.8514579f;
// Below this distance a gliding knob counts as arrived.
constexpr float kArrived = 0.00001f;

// Values of claims_: who holds a unit. The audio thread keeps its claim across blocks for as long
// as the type stays on that unit.
constexpr uint8_t kFree = 0, kAudio = 1, kMain = 2;

// Succeeds only when the unit is free, never waits; the acquire pairs with letGo's release, so the
// previous holder's writes to the memory are visible.
bool claim(std::atomic<uint8_t>& c, uint8_t who) {
    uint8_t expected = kFree;
    return c.compare_exchange_strong(expected, who, std::memory_order_acquire, std::memory_order_relaxed);
}

void letGo(std::atomic<uint8_t>& c) { c.store(kFree, std::memory_order_release); }

// 1.3 gives 1 and −0.2 gives 0.
float clampKnob(float k) {
    if (k > 1.0f) return 1.0f;
    return k >= 0.0f ? k : 0.0f; // NaN fails the comparison and becomes 0
}

// A window of frames [offset, offset + frames) into c's samples; a null channel stays null, so a
// mono block's sub-blocks still take the effects' mono path.
ChannelBuffer view(const ChannelBuffer& c, int64_t offset, int64_t frames) {
    ChannelBuffer v = c;
    v.frames = frames;
    v.samples = c.samples ? c.samples + offset : nullptr;
    v.nonOwning = true;
    return v;
}

} // namespace

// The bank is zero-filled before each instance is initialised; its sample memory comes in
// separately allocated blocks that stay out of memory until an effect writes them.
EffectSlot::EffectSlot(int maxFrames) : bank_(new EffectBank()) {
    EffectBank& b = *bank_;
    b.volumePan.init(maxFrames);
    b.delay.init(maxFrames);
    b.flanger.init(maxFrames);
    b.chorus.init(maxFrames);
    b.vibrator.init(maxFrames);
    b.valve.init(maxFrames);
    b.filter.init(maxFrames);
    b.threeBand.init(maxFrames);
    b.twoShelf.init(maxFrames);
    b.limiter.init(maxFrames);
    b.pitch.init(maxFrames);
    b.sampleHold.init(maxFrames);
    b.retrigger.init(maxFrames);
    b.reverser.init(maxFrames);
    b.ringMod.init(maxFrames);
    b.bandDist.init(maxFrames);
    b.scratcher.init(maxFrames);
    b.vinyl.init(maxFrames);
    b.reverb.init(maxFrames);
    b.gate.init(maxFrames);
    b.crossover.init(maxFrames);
    b.phaser.init(maxFrames);
    b.combo.init(maxFrames);
    b.reorder.init(maxFrames);
    b.multiComb.init(maxFrames);
    b.generator.init(maxFrames);
    b.compressor.init(maxFrames);
    b.waveshaper.init(maxFrames);
}

// Defaulted here, where EffectBank is a complete type, so the unique_ptr can delete it.
EffectSlot::~EffectSlot() = default;

// claims_ is sized in the header, which does not see the MemoryUnit enum.
static_assert(EffectSlot::kMemoryUnits == kMemoryUnitCount);

// Only these four units have state a reset must wipe; the caller must hold the unit.
void EffectSlot::clearUnit(int unit) {
    EffectBank& b = *bank_;
    switch (unit) {
    case kDelayMemory:
        b.delay.clearRings();
        break;
    case kRetriggerMemory:
        b.retrigger.ring.clear();
        break;
    case kReorderMemory:
        b.reorder.ring.clear();
        break;
    case kReverbMemory:
        b.reverb.clearMemories();
        break;
    default:
        break;
    }
}

// Three cases. If the audio thread already holds the unit, it clears it directly. If the unit is
// free, it claims it, clears it and lets go. If the main thread holds it, it sets the unit's bit
// in pendingClear_ (kReverbMemory is 6, so bit 6), and holdMemoryOf clears it when it next claims
// the unit.
void EffectSlot::clearOnPrepare(int unit) {
    if (unit == heldUnit_) {
        clearUnit(unit);
    } else if (claim(claims_[unit], kAudio)) {
        clearUnit(unit);
        letGo(claims_[unit]);
    } else {
        pendingClear_ |= 1u << unit;
    }
}

// Types 2, 3 and 26 share kDelayMemory, so switching among them keeps the claim. False only when
// the main thread holds the new unit; heldUnit_ is then none and the next block tries again.
bool EffectSlot::holdMemoryOf(int t) {
    const int unit = memoryUnitOf(t);
    if (unit == heldUnit_) return true;
    if (heldUnit_ >= 0) letGo(claims_[heldUnit_]);
    heldUnit_ = kNoMemoryUnit;
    if (unit < 0) return true;
    if (!claim(claims_[unit], kAudio)) return false;
    heldUnit_ = unit;
    // A clear deferred by prepare happens before the effect writes into the memory.
    if (pendingClear_ >> unit & 1u) {
        clearUnit(unit);
        pendingClear_ &= ~(1u << unit);
    }
    return true;
}

bool EffectSlot::makeResident(int t) {
    const int unit = memoryUnitOf(t);
    if (unit < 0) return true;
    // Fails while the audio thread holds the unit, which means the unit is already in use and
    // resident where it was written.
    if (!claim(claims_[unit], kMain)) return false;
    forEachBuffer(*bank_, unit, [](SampleMemory& m) { m.makeResident(); });
    letGo(claims_[unit]);
    return true;
}

bool EffectSlot::releaseAllBut(int t) {
    const int keep = memoryUnitOf(t);
    bool all = true;
    for (int unit = 0; unit < kMemoryUnitCount; ++unit) {
        if (unit == keep) continue;
        // A unit still claimed is skipped, not waited for; the false result tells the caller to
        // ask again.
        if (!claim(claims_[unit], kMain)) {
            all = false;
            continue;
        }
        forEachBuffer(*bank_, unit, [](SampleMemory& m) { m.discard(); });
        // Its next blocks write into resident pages, should automation switch to it.
        forEachHead(*bank_, unit,
                    [](SampleMemory& m, size_t start, size_t count) { m.makeResident(start, count); });
        letGo(claims_[unit]);
    }
    return all;
}

void EffectSlot::forgetClaims() {
    // Relaxed stores suffice: no audio thread runs while claims are forgotten.
    for (auto& c : claims_) c.store(kFree, std::memory_order_relaxed);
    heldUnit_ = kNoMemoryUnit;
}

void EffectSlot::prepare(int sampleRate) {
    // Only the instances whose state depends on the rate or the transport; the rest keep theirs.
    // Of those, only the ones that ran since the last prepare at this rate: the others still
    // hold exactly what their reset left.
    const uint32_t ran = sampleRate == preparedRate_ ? ranSincePrepare_ : ~0u;
    preparedRate_ = sampleRate;
    ranSincePrepare_ = 0;
    auto resets = [ran](int t) { return (ran >> t & 1u) != 0; };
    EffectBank& b = *bank_;
    if (resets(7)) b.valve.reset(sampleRate);
    if (resets(8)) b.filter.reset(sampleRate);
    if (resets(9)) b.threeBand.reset(sampleRate);
    if (resets(11)) b.limiter.reset(sampleRate);
    if (resets(19)) b.vinyl.reset(sampleRate);
    if (resets(20)) b.reverb.reset(sampleRate);
    if (resets(21)) b.gate.reset(sampleRate);
    if (resets(24)) b.combo.reset(sampleRate);
    if (resets(14)) b.retrigger.reset(sampleRate);
    if (resets(25)) b.reorder.reset(sampleRate);
    // One line serves three types, so any of them having run resets it.
    if (resets(2) || resets(3) || resets(26)) b.delay.reset(sampleRate);
    if (resets(29)) b.compressor.reset(sampleRate);
    if (resets(13)) b.sampleHold.reset(sampleRate);
    // The next block starts as a type change does: knobs and glides at their targets.
    lastType_ = -1;
    // Their rings and memories too, where this thread may touch them now.
    for (int unit : {kDelayMemory, kRetriggerMemory, kReorderMemory, kReverbMemory}) clearOnPrepare(unit);
}

void EffectSlot::process(const StereoBuffer& block) {
    // Clamped before the early returns, so knob holds clamped values even for a skipped block.
    for (float& k : knob) k = clampKnob(k);
    if (block.left.frames <= 0 || !block.left.samples) return;
    if (type < 0 || type >= kEffectTypeCount) return;
    if (!holdMemoryOf(type)) return; // the main thread works on that memory for a moment

    // Bit i set: knob i glides; clear: it jumps straight to its target.
    const uint8_t mask = smoothingMask(type);
    if (type != lastType_) {
        // A new type starts from the current knobs: it never glides in from the old type's values.
        lastType_ = type;
        startAtTargets_ = true;
        for (int i = 0; i < 5; ++i) smoothed_[i] = knob[i];
    }
    bool moving = false;
    // Knobs within kArrived of their target, or not gliding, snap to it, so a glide ends exactly
    // on the target.
    for (int i = 0; i < 5; ++i) {
        if ((mask >> i & 1u) && std::fabs(smoothed_[i] - knob[i]) >= kArrived) {
            moving = true;
        } else {
            smoothed_[i] = knob[i];
        }
    }
    if (!moving) {
        runEffect(block, smoothed_, songPosition);
        return;
    }

    const int64_t frames = block.left.frames;
    for (int64_t offset = 0; offset < frames; offset += kSubBlock) {
        const int64_t n = frames - offset < kSubBlock ? frames - offset : kSubBlock;
        // A full piece uses the constant; a trailing 8-frame piece uses 0.99^8 ≈ 0.923. The
        // distance to the target shrinks by e each piece, as if by 0.99 per frame.
        const float e =
            n == kSubBlock ? kGlide16 : static_cast<float>(std::pow(0.99, static_cast<double>(n)));
        for (int i = 0; i < 5; ++i) {
            if (mask >> i & 1u) smoothed_[i] = (smoothed_[i] - knob[i]) * e + knob[i];
        }
        const StereoBuffer sub{view(block.left, offset, n), view(block.right, offset, n)};
        // Each piece's position is advanced by its first frame: offset 32 adds 32 · beatsPerSample
        // beats.
        runEffect(sub, smoothed_, songPosition + static_cast<double>(offset) * beatsPerSample);
    }
}

void EffectSlot::runEffect(const StereoBuffer& block, const float* v, double position) {
    if (observer_) observer_(observerContext_, block, v, position);

    const MapContext c{.sampleRate = block.left.sampleRate, .samplesPerWholeNote = samplesPerWholeNote};
    const SlotTiming t{.position = position,
                       .beatsPerSample = beatsPerSample,
                       .samplesPerWholeNote = samplesPerWholeNote,
                       .startAtTargets = startAtTargets_};
    // Only the first dispatch after a type change or a prepare starts the effect at its targets;
    // later sub-blocks glide.
    startAtTargets_ = false;
    // Read by prepare; bit t stands for type t, and types up to 30 fit in 32 bits.
    ranSincePrepare_ |= 1u << type;
    EffectBank& b = *bank_;
    switch (type) {
    case 1:
        b.volumePan.process(block, mapVolumePan(v, c), t);
        break;
    case 2:
        b.delay.process(block, mapDelay(v, c), t);
        break;
    case 3:
        b.delay.process(block, mapSyncDelay(v, c), t);
        break;
    case 4:
        b.flanger.process(block, mapFlanger(v, c), t);
        break;
    case 5:
        b.chorus.process(block, mapChorus(v, c), t);
        break;
    case 6:
        b.vibrator.process(block, mapVibrator(v, c), t);
        break;
    case 7:
        b.valve.process(block, mapValve(v, c), t);
        break;
    case 8:
        b.filter.process(block, mapFilter(v, c), t);
        break;
    case 9:
        b.threeBand.process(block, mapThreeBand(v, c), t);
        break;
    case 10:
        b.twoShelf.process(block, mapTwoShelf(v, c), t);
        break;
    case 11:
        b.limiter.process(block, mapLimiter(v, c), t);
        break;
    case 12:
        b.pitch.process(block, mapPitch(v, c), t);
        break;
    case 13:
        b.sampleHold.process(block, mapSampleHold(v, c), t);
        break;
    case 14:
        b.retrigger.process(block, mapRetrigger(v, c), t);
        break;
    case 15:
        b.reverser.process(block, mapReverser(v, c), t);
        break;
    case 16:
        b.ringMod.process(block, mapRingMod(v, c), t);
        break;
    case 17:
        b.bandDist.process(block, mapBandDist(v, c), t);
        break;
    case 18:
        b.scratcher.process(block, mapScratcher(v, c), t);
        break;
    case 19:
        b.vinyl.process(block, mapVinyl(v, c), t);
        break;
    case 20:
        b.reverb.process(block, mapReverb(v, c), t);
        break;
    case 21:
        b.gate.process(block, mapGate(v, c), t);
        break;
    case 22:
        b.crossover.process(block, mapCrossover(v, c), t);
        break;
    case 23:
        b.phaser.process(block, mapPhaser(v, c), t);
        break;
    case 24:
        b.combo.process(block, mapCombo(v, c), t);
        break;
    case 25:
        b.reorder.process(block, mapReorder(v, c), t);
        break;
    case 26:
        // The comb type runs on the same delay line as types 2 and 3, through its comb path.
        b.delay.processComb(block, mapComb(v, c), t);
        break;
    case 27:
        b.multiComb.process(block, mapMultiComb(v, c), t);
        break;
    case 28:
        b.generator.process(block, mapGenerator(v, c), t);
        break;
    case 29:
        b.compressor.process(block, mapCompressor(v, c), t);
        break;
    case 30:
        b.waveshaper.process(block, mapWaveshaper(v, c), t);
        break;
    default:
        break; // 0: the audio passes unchanged
    }
}

} // namespace trvl
