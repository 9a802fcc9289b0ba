// The step sequencers as the editor sees them: stored values to levels and lengths, the
// pattern operations of the three-dot menu, and the step the playhead is on.
#pragma once

#include <array>
#include <cstdint>
#include <random>

namespace trvl {

inline constexpr int kMaxPatternSteps = 64;
inline constexpr int kPatternOpCount = 13;
inline constexpr int kRateChoices = 10;

// The menu's texts, in op order 0..12.
extern const char* const kPatternOpNames[kPatternOpCount];

using StepLevels = std::array<int, kMaxPatternSteps>;

// Step level 0..100 of a stored value (rint(300v - 200), clamped); NaN reads as 0.
int stepLevel(float stored);
// The stored value of a level: L / 300 + 2/3.
float stepLevelValue(int level);
// Pattern length of a stored value: 4..64 for [0, 1], never outside 1..64.
int patternSteps(float stored);
float patternStepsValue(int length);
// Index 0..9 of a step-length or cycle-length value (trunc(9v + 0.5), clamped).
int rateChoice(float stored);
float rateChoiceValue(int index);

// A whole number 0..100 from one or more 32-bit draws of draw(), without bias: 2^32 mod 101 = 68,
// so products whose low half falls below 68 would favour small levels and are drawn again.
template <typename Draw> int uniformLevel(Draw&& draw) {
    for (;;) {
        const uint64_t product = static_cast<uint64_t>(static_cast<uint32_t>(draw())) * 101u;
        if (static_cast<uint32_t>(product) >= 68u) return static_cast<int>(product >> 32);
    }
}

// The new levels of steps 0..length-1 after operation op (0..12) on levels src; ops 7 and 8
// draw from random. Steps from length on are copied unchanged; an unknown op changes nothing.
StepLevels patternOpLevels(int op, const StepLevels& src, int length, std::mt19937& random);

// The step (0..length-1) playing at song position `beats`: odd steps start half a swing later.
int currentStep(double beats, double stepsPerBeat, float swing, int length);

// One process-wide generator for the pattern operations, seeded once from the system.
std::mt19937& sharedRandom();

} // namespace trvl
