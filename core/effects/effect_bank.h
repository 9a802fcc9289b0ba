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

} // namespace trvl
