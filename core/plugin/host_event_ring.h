// Edits made on the main thread, waiting to be handed to the host by process or flush.
#pragma once

#include <atomic>
#include <cstdint>

namespace trvl {

enum class HostEventKind : uint8_t { GestureBegin = 0, ValueChange = 1, GestureEnd = 2 };

struct HostEvent {
    HostEventKind kind = HostEventKind::ValueChange;
    uint32_t paramId = 0;
    double value = 0.0; // ValueChange only
};
static_assert(sizeof(HostEvent) == 16);

// One producer (the editor) and one consumer (the drain). Each counter is written by one
// side only; an entry is published before writeCount moves past it.
struct HostEventRing {
    static constexpr uint32_t kSize = 4096;

    HostEvent entries[kSize];
    std::atomic<uint32_t> writeCount{0};
    std::atomic<uint32_t> readCount{0};

    // Drops the event when the ring is full.
    bool push(const HostEvent& e) {
        const uint32_t w = writeCount.load(std::memory_order_relaxed);
        if (w - readCount.load(std::memory_order_acquire) >= kSize) return false;
        entries[w & (kSize - 1)] = e;
        writeCount.store(w + 1, std::memory_order_release);
        return true;
    }

    bool hasRoom() const {
        return writeCount.load(std::memory_order_relaxed) - readCount.load(std::memory_order_acquire) < kSize;
    }

    // Hands every waiting entry to fn, in order, and consumes them.
    template <typename Fn> void drain(Fn&& fn) {
        const uint32_t end = writeCount.load(std::memory_order_acquire);
        for (uint32_t i = readCount.load(std::memory_order_relaxed); i != end; ++i)
            fn(entries[i & (kSize - 1)]);
        readCount.store(end, std::memory_order_release);
    }
};

} // namespace trvl
