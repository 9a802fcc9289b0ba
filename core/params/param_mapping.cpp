/*
 * Turns normalised float values into indices, counts, speed factors and decibels, and turns
 * indices into display names. Every value mapping first replaces NaN with 0, then scales and
 * rounds, then clamps through clampToInt, so stored values that are out of range or huge still
 * give a defined int. The name lookups return a fixed text for any index outside their tables.
 */
#include "core/params/param_mapping.h"

#include <cmath>

namespace trvl {

namespace {

// Rounded values from stored data may be NaN or far outside int range; both must convert safely.
int clampToInt(float r, int lo, int hi) {
    // The negated test also catches NaN, which fails every comparison, so NaN goes to lo.
    // Comparing in float before the cast means a value that int cannot hold is never converted.
    if (!(r >= static_cast<float>(lo))) return lo;
    if (r >= static_cast<float>(hi)) return hi;
    return static_cast<int>(r);
}

// NaN is the only value not equal to itself. Infinities pass through here and are stopped later by
// clampToInt.
float finiteOrZero(float v) { return v == v ? v : 0.0f; }

// 2^30 is exact as a float and leaves headroom in int, so the bounds convert without rounding and
// later small additions cannot overflow.
constexpr int kIntLimit = 1 << 30;

} // namespace

int stepLevelPercent(float v) {
    // For example, v = 0.5 gives rint(150 - 200) = -50, and v = 1 gives 100.
    return clampToInt(std::rint(300.0f * finiteOrZero(v) - 200.0f), -kIntLimit, kIntLimit);
}

int effectTypeIndex(float v) { return clampToInt(std::rint(32.0f * finiteOrZero(v)), 0, 30); }

int lfoWaveIndex(float v) { return clampToInt(std::rint(16.0f * finiteOrZero(v)), 0, kIntLimit); }

int modSourceIndex(float v) { return clampToInt(std::rint(8.0f * finiteOrZero(v)), 0, 8); }

int patternLength(float v) {
    // For example, v = 0.2 gives rint(12) + 4 = 16 steps, and v = 0 gives 4. Clamping to ±2^30
    // before adding 4 keeps the sum inside int.
    const int n = clampToInt(std::rint(60.0f * finiteOrZero(v)), -kIntLimit, kIntLimit) + 4;
    return n < 1 ? 1 : (n > 64 ? 64 : n);
}

// Rounds half up with trunc(x + 0.5) rather than rint. For example, v = 0.3 gives trunc(1.5 + 0.5)
// = 2. Negative inputs truncate toward zero and then clamp to 0.
int routingIndex(float v) { return clampToInt(std::trunc(5.0f * finiteOrZero(v) + 0.5f), 0, 7); }

double speedFactor(float v) {
    const double k = std::trunc(9.0 * static_cast<double>(finiteOrZero(v)) + 0.5);
    // k is clamped to 0..20 before the cast, so the shift below stays inside int. For example, v =
    // 2/3 gives trunc(6.5) = 6, and the factor is 64 / 16 = 4.
    const int e = k < 0.0 ? 0 : (k > 20.0 ? 20 : static_cast<int>(k));
    return static_cast<double>(1 << e) / 16.0;
}

// Zero, negative and NaN gains all fail the >= test and read as -200.
double gainToDb(double gain) { return gain >= 1e-9 ? 20.0 * std::log10(gain) : -200.0; }

const char* routingName(int index) {
    static const char* const names[kRoutingCount] = {
        "0: 1-2-3-4-5-6",     "1: ((1-2)|(3-4))-5-6", "2: (1|2|3|4)-5-6",     "3: (1-2-3-4)|(5-6)",
        "4: (1-2-3)|(4-5-6)", "5: (1|2|3|4|5|6)",     "6: (1-2)|(3-4)|(5-6)", "7: 1-(2-3)|(4-5)-6"};
    return index >= 0 && index < kRoutingCount ? names[index] : "?";
}

const char* lfoWaveName(int index) {
    static const char* const names[kLfoWaveCount] = {"Sin",      "-Sin",   "Saw Rising",  "Saw Falling",
                                                     "Triangle", "Square", "Soft Square", "Random"};
    return index >= 0 && index < kLfoWaveCount ? names[index] : "Sin";
}

const char* modulatorName(int index) {
    static const char* const names[9] = {"Sequencer 1", "Sequencer 2", "Sequencer 3",
                                         "Sequencer 4", "Graphic 1",   "Graphic 2",
                                         "LFO 1",       "LFO 2",       "Audio In"};
    return index >= 0 && index < 9 ? names[index] : "?";
}

} // namespace trvl
