// Zero-initialised sample storage for effect buffers, with a record of which pages hold data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace trvl {

// Samples from a ring's write position on that an effect's memory keeps resident while it
// does not run, so that its first blocks after a switch by automation write into resident
// pages (EffectSlot): four blocks of 128.
inline constexpr size_t kHeadLength = 512;

// Large blocks come straight from the system as fresh zero pages and stay out of memory until
// they are needed; small ones come from the heap and are made resident at once.
//
// Every page is resident or not. Touching a page that is not resident costs a page fault (ten
// microseconds or more on a loaded machine), so the audio thread avoids it: writers mark the
// pages they are about to write, and readers ask `resident` and take a page that is not as
// the zeros it holds. A second record keeps the pages written since the last `clear`, so a
// reset zeroes only those and never touches a page that was never written.
//
// Who may call what: the owner of the buffer (the audio thread while its slot runs or resets
// the effect, the main thread while it holds the effect's claim, see EffectSlot) calls
// everything; nothing here is thread-safe by itself.
class SampleMemory {
public:
    static constexpr size_t kPageFloats = 1024; // 4 KiB pages
    static constexpr int kPageShift = 10;

    SampleMemory() = default;
    explicit SampleMemory(size_t count) { allocate(count); }
    ~SampleMemory() { free(); }
    SampleMemory(const SampleMemory&) = delete;
    SampleMemory& operator=(const SampleMemory&) = delete;
    SampleMemory(SampleMemory&& o) noexcept { take(o); }
    SampleMemory& operator=(SampleMemory&& o) noexcept {
        if (this != &o) {
            free();
            take(o);
        }
        return *this;
    }

    // Construction time only; throws std::bad_alloc.
    void allocate(size_t count);

    // Null when there is no block (or, on Windows, while its pages could not be committed again).
    float* data() { return lost_ ? nullptr : data_; }
    const float* data() const { return lost_ ? nullptr : data_; }
    size_t size() const { return size_; }
    float& operator[](size_t i) { return data_[i]; }
    const float& operator[](size_t i) const { return data_[i]; }

    // Read views for the loops: Plain when every page is resident, Guarded otherwise (a page
    // that is not resident reads as zeros without being touched).
    struct Plain {
        const float* p;
        float operator[](size_t i) const { return p[i]; }
    };
    struct Guarded {
        const float* p;
        const uint64_t* bits;
        bool resident(size_t i) const { return testBit(bits, i >> kPageShift); }
        float operator[](size_t i) const { return resident(i) ? p[i] : 0.0f; }
    };
    Plain plain() const { return {data()}; }
    Guarded guarded() const { return {data(), residentBits()}; }

    // ---- audio side ----
    // Whether the page holding sample i may be read without a page fault; the other pages
    // hold zeros.
    bool resident(size_t i) const { return allResident() || testBit(residentBits(), i >> kPageShift); }
    bool allResident() const { return residentPages_ == pages_; }
    // Whether every page is resident and written since the last clear, so that marking would
    // change nothing.
    bool allMarked() const { return residentPages_ == pages_ && dirtyPages_ == pages_; }
    // The pages of samples [first, first + count) are about to be written (before any read of
    // the same call). Ranges beyond the end are cut.
    void markWritten(size_t first, size_t count);
    // The same for the buffer as a ring: count samples from `start` (taken modulo the size),
    // wrapping at the end.
    void markRing(size_t start, size_t count);
    // Zeroes the samples written since the last clear; pages never written stay untouched.
    void clear();

    // ---- main side ----
    // Makes every page resident without changing a sample.
    void makeResident();
    // The same for the pages of `count` samples from `start`, as a ring (see markRing).
    void makeResident(size_t start, size_t count);
    // Gives every page back to the system: the samples become zero and nothing is resident.
    // Small blocks from the heap are only zeroed.
    void discard();

private:
    void free() noexcept;
    void take(SampleMemory& o) noexcept;
    uint64_t* residentBits() { return bits_.get(); }
    const uint64_t* residentBits() const { return bits_.get(); }
    uint64_t* dirtyBits() { return bits_.get() + words_; }
    static bool testBit(const uint64_t* bits, size_t page) { return (bits[page >> 6] >> (page & 63)) & 1u; }
    bool anyWritten() const {
        for (size_t w = 0; w < words_; ++w)
            if (bits_[words_ + w] != 0) return true;
        return false;
    }
    void markPages(size_t firstPage, size_t lastPage);
    void populate(size_t firstPage, size_t lastPage);

    float* data_ = nullptr;
    size_t size_ = 0;
    bool paged_ = false;     // pages of its own, from the system
    bool lost_ = false;      // decommitted and not yet committed again
    bool discarded_ = false; // given back, since then made resident only in part
    size_t pages_ = 0;
    size_t words_ = 0;                 // 64-bit words per bit record
    size_t residentPages_ = 0;         // set bits of the resident record
    size_t dirtyPages_ = 0;            // set bits of the dirty record
    std::unique_ptr<uint64_t[]> bits_; // resident record, then dirty record
};

} // namespace trvl
