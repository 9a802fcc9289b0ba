// One ready instance of every effect, side by side; the slot's type picks which runs.
#pragma once

#include "core/effects/delays.h"
#include "core/effects/drive.h"
#include "core/effects/dynamics.h"
#include "core/effects/filters.h"
#include "core/effects/modulation_effects.h"
#include "core/effects/pitch_hold_combo.h"
#include "core/effects/reverb_noise_generator.h"
#include "core/effects/slicers.h"

namespace trvl {

struct EffectBank {
    VolumePan volumePan;       // 1
    DelayLine delay;           // 2, 3, 26 share one line
    Flanger flanger;           // 4
    Chorus chorus;             // 5
    Vibrator vibrator;         // 6
    ValvePreamp valve;         // 7
    MultimodeFilter filter;    // 8
    ThreeBandFilter threeBand; // 9
    TwoShelfFilter twoShelf;   // 10
    Limiter limiter;           // 11
    PitchShifter pitch;        // 12
    SampleAndHold sampleHold;  // 13
    Retrigger retrigger;       // 14
    Reverser reverser;         // 15
    RingModulator ringMod;     // 16
    BandDistortion bandDist;   // 17
    Scratcher scratcher;       // 18
    VinylNoise vinyl;          // 19
    Reverb reverb;             // 20
    Gate gate;                 // 21
    Crossover crossover;       // 22
    Phaser phaser;             // 23
    ComboSimulator combo;      // 24
    Reorder reorder;           // 25
    MultiComb multiComb;       // 27
    SignalGenerator generator; // 28
    Compressor compressor;     // 29
    Waveshaper waveshaper;     // 30
};

// The instances whose sample memory is large enough to manage: made resident before they are
// needed, given back when no slot holds them. Delay, Sync Delay and Comb Filter share one.
// The others keep their few kilobytes resident from construction on.
enum MemoryUnit : int {
    kNoMemoryUnit = -1,
    kDelayMemory,
    kChorusMemory,
    kPitchMemory,
    kRetriggerMemory,
    kReverserMemory,
    kScratcherMemory,
    kReverbMemory,
    kReorderMemory,
    kMultiCombMemory,
    kMemoryUnitCount
};

constexpr int memoryUnitOf(int type) {
    switch (type) {
    case 2:
    case 3:
    case 26:
        return kDelayMemory;
    case 5:
        return kChorusMemory;
    case 12:
        return kPitchMemory;
    case 14:
        return kRetriggerMemory;
    case 15:
        return kReverserMemory;
    case 18:
        return kScratcherMemory;
    case 20:
        return kReverbMemory;
    case 25:
        return kReorderMemory;
    case 27:
        return kMultiCombMemory;
    default:
        return kNoMemoryUnit;
    }
}

// Calls f with every SampleMemory of the unit: forEachBuffer with the buffer, forEachHead with
// the buffer and the range (start, count) that the unit's next blocks write.
template <typename F> void forEachBuffer(EffectBank& b, int unit, F f) {
    switch (unit) {
    case kDelayMemory:
        b.delay.forEachBuffer(f);
        break;
    case kChorusMemory:
        b.chorus.forEachBuffer(f);
        break;
    case kPitchMemory:
        b.pitch.forEachBuffer(f);
        break;
    case kRetriggerMemory:
        b.retrigger.forEachBuffer(f);
        break;
    case kReverserMemory:
        b.reverser.forEachBuffer(f);
        break;
    case kScratcherMemory:
        b.scratcher.forEachBuffer(f);
        break;
    case kReverbMemory:
        b.reverb.forEachBuffer(f);
        break;
    case kReorderMemory:
        b.reorder.forEachBuffer(f);
        break;
    case kMultiCombMemory:
        b.multiComb.forEachBuffer(f);
        break;
    default:
        break;
    }
}

template <typename F> void forEachHead(EffectBank& b, int unit, F f) {
    switch (unit) {
    case kDelayMemory:
        b.delay.forEachHead(f);
        break;
    case kChorusMemory:
        b.chorus.forEachHead(f);
        break;
    case kPitchMemory:
        b.pitch.forEachHead(f);
        break;
    case kRetriggerMemory:
        b.retrigger.forEachHead(f);
        break;
    case kReverserMemory:
        b.reverser.forEachHead(f);
        break;
    case kScratcherMemory:
        b.scratcher.forEachHead(f);
        break;
    case kReverbMemory:
        b.reverb.forEachHead(f);
        break;
    case kReorderMemory:
        b.reorder.forEachHead(f);
        break;
    case kMultiCombMemory:
        b.multiComb.forEachHead(f);
        break;
    default:
        break;
    }
}

} // namespace trvl
