#include "core/effects/sample_memory.h"

#include <cstring>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <sys/mman.h>
#endif

namespace trvl {

namespace {

// From this size on a block gets pages of its own: below it, the heap is fine.
constexpr size_t kPagedBytes = 64 * 1024;
constexpr size_t kPageBytes = SampleMemory::kPageFloats * sizeof(float);

float* mapPages(size_t bytes) {
#if defined(_WIN32)
    return static_cast<float*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<float*>(p);
#endif
}

void unmapPages(float* p, size_t bytes) {
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, bytes);
#endif
}

// Faults every page in by reading and writing back one value of it, which changes nothing.
// Done from user space on purpose: pages the kernel populates on request (MADV_POPULATE_WRITE)
// can still cost the first user access several microseconds each under a hypervisor.
void touchPages(float* p, size_t floats) {
    volatile float* v = p;
    for (size_t i = 0; i < floats; i += SampleMemory::kPageFloats) v[i] = v[i];
}

} // namespace

void SampleMemory::allocate(size_t count) {
    free();
    if (count == 0) return;
    if (count > static_cast<size_t>(-1) / sizeof(float) - kPageBytes) throw std::bad_alloc();
    const size_t pages = (count + kPageFloats - 1) / kPageFloats;
    const size_t words = (pages + 63) / 64;
    std::unique_ptr<uint64_t[]> bits(new uint64_t[2 * words]());
    const bool paged = count * sizeof(float) >= kPagedBytes;
    float* p = paged ? mapPages(pages * kPageBytes) : static_cast<float*>(std::calloc(count, sizeof(float)));
    if (!p) throw std::bad_alloc();
    data_ = p;
    size_ = count;
    paged_ = paged;
    pages_ = pages;
    words_ = words;
    bits_ = std::move(bits);
    residentPages_ = dirtyPages_ = 0;
    if (!paged) makeResident();
}

void SampleMemory::free() noexcept {
    if (data_) {
        if (paged_)
            unmapPages(data_, pages_ * kPageBytes);
        else
            std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    paged_ = lost_ = discarded_ = false;
    pages_ = words_ = residentPages_ = dirtyPages_ = 0;
    bits_.reset();
}

void SampleMemory::take(SampleMemory& o) noexcept {
    data_ = o.data_;
    size_ = o.size_;
    paged_ = o.paged_;
    lost_ = o.lost_;
    discarded_ = o.discarded_;
    pages_ = o.pages_;
    words_ = o.words_;
    residentPages_ = o.residentPages_;
    dirtyPages_ = o.dirtyPages_;
    bits_ = std::move(o.bits_);
    o.data_ = nullptr;
    o.size_ = 0;
    o.paged_ = o.lost_ = o.discarded_ = false;
    o.pages_ = o.words_ = o.residentPages_ = o.dirtyPages_ = 0;
}

void SampleMemory::markPages(size_t firstPage, size_t lastPage) {
    uint64_t* resident = residentBits();
    uint64_t* dirty = dirtyBits();
    for (size_t page = firstPage; page <= lastPage; ++page) {
        const uint64_t bit = uint64_t{1} << (page & 63);
        uint64_t& r = resident[page >> 6];
        if (!(r & bit)) {
            r |= bit;
            ++residentPages_;
            // More than the kept heads is resident now, even once a reset has cleared it.
            discarded_ = false;
        }
        uint64_t& d = dirty[page >> 6];
        if (!(d & bit)) {
            d |= bit;
            ++dirtyPages_;
        }
    }
}

void SampleMemory::markWritten(size_t first, size_t count) {
    if (!data() || count == 0 || first >= size_) return;
    const size_t last = count > size_ - first ? size_ - 1 : first + count - 1;
    markPages(first >> kPageShift, last >> kPageShift);
}

void SampleMemory::markRing(size_t start, size_t count) {
    if (!data() || count == 0) return;
    if (count >= size_) {
        markWritten(0, size_);
        return;
    }
    start %= size_;
    const size_t head = size_ - start < count ? size_ - start : count;
    markWritten(start, head);
    if (head < count) markWritten(0, count - head);
}

void SampleMemory::clear() {
    if (!data()) return;
    uint64_t* dirty = dirtyBits();
    for (size_t w = 0; w < words_; ++w) {
        uint64_t bits = dirty[w];
        dirty[w] = 0;
        while (bits) {
            // Runs of dirty pages go to one memset.
            const int lo = __builtin_ctzll(bits);
            const uint64_t shifted = bits >> lo;
            const int run = shifted == ~uint64_t{0} ? 64 - lo : __builtin_ctzll(~shifted);
            const size_t first = (w * 64 + static_cast<size_t>(lo)) * kPageFloats;
            const size_t end = first + static_cast<size_t>(run) * kPageFloats;
            std::memset(data_ + first, 0, ((end < size_ ? end : size_) - first) * sizeof(float));
            bits = run + lo >= 64 ? 0 : bits & ~(((uint64_t{1} << run) - 1) << lo);
        }
    }
    dirtyPages_ = 0;
}

void SampleMemory::makeResident() {
    if (!data_) return;
#if defined(_WIN32)
    if (lost_) {
        if (!VirtualAlloc(data_, pages_ * kPageBytes, MEM_COMMIT, PAGE_READWRITE)) return;
        lost_ = false;
    }
#endif
    if (!allResident()) populate(0, pages_ - 1);
    discarded_ = false;
}

void SampleMemory::populate(size_t firstPage, size_t lastPage) {
    uint64_t* resident = residentBits();
    size_t page = firstPage;
    while (page <= lastPage) {
        if (testBit(resident, page)) {
            ++page;
            continue;
        }
        size_t end = page; // a run of pages that are not resident yet
        while (end + 1 <= lastPage && !testBit(resident, end + 1)) ++end;
        float* p = data_ + page * kPageFloats;
        const size_t floats = (end + 1 - page) * kPageFloats;
        touchPages(p, floats < size_ - page * kPageFloats ? floats : size_ - page * kPageFloats);
        for (size_t q = page; q <= end; ++q) resident[q >> 6] |= uint64_t{1} << (q & 63);
        residentPages_ += end + 1 - page;
        page = end + 1;
    }
}

void SampleMemory::makeResident(size_t start, size_t count) {
    if (!data() || count == 0) return;
    if (count >= size_) {
        makeResident();
        return;
    }
    start %= size_;
    const size_t head = size_ - start < count ? size_ - start : count;
    populate(start >> kPageShift, (start + head - 1) >> kPageShift);
    if (head < count) populate(0, (count - head - 1) >> kPageShift);
}

void SampleMemory::discard() {
    if (!data()) return;
    if (!paged_) {
        clear();
        return;
    }
    if (residentPages_ == 0) return;
    // Given back before and no page made resident by a write since: what is resident is at most
    // the head pages kept for a switch, and giving them back would only fault them in again.
    // State loads come in bursts (a host's undo, a preset browser), so this must cost next to
    // nothing.
    if (discarded_ && !anyWritten()) return;
    const size_t bytes = pages_ * kPageBytes;
#if defined(_WIN32)
    // Decommitted pages come back as fresh zero pages that are not yet in memory.
    VirtualFree(data_, bytes, MEM_DECOMMIT);
    // Without commit charge the pages cannot be touched at all: data() answers null (the
    // effects then leave the audio alone) until makeResident manages to commit them again.
    lost_ = VirtualAlloc(data_, bytes, MEM_COMMIT, PAGE_READWRITE) == nullptr;
#else
    if (madvise(data_, bytes, MADV_DONTNEED) != 0) {
        clear(); // cannot give it back: at least the samples are zero
        return;
    }
#endif
    for (size_t w = 0; w < 2 * words_; ++w) bits_[w] = 0;
    residentPages_ = dirtyPages_ = 0;
    discarded_ = true;
}

} // namespace trvl
