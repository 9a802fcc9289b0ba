// Zero-initialised sample storage for effect buffers.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace trvl {

// Large blocks come straight from the system as fresh zero pages, and small ones from calloc,
// so a delay line or ring that an instance never uses costs no resident memory, however the
// host's heap happens to look when the plug-in is created.
class SampleMemory {
public:
    SampleMemory() = default;
    explicit SampleMemory(size_t count) { allocate(count); }
    ~SampleMemory() { release(data_, size_); }
    SampleMemory(const SampleMemory&) = delete;
    SampleMemory& operator=(const SampleMemory&) = delete;
    SampleMemory(SampleMemory&& o) noexcept : data_(o.data_), size_(o.size_) {
        o.data_ = nullptr;
        o.size_ = 0;
    }
    SampleMemory& operator=(SampleMemory&& o) noexcept {
        if (this != &o) {
            release(data_, size_);
            data_ = o.data_;
            size_ = o.size_;
            o.data_ = nullptr;
            o.size_ = 0;
        }
        return *this;
    }

    void allocate(size_t count) {
        release(data_, size_);
        data_ = nullptr;
        size_ = 0;
        data_ = acquire(count);
        if (!data_ && count) throw std::bad_alloc();
        size_ = count;
    }
    // Zeroes the samples. Pages of a large block that are still all zero are only read, so a
    // never-used buffer stays out of memory through a reset.
    void clear();

    float* data() { return data_; }
    const float* data() const { return data_; }
    size_t size() const { return size_; }
    float& operator[](size_t i) { return data_[i]; }
    const float& operator[](size_t i) const { return data_[i]; }

private:
    static float* acquire(size_t count);
    static void release(float* p, size_t count) noexcept;

    float* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace trvl
