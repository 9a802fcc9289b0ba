/*
 * Converts the sequencer's stored parameter values to and from step levels, pattern lengths and
 * rate choices, rewrites step levels for the pattern menu's operations, and finds the step under
 * the playhead. The conversions and currentStep keep no state; patternOpLevels draws only from the
 * generator it is given, which sharedRandom can supply.
 */
#include "editor/panels/step_patterns.h"

#include "core/params/param_mapping.h"

#include <algorithm>
#include <cmath>

namespace trvl {

// The index of each text is the op number that the switch in patternOpLevels acts on.
const char* const kPatternOpNames[kPatternOpCount] = {
    "All to min",
    "All to max",
    "All to mid",
    "Invert",
    "Shift right",
    "Shift left",
    "Reverse",
    "Random",
    "Random on/off",
    "Fade in",
    "Fade out",
    "Repeat first half x2",
    "Repeat first quarter x4",
};

int stepLevel(float stored) { return std::clamp(stepLevelPercent(stored), 0, 100); }

// Level 0 stores 2/3 and level 100 stores 1.
float stepLevelValue(int level) { return static_cast<float>(level) / 300.0f + 2.0f / 3.0f; }

int patternSteps(float stored) { return patternLength(stored); }

float patternStepsValue(int length) { return static_cast<float>(length - 4) / 60.0f; }

int rateChoice(float stored) {
    // Rounds 9v to the nearest choice, so 0.5 gives 5 and 0.94 gives 9. Results are clamped to
    // 0..9.
    const float k = std::trunc(9.0f * stored + 0.5f);
    return k > 0.0f ? (k < 9.0f ? static_cast<int>(k) : 9) : 0; // NaN gives 0
}

float rateChoiceValue(int index) { return static_cast<float>(index) / 9.0f; }

namespace {

// level × i / d rounded half away from zero, in whole numbers so no tie is lost to rounding.
int scaledLevel(int level, int i, int d) { return (2 * level * i + d) / (2 * d); }

} // namespace

StepLevels patternOpLevels(int op, const StepLevels& src, int length, std::mt19937& random) {
    // Copying src leaves the steps from length on unchanged. Every case reads src, never out, so
    // shifts and reverse don't see the writes of earlier steps.
    StepLevels out = src;
    const int e = std::clamp(length, 0, kMaxPatternSteps);
    const int d = e - 1; // fades run over i / (E - 1)
    // These are at least 1 so the modulo below never divides by zero. For example, 6 steps give
    // half 3 and quarter 1.
    const int half = e / 2 < 2 ? 1 : e / 2;
    const int quarter = e / 4 < 2 ? 1 : e / 4;
    for (int i = 0; i < e; ++i) {
        int& level = out[static_cast<size_t>(i)];
        const auto at = [&src](int j) { return src[static_cast<size_t>(j)]; };
        switch (op) {
        case 0:
            level = 0;
            break;
        case 1:
            level = 100;
            break;
        case 2:
            level = 50;
            break;
        case 3:
            level = 100 - at(i);
            break;
        case 4:
            level = at((i - 1 + e) % e);
            break;
        case 5:
            level = at((i + 1) % e);
            break;
        case 6:
            level = at(e - 1 - i);
            break;
        case 7:
            level = uniformLevel(random);
            break;
        case 8:
            // The top bit of a draw picks 0 or 100 with even odds.
            level = (static_cast<uint32_t>(random()) >> 31) != 0 ? 100 : 0;
            break;
        case 9:
            // A fade in takes step 0 to 0 and leaves the last step at its level. With one step or
            // none, a fade in leaves the level as is and a fade out sets it to 0.
            level = d < 1 ? at(i) : scaledLevel(at(i), i, d);
            break;
        case 10:
            level = d < 1 ? 0 : scaledLevel(at(i), d - i, d);
            break;
        case 11:
            level = at(i % half);
            break;
        case 12:
            level = at(i % quarter);
            break;
        default:
            break;
        }
    }
    return out;
}

int currentStep(double beats, double stepsPerBeat, float swing, int length) {
    if (length < 1) return 0;
    // The engine's own rule, so the playhead lights the step that sounds.
    constexpr double limit = 4611686018427387904.0; // 2^62 keeps the conversions defined
    const auto whole = [](double b) {
        if (!(b > -limit)) return -(int64_t{1} << 62);
        return b >= limit ? int64_t{1} << 62 : static_cast<int64_t>(b);
    };
    const double r = beats * stepsPerBeat;
    const double w = swing == swing ? static_cast<double>(swing) : 0.0;
    // Odd steps start half a swing late. At r = 3.2 with swing 0.5, step 3 is odd, so r moves back
    // to 2.95 and step 2 is still playing. The conversion truncates toward zero and saturates at
    // ±2^62, and a NaN swing counts as 0.
    const int64_t k = whole((whole(r) & 1) != 0 ? r - w * 0.5 : r);
    const int64_t i = k % length;
    return static_cast<int>(i < 0 ? i + length : i);
}

std::mt19937& sharedRandom() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

} // namespace trvl
