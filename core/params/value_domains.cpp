#include "core/params/value_domains.h"

#include "core/params/param_ids.h"
#include "core/params/param_table.h"

#include <algorithm>
#include <array>

namespace trvl {

namespace {

ValueDomain domainOf(int id) {
    if (const ParamInfo* info = findParam(id)) return {info->minimum, info->maximum};
    for (int e = 0; e < 2; ++e) {
        const int first = pid::envelopeData(e);
        // After the count, x and y alternate; y reads as a signed level.
        if (id > first && id < first + pid::EnvelopeValueCount && (id - first) % 2 == 0) return {-1.0f, 1.0f};
    }
    return {};
}

// Built once, on first use by a reader; readers run on the main thread.
const std::array<ValueDomain, kParamCount>& domains() {
    static const std::array<ValueDomain, kParamCount> table = [] {
        std::array<ValueDomain, kParamCount> t{};
        for (int id = 0; id < kParamCount; ++id) t[static_cast<size_t>(id)] = domainOf(id);
        return t;
    }();
    return table;
}

} // namespace

ValueDomain valueDomain(int id) {
    return id >= 0 && id < kParamCount ? domains()[static_cast<size_t>(id)] : ValueDomain{};
}

float clampToDomain(int id, float value) {
    if (value != value) return 0.0f;
    const ValueDomain d = valueDomain(id);
    return std::clamp(value, d.lo, d.hi);
}

void clampToDomains(float* values) {
    const std::array<ValueDomain, kParamCount>& table = domains();
    for (size_t i = 0; i < table.size(); ++i)
        values[i] = values[i] != values[i] ? 0.0f : std::clamp(values[i], table[i].lo, table[i].hi);
}

} // namespace trvl
