// Where each setting lives in the parameter array (ids are array indices).
#pragma once

namespace trvl::pid {

inline constexpr int DryWet = 2;
inline constexpr int MasterVolume = 9;
inline constexpr int Routing = 10;
inline constexpr int Swing = 17;
inline constexpr int AudioInThreshold = 120;
inline constexpr int AudioInRange = 121;
inline constexpr int AudioInSpeed = 122;
inline constexpr int HostBypass = 5000; // not in the array

// slot s = 1..6, knob k = 1..5, lfo n = 1..2, sequencer n = 1..4, graphic e = 0..1
constexpr int fxType(int s) { return 2 + s; }
constexpr int fxBypass(int s) { return 122 + s; }
constexpr int fxKnob(int s, int k) { return 18 + 15 * (s - 1) + 3 * (k - 1); }
constexpr int fxModAmount(int s, int k) { return fxKnob(s, k) + 1; }
constexpr int fxModSource(int s, int k) { return fxKnob(s, k) + 2; }
constexpr int fxVolume(int s) { return 108 + 2 * (s - 1); }
constexpr int fxPan(int s) { return 109 + 2 * (s - 1); }
constexpr int lfoRate(int n) { return 11 + 3 * (n - 1); }
constexpr int lfoType(int n) { return 12 + 3 * (n - 1); }
constexpr int lfoSync(int n) { return 13 + 3 * (n - 1); }
constexpr int seqSpeed(int n) { return 199 + 100 * (n - 1); }
constexpr int seqLength(int n) { return 200 + 100 * (n - 1); }
constexpr int seqStep(int n, int i) { return 201 + 100 * (n - 1) + i; }
constexpr int envelopeData(int e) { return 600 + 257 * e; }
constexpr int graphicSpeed(int e) { return 1114 + e; }

inline constexpr int EnvelopeValueCount = 257;
inline constexpr int SequencerSteps = 64;

} // namespace trvl::pid
