#include "core/params/value_domains.h"

#include "core/params/param_ids.h"
#include "core/params/param_table.h"

#include <algorithm>

namespace trvl {

ValueDomain valueDomain(int id) {
    if (const ParamInfo* info = findParam(id)) return {info->minimum, info->maximum};
    for (int e = 0; e < 2; ++e) {
        const int first = pid::envelopeData(e);
        // After the count, x and y alternate; y reads as a signed level.
        if (id > first && id < first + pid::EnvelopeValueCount && (id - first) % 2 == 0) return {-1.0f, 1.0f};
    }
    return {};
}

float clampToDomain(int id, float value) {
    if (value != value) return 0.0f;
    const ValueDomain d = valueDomain(id);
    return std::clamp(value, d.lo, d.hi);
}

void clampToDomains(float* values) {
    for (int id = 0; id < kParamCount; ++id) values[id] = clampToDomain(id, values[id]);
}

} // namespace trvl
