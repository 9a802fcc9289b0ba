// Sample memory: what is resident, what a reset clears, what goes back to the system.
#include "core/effects/sample_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define TRVL_MEASURE_RESIDENT 1
#include <fstream>
#include <unistd.h>
#endif

namespace trvl {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr size_t kPage = SampleMemory::kPageFloats;

bool allZeroBits(const SampleMemory& m) {
    for (size_t i = 0; i < m.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &m[i], sizeof bits);
        if (bits != 0) return false;
    }
    return true;
}

TEST(SampleMemory, StartsZeroAndClearsEveryBitPatternWritten) {
    for (size_t count : {size_t{100}, size_t{100000}}) { // from the heap and from pages of its own
        SCOPED_TRACE(count);
        SampleMemory m(count);
        ASSERT_EQ(m.size(), count);
        EXPECT_TRUE(allZeroBits(m));
        for (size_t at : {size_t{0}, count / 2, count - 1}) m.markWritten(at, 1);
        m[0] = 1.0f;
        m[count / 2] = -0.0f;
        m[count - 1] = kNaN;
        m.clear();
        EXPECT_TRUE(allZeroBits(m));
        SampleMemory moved = std::move(m);
        EXPECT_EQ(m.data(), nullptr);
        EXPECT_EQ(moved.size(), count);
    }
}

TEST(SampleMemory, ResidentRecordFollowsWritesAndTheMainThread) {
    SampleMemory small(100);
    EXPECT_TRUE(small.allResident()); // heap blocks are resident from the start

    SampleMemory ring(16 * kPage); // a ring of 16 pages
    EXPECT_FALSE(ring.resident(0));
    EXPECT_FALSE(ring.allResident());
    // Three samples before the end and five after the start, wrapping.
    ring.markRing(16 * kPage - 3 + 5 * 16 * kPage, 8);
    for (size_t page = 0; page < 16; ++page)
        EXPECT_EQ(ring.resident(page * kPage), page == 0 || page == 15) << page;
    ring[16 * kPage - 1] = 2.0f;
    ring[4] = 3.0f;

    // A guarded read takes pages that are not resident as zeros, without reading them.
    const SampleMemory::Guarded view = ring.guarded();
    EXPECT_EQ(view[16 * kPage - 1], 2.0f);
    EXPECT_EQ(view[4], 3.0f);
    EXPECT_EQ(view[7 * kPage], 0.0f);

    ring.makeResident();
    EXPECT_TRUE(ring.allResident());
    EXPECT_EQ(ring[16 * kPage - 1], 2.0f);
    EXPECT_EQ(ring[4], 3.0f);

    // clear zeroes only what was written since the last clear; the pages stay resident.
    ring.clear();
    EXPECT_TRUE(allZeroBits(ring));
    EXPECT_TRUE(ring.allResident());

    ring.markWritten(3 * kPage, 1);
    ring[3 * kPage] = 5.0f;
    ring.discard();
    EXPECT_FALSE(ring.resident(3 * kPage));
    EXPECT_TRUE(allZeroBits(ring));
    // Ranges beyond the end are cut.
    ring.markWritten(15 * kPage + 10, 5 * kPage);
    EXPECT_TRUE(ring.resident(15 * kPage));
    EXPECT_FALSE(ring.resident(14 * kPage));

    // Pages a run made resident go back at the next release even when a reset has already
    // cleared them (a state load resets before it releases).
    ring.makeResident(0, 10); // the head kept for a switch
    ring.discard();
    ring.markWritten(8 * kPage, 2 * kPage);
    ring.clear();
    ring.discard();
    EXPECT_FALSE(ring.resident(8 * kPage));
    EXPECT_FALSE(ring.resident(9 * kPage));
}

#if defined(TRVL_MEASURE_RESIDENT)
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

TEST(SampleMemory, PagesComeAndGoOnlyWhereAsked) {
    constexpr size_t kFloats = 1024 * kPage; // 4 MiB
    constexpr long kBytes = static_cast<long>(kFloats * sizeof(float));
    SampleMemory m(kFloats);
    const long fresh = residentBytes();
    m.clear(); // nothing written: no page is read or written
    EXPECT_LT(residentBytes() - fresh, kBytes / 8);

    m.markWritten(0, kFloats / 2);
    for (size_t i = 0; i < kFloats / 2; i += kPage) m[i] = 1.0f;
    m.clear();
    const long half = residentBytes() - fresh;
    EXPECT_GT(half, kBytes / 2 - kBytes / 8);
    EXPECT_LT(half, kBytes / 2 + kBytes / 8);

    m.makeResident();
    EXPECT_GT(residentBytes() - fresh, kBytes - kBytes / 8);
    m.discard();
    EXPECT_LT(residentBytes() - fresh, kBytes / 8);
    EXPECT_TRUE(allZeroBits(m));
}
#endif

} // namespace
} // namespace trvl
