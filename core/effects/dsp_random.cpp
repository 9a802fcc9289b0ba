#include "core/effects/dsp_random.h"

#include <cstdint>

namespace trvl {

namespace {
thread_local uint32_t randomState = 625341585u;
} // namespace

float nextRandom() {
    randomState = randomState * 134775813u + 1u;
    const auto r = static_cast<float>(static_cast<double>(randomState) * (1.0 / 4294967296.0));
    // The top 128 states would round to 1.0f; keep the promise of [0, 1) for callers that index with it.
    return r < 1.0f ? r : 0x1.fffffep-1f;
}

} // namespace trvl
