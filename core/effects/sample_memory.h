// Zero-initialised sample storage for effect buffers.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace trvl {

// calloc hands out fresh zero pages for large blocks without writing them, so a delay
// line or ring that an instance never uses costs no resident memory.
class SampleMemory {
public:
    SampleMemory() = default;
    explicit SampleMemory(size_t count) { allocate(count); }
    ~SampleMemory() { std::free(data_); }
    SampleMemory(const SampleMemory&) = delete;
    SampleMemory& operator=(const SampleMemory&) = delete;
    SampleMemory(SampleMemory&& o) noexcept : data_(o.data_), size_(o.size_) {
        o.data_ = nullptr;
        o.size_ = 0;
    }
    SampleMemory& operator=(SampleMemory&& o) noexcept {
        if (this != &o) {
            std::free(data_);
            data_ = o.data_;
            size_ = o.size_;
            o.data_ = nullptr;
            o.size_ = 0;
        }
        return *this;
    }

    void allocate(size_t count) {
        std::free(data_);
        data_ = static_cast<float*>(std::calloc(count, sizeof(float)));
        if (!data_ && count) throw std::bad_alloc();
        size_ = count;
    }
    void clear() {
        for (size_t i = 0; i < size_; ++i) data_[i] = 0.0f;
    }

    float* data() { return data_; }
    const float* data() const { return data_; }
    size_t size() const { return size_; }
    float& operator[](size_t i) { return data_[i]; }
    const float& operator[](size_t i) const { return data_[i]; }

private:
    float* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace trvl
