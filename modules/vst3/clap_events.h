// The host's block events as the core's CLAP input list, and a lock-free hand-over of the
// core's output events from the audio thread to the UI thread. Storage is reserved before
// processing starts; nothing here allocates on the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/plugin/clap_abi.h"

namespace trvl::vst3 {

class InputEventList {
public:
    InputEventList();
    void reserve(uint32_t capacity);
    void clear() { count_ = 0; }
    // Returns false (and drops the event) when the list is full.
    bool pushParam(uint32_t time, clap_id id, double value);
    bool pushNote(uint32_t time, bool on, int16_t channel, int16_t key, double velocity, int32_t noteId);
    // Orders the events by time; events of one time keep the order they came in.
    void sort();
    uint32_t size() const { return count_; }
    const clap_event_header_t* at(uint32_t i) const { return &items_[i].event.header; }
    // The events with time in [begin, end), their times made relative to begin. Slices must be
    // taken in increasing order after sort().
    const clap_input_events_t* slice(uint32_t begin, uint32_t end);

private:
    struct Item {
        union {
            clap_event_header_t header;
            clap_event_param_value_t param;
            clap_event_note_t note;
        } event;
        uint32_t order;
    };
    static uint32_t CLAP_ABI listSize(const clap_input_events_t* list);
    static const clap_event_header_t* CLAP_ABI listGet(const clap_input_events_t* list, uint32_t index);

    std::vector<Item> items_;
    uint32_t count_ = 0;
    uint32_t sliceFirst_ = 0;
    uint32_t sliceCount_ = 0;
    clap_input_events_t list_;
};

// One edit event of the core on its way to the host's component handler.
struct EditEvent {
    enum Kind : uint8_t { Begin, Value, End } kind;
    clap_id id;
    double value;
};

// Single producer (audio thread), single consumer (UI thread).
class EditEventQueue {
public:
    explicit EditEventQueue(uint32_t capacityPowerOfTwo = 4096) : slots_(capacityPowerOfTwo) {}
    bool push(const EditEvent& e) {
        const uint32_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= slots_.size()) return false;
        slots_[w & (slots_.size() - 1)] = e;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    bool pop(EditEvent& e) {
        const uint32_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        e = slots_[r & (slots_.size() - 1)];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }

private:
    std::vector<EditEvent> slots_;
    std::atomic<uint32_t> write_{0};
    std::atomic<uint32_t> read_{0};
};

} // namespace trvl::vst3
