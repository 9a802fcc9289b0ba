// Per-thread random numbers for the audio side (LFO random wave, noise sources).
#pragma once

#include <cstdint>

namespace trvl {

// A generator state as a value in [0, 1): state / 2^32. The top 128 states would round to 1.0f
// and give the largest float below 1 instead, so callers may index with the value.
inline float randomUnit(uint32_t state) {
    const auto r = static_cast<float>(static_cast<double>(state) * (1.0 / 4294967296.0));
    return r < 1.0f ? r : 0x1.fffffep-1f;
}

// Next value in [0, 1) of this thread's generator; every thread starts from the same seed.
float nextRandom();

} // namespace trvl
