// Normalised values to indices, counts and musical quantities, and the name tables.
#pragma once

namespace trvl {

inline constexpr int kRoutingCount = 8;
inline constexpr int kLfoWaveCount = 8;
inline constexpr int kLfoSyncCount = 17;

// A NaN value reads as 0 in every mapping below.
int stepLevelPercent(float v); // rint(300v - 200), not clamped
int effectTypeIndex(float v);  // 0..30
int lfoWaveIndex(float v);     // 0 and up; above 7 acts as "Sin"
int modSourceIndex(float v);   // 0..8
int patternLength(float v);    // 4..64 steps for v in [0, 1]
int routingIndex(float v);     // 0..7
double speedFactor(float v);   // 2^k / 16, k = 0..20
double gainToDb(double gain);  // -200 below 1e-9

constexpr float effectTypeValue(int i) { return static_cast<float>(i) * (1.0f / 32.0f); }
constexpr float lfoWaveValue(int i) { return static_cast<float>(i) * (1.0f / 16.0f); }
constexpr float modSourceValue(int i) { return static_cast<float>(i) * (1.0f / 8.0f); }
constexpr float patternLengthValue(int n) { return static_cast<float>(n - 4) * 0.016666668f; }
constexpr float routingValue(int i) { return static_cast<float>(i) * 0.2f; }

// "?" outside 0..7.
const char* routingName(int index);
// "Sin" outside 0..7.
const char* lfoWaveName(int index);
// "?" outside 0..8.
const char* modulatorName(int index);

// Synced LFO cycle lengths in whole notes, 1/64 at index 0 up to 2 at index 16.
inline constexpr float kLfoSyncLengths[kLfoSyncCount] = {
    1.0f / 64, 1.0f / 32, 1.0f / 24, 1.0f / 16, 1.0f / 12, 3.0f / 32, 1.0f / 8, 1.0f / 6, 3.0f / 16,
    1.0f / 4,  1.0f / 3,  3.0f / 8,  1.0f / 2,  2.0f / 3,  3.0f / 4,  1.0f,     2.0f};

} // namespace trvl
