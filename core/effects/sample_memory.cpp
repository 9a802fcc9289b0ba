#include "core/effects/sample_memory.h"

#include <cstring>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace trvl {

namespace {

// From this size on a block gets pages of its own: below it, calloc's heap is fine.
constexpr size_t kPagedBytes = 64 * 1024;
constexpr size_t kChunkFloats = 1024; // one 4 KiB page of samples

bool paged(size_t count) { return count * sizeof(float) >= kPagedBytes; }

bool allZero(const float* p, size_t n) {
    // Bit patterns, not values: -0.0f must be rewritten as well.
    unsigned char acc = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n * sizeof(float); ++i) acc |= bytes[i];
    return acc == 0;
}

} // namespace

float* SampleMemory::acquire(size_t count) {
    if (count == 0) return nullptr;
    if (count > static_cast<size_t>(-1) / sizeof(float)) return nullptr;
    if (!paged(count)) return static_cast<float*>(std::calloc(count, sizeof(float)));
    const size_t bytes = count * sizeof(float);
#if defined(_WIN32)
    return static_cast<float*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<float*>(p);
#endif
}

void SampleMemory::release(float* p, size_t count) noexcept {
    if (!p) return;
    if (!paged(count)) {
        std::free(p);
        return;
    }
#if defined(_WIN32)
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, count * sizeof(float));
#endif
}

void SampleMemory::clear() {
    if (!data_) return;
    if (!paged(size_)) {
        std::memset(data_, 0, size_ * sizeof(float));
        return;
    }
    for (size_t i = 0; i < size_; i += kChunkFloats) {
        const size_t n = size_ - i < kChunkFloats ? size_ - i : kChunkFloats;
        if (!allZero(data_ + i, n)) std::memset(data_ + i, 0, n * sizeof(float));
    }
}

} // namespace trvl
