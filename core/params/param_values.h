// The flat array of normalised values that holds every setting of an instance.
#pragma once

#include <atomic>
#include <cstdint>

namespace trvl {

inline constexpr int kParamCount = 1117;

// Written by the editor and by host events, read by the audio thread: each value is a
// single aligned 32-bit word, so relaxed atomics are enough and nothing ever tears.
struct ParamValues {
    std::atomic<float> v[kParamCount] = {};

    float get(int id) const { return v[id].load(std::memory_order_relaxed); }
    void set(int id, float x) { v[id].store(x, std::memory_order_relaxed); }

    void copyTo(float* out) const {
        for (int i = 0; i < kParamCount; ++i) out[i] = v[i].load(std::memory_order_relaxed);
    }
    void copyFrom(const float* in) {
        for (int i = 0; i < kParamCount; ++i) v[i].store(in[i], std::memory_order_relaxed);
    }
};

static_assert(sizeof(std::atomic<float>) == 4 && std::atomic<float>::is_always_lock_free);

} // namespace trvl
