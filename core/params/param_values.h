// The flat array of normalised values that holds every setting of an instance.
#pragma once

#include <atomic>
#include <cstdint>

namespace trvl {

inline constexpr int kParamCount = 1117;

// Written by the editor and by host events, read by the audio thread: each value is a
// single aligned 32-bit word, so relaxed atomics are enough and nothing ever tears.
//
// The values come in blocks of 64, each with a version that every store into the block
// raises after the value is in place. A reader that keeps the versions it has seen copies
// only the blocks that changed since (copyChangedTo): the engine's snapshot per chunk then
// costs a few loads instead of 1117, as nearly all values sit still nearly all the time.
struct ParamValues {
    static constexpr int kBlockShift = 6;
    static constexpr int kBlocks = (kParamCount + (1 << kBlockShift) - 1) >> kBlockShift;

    std::atomic<float> v[kParamCount] = {};
    std::atomic<uint32_t> versions[kBlocks] = {};

    float get(int id) const { return v[id].load(std::memory_order_relaxed); }
    void set(int id, float x) {
        v[id].store(x, std::memory_order_relaxed);
        versions[id >> kBlockShift].fetch_add(1, std::memory_order_release);
    }

    void copyTo(float* out) const {
        for (int i = 0; i < kParamCount; ++i) out[i] = v[i].load(std::memory_order_relaxed);
    }
    void copyFrom(const float* in) {
        for (int i = 0; i < kParamCount; ++i) v[i].store(in[i], std::memory_order_relaxed);
        for (auto& version : versions) version.fetch_add(1, std::memory_order_release);
    }
    // Copies into out the blocks whose version differs from seen[block] and records the
    // versions copied. A store that races with the copy is either in it or raises the
    // version again, so the next call takes it.
    void copyChangedTo(float* out, uint32_t* seen) const {
        for (int b = 0; b < kBlocks; ++b) {
            const uint32_t version = versions[b].load(std::memory_order_acquire);
            if (version == seen[b]) continue;
            seen[b] = version;
            const int end = (b + 1) << kBlockShift < kParamCount ? (b + 1) << kBlockShift : kParamCount;
            for (int i = b << kBlockShift; i < end; ++i) out[i] = v[i].load(std::memory_order_relaxed);
        }
    }
};

static_assert(sizeof(std::atomic<float>) == 4 && std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

} // namespace trvl
