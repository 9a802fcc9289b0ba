/*
 * Builds a modulator's target list by walking the six effect slots and their five knobs each,
 * skipping empty slots, knobs named "n/a", knobs whose depth is under 1 % (or NaN) and knobs
 * driven by another source. The first maxItems matches are named in slot order, and any further
 * matches are only counted.
 */
#include "editor/panels/modulation_targets.h"

#include "core/effects/effect_types.h"
#include "core/params/param_ids.h"
#include "core/params/param_mapping.h"

#include <cmath>
#include <cstring>

namespace trvl {

std::string modulationTargets(const float* values, int source, int maxItems) {
    std::string text;
    int listed = 0, more = 0;
    for (int slot = 1; slot <= 6; ++slot) {
        const int type = effectTypeIndex(values[pid::fxType(slot)]);
        if (type == 0) continue;
        for (int knob = 1; knob <= 5; ++knob) {
            const char* name = effectKnobName(type, knob - 1);
            if (std::strcmp(name, "n/a") == 0) continue;
            // The stored 0..1 amount is bipolar: 0.5 is no depth, 0 is -1 and 1 is +1, so 0.505
            // gives a depth of 0.01, which still passes the test below.
            const float depth = 2.0f * values[pid::fxModAmount(slot, knob)] - 1.0f;
            if (!(std::fabs(depth) >= 0.01f)) continue;
            if (modSourceIndex(values[pid::fxModSource(slot, knob)]) != source) continue;
            if (listed >= maxItems) {
                ++more;
                continue;
            }
            if (listed > 0) text += ", ";
            text += "FX" + std::to_string(slot) + " " + name;
            ++listed;
        }
    }
    if (listed == 0 && more == 0) return "no targets";
    if (more > 0) text += " +" + std::to_string(more);
    return "\u2192 " + text;
}

} // namespace trvl
