/*
 * Builds, once per process, the table of host-visible parameters. Each row holds an id, a name, a
 * module, a stepped flag, a default value and a range, and rows are pushed in the order the host
 * will list them. An array indexed by id points back to each row. findParam looks rows up through
 * that array, and the two clampToRange overloads limit a value to a row's range.
 */
#include "core/params/param_table.h"

#include "core/params/param_ids.h"

#include <algorithm>

namespace trvl {

namespace {

void add(ParamTable& t, int id, std::string name, std::string module, bool stepped, float def, float max) {
    // The row index is taken before the push, so it is the new row's position. If an id were added
    // twice, its position would point at the later row.
    t.position[id] = static_cast<int32_t>(t.rows.size());
    // Every row made here has a minimum of 0, because add passes it as a constant.
    t.rows.push_back(ParamInfo{id, std::move(name), std::move(module), stepped, def, 0.0f, max});
}

ParamTable buildTable() {
    ParamTable t;
    // -1 marks ids that have no row. findParam returns null for them.
    t.position.fill(-1);
    // 137 rows: 4 master, 6 LFO, 3 Audio In, 8 sequencer, 2 graphic and 6 × 19 effect rows.
    t.rows.reserve(kTableParamCount);

    add(t, pid::DryWet, "Dry / Wet", "Master", false, 1.0f, 1.0f);
    add(t, pid::MasterVolume, "Master Volume", "Master", false, 0.5f, 1.0f);
    // 1.4 is routingValue(7), the last of eight routings spaced 0.2 apart.
    add(t, pid::Routing, "Routing", "Master", true, 0.0f, 1.4f);
    add(t, pid::Swing, "Swing", "Master", false, 0.0f, 1.0f);
    for (int n = 1; n <= 2; ++n) {
        const std::string m = "LFO " + std::to_string(n);
        add(t, pid::lfoRate(n), m + " Rate", m, false, 0.5f, 1.0f);
        // 0.4375 is 7/16, lfoWaveValue of the last of the eight waves.
        add(t, pid::lfoType(n), m + " Type", m, true, 0.0f, 0.4375f);
        add(t, pid::lfoSync(n), m + " Sync", m, true, 0.0f, 1.0f);
    }
    add(t, pid::AudioInThreshold, "Audio In Threshold", "Audio In", false, 0.5f, 1.0f);
    add(t, pid::AudioInRange, "Audio In Range", "Audio In", false, 0.5f, 1.0f);
    add(t, pid::AudioInSpeed, "Audio In Speed", "Audio In", false, 0.5f, 1.0f);
    for (int n = 1; n <= 4; ++n) {
        const std::string m = "Sequencer " + std::to_string(n);
        // 2/3 selects the 1/16 step; one float step above 0.2 selects 16 steps.
        add(t, pid::seqSpeed(n), m + " Speed", m, true, 2.0f / 3.0f, 1.0f);
        add(t, pid::seqLength(n), m + " Length", m, true, 0.200000018f, 1.0f);
    }
    for (int e = 0; e < 2; ++e) {
        const std::string m = "Graphic " + std::to_string(e + 1);
        // 2/9 gives speedFactor k = trunc(2 + 0.5) = 2, a factor of 4/16 = 0.25.
        add(t, pid::graphicSpeed(e), m + " Speed", m, true, 2.0f / 9.0f, 1.0f);
    }
    for (int s = 1; s <= 6; ++s) {
        const std::string m = "FX" + std::to_string(s);
        // 0.9375 is 30/32, effectTypeValue of index 30, the highest index effectTypeIndex returns.
        add(t, pid::fxType(s), m + " Type", m, true, 0.0f, 0.9375f);
        add(t, pid::fxBypass(s), m + " Bypass", m, true, 0.0f, 1.0f);
        for (int k = 1; k <= 5; ++k) {
            const std::string knob = m + " Knob " + std::to_string(k);
            add(t, pid::fxKnob(s, k), knob, m, false, 0.5f, 1.0f);
            add(t, pid::fxModAmount(s, k), knob + " Mod Amount", m, false, 0.5f, 1.0f);
            add(t, pid::fxModSource(s, k), knob + " Mod Source", m, true, 0.0f, 1.0f);
        }
        add(t, pid::fxVolume(s), m + " Volume", m, false, 0.5f, 1.0f);
        add(t, pid::fxPan(s), m + " Pan", m, false, 0.5f, 1.0f);
    }
    return t;
}

} // namespace

const ParamTable& paramTable() {
    static const ParamTable table = buildTable(); // thread-safe once-initialisation
    return table;
}

const ParamInfo* findParam(int64_t id) {
    // 1117 is the size of the position array. Negative or larger ids return null before the array
    // is indexed.
    if (id < 0 || id >= 1117) return nullptr;
    const ParamTable& t = paramTable();
    const int32_t pos = t.position[static_cast<size_t>(id)];
    return pos < 0 ? nullptr : &t.rows[static_cast<size_t>(pos)];
}

float clampToRange(const ParamInfo& info, float value) {
    if (!(value >= info.minimum)) return info.minimum; // NaN lands on the minimum
    return std::min(value, info.maximum);
}

double clampToRange(const ParamInfo& info, double value) {
    // NaN is handled the same way as in the float overload. The float maximum widens to double
    // exactly.
    if (!(value >= info.minimum)) return info.minimum;
    return std::min(value, static_cast<double>(info.maximum));
}

} // namespace trvl
