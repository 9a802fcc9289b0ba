#include "core/effects/dsp_random.h"

#include <cstdint>

namespace trvl {

namespace {
thread_local uint32_t randomState = 625341585u;
} // namespace

float nextRandom() {
    randomState = randomState * 134775813u + 1u;
    return randomUnit(randomState);
}

uint32_t loadRandomState() { return randomState; }

void storeRandomState(uint32_t state) { randomState = state; }

} // namespace trvl
