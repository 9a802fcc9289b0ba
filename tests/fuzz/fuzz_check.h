// Property checks inside the fuzz targets: a broken property is a crash the fuzzer reports.
#pragma once

#include "core/params/value_domains.h"
#include "core/presets/preset_record.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Prints the failed expression with its file and line, then aborts so that the fuzzer records a
// crash. The do-while wrapper makes the macro one statement, so it stays correct after an unbraced
// if.
#define TRVL_FUZZ_CHECK(cond)                                                                                \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace trvl::fuzz {

// Finite and inside the domain of its id, for every value.
inline bool allInDomain(const PresetRecord& r) {
    for (int id = 0; id < kParamCount; ++id) {
        const float v = r.values[size_t(id)];
        const ValueDomain d = valueDomain(id);
        // A NaN fails isfinite, and both bounds are inclusive.
        if (!std::isfinite(v) || v < d.lo || v > d.hi) return false;
    }
    return true;
}

// Names must be equal and each value must match bit for bit. So a NaN equals only the same NaN
// bits, and -0.0 differs from 0.0.
inline bool sameRecord(const PresetRecord& a, const PresetRecord& b) {
    if (a.name != b.name) return false;
    for (size_t i = 0; i < a.values.size(); ++i)
        if (std::memcmp(&a.values[i], &b.values[i], sizeof(float)) != 0) return false;
    return true;
}

} // namespace trvl::fuzz
