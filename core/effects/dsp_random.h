// Per-thread random numbers for the audio side (LFO random wave, noise sources).
#pragma once

#include <cstdint>

namespace trvl {

// A generator state as a value in [0, 1): state / 2^32. The top 128 states would round to 1.0f
// and give the largest float below 1 instead, so callers may index with the value.
inline float randomUnit(uint32_t state) {
    // One rounding of the integer, then an exact scaling: the same as rounding state / 2^32.
    const float r = static_cast<float>(state) * 0x1p-32f;
    return r < 1.0f ? r : 0x1.fffffep-1f;
}

// Next value in [0, 1) of this thread's generator; every thread starts from the same seed.
float nextRandom();

// This thread's generator state, for code that draws many values in a row (see RandomStream).
uint32_t loadRandomState();
void storeRandomState(uint32_t state);

// The values nextRandom would give, drawn from a local copy of the state: a thread_local access
// per draw costs more than the draw. Nothing else may draw on this thread while a stream is
// open, and close() must store the state back.
//
// The k-th state after s is multiplier[k] * s + increment[k], so the draws between two settle()
// calls do not wait on each other; only settle() carries the state on.
class RandomStream {
public:
    static constexpr int kAhead = 32;

    float next() {
        if (drawn_ == kAhead) settle();
        ++drawn_;
        return randomUnit(jumps.multiplier[drawn_] * state_ + jumps.increment[drawn_]);
    }
    void settle() {
        state_ = jumps.multiplier[drawn_] * state_ + jumps.increment[drawn_];
        drawn_ = 0;
    }
    void close() {
        settle();
        storeRandomState(state_);
    }

private:
    struct Jumps {
        uint32_t multiplier[kAhead + 1];
        uint32_t increment[kAhead + 1];
    };
    static constexpr Jumps jumps = [] {
        Jumps j{};
        j.multiplier[0] = 1u;
        j.increment[0] = 0u;
        for (int k = 1; k <= kAhead; ++k) {
            j.multiplier[k] = j.multiplier[k - 1] * 134775813u;
            j.increment[k] = j.increment[k - 1] * 134775813u + 1u;
        }
        return j;
    }();

    uint32_t state_ = loadRandomState();
    int drawn_ = 0;
};

} // namespace trvl
