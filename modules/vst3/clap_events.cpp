/*
 * Keeps the CLAP input events of one block in a fixed pool of union items and hands them to the
 * core in time slices. reserve sizes the pool, clear empties it, pushParam and pushNote fill the
 * next item and stamp its arrival order, and sort orders by time with arrival order breaking ties.
 * slice then moves a window forward through the sorted items, and listSize and listGet read that
 * window through the ctx of list_. The order of calls is reserve, clear, pushes, sort, then slices
 * with increasing bounds.
 */
#include "modules/vst3/clap_events.h"

#include <algorithm>

namespace trvl::vst3 {

// ctx points at this object, so the two static callbacks reach the pool through the list pointer
// the core is given.
InputEventList::InputEventList() : list_{this, listSize, listGet} {}

// This is the only place that allocates; it also empties the list.
void InputEventList::reserve(uint32_t capacity) {
    items_.resize(capacity);
    count_ = 0;
}

bool InputEventList::pushParam(uint32_t time, clap_id id, double value) {
    if (count_ >= items_.size()) return false;
    Item& item = items_[count_];
    // Header flags are 0; a null cookie and -1 for note id, port, channel and key make the value
    // apply to the parameter as a whole.
    item.event.param = clap_event_param_value_t{
        {sizeof(clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0},
        id,
        nullptr,
        -1,
        -1,
        -1,
        -1,
        value};
    // The arrival index, used by sort to keep events of one time in push order.
    item.order = count_++;
    return true;
}

bool InputEventList::pushNote(uint32_t time, bool on, int16_t channel, int16_t key, double velocity,
                              int32_t noteId) {
    if (count_ >= items_.size()) return false;
    Item& item = items_[count_];
    const uint16_t type = on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
    // Notes always go to port 0.
    item.event.note = clap_event_note_t{{sizeof(clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID, type, 0},
                                        noteId,
                                        0,
                                        channel,
                                        key,
                                        velocity};
    item.order = count_++;
    return true;
}

void InputEventList::sort() {
    auto before = [](const Item& a, const Item& b) {
        return a.event.header.time != b.event.header.time ? a.event.header.time < b.event.header.time
                                                          : a.order < b.order;
    };
    // Blocks that arrive already in order skip the sort.
    if (!std::is_sorted(items_.begin(), items_.begin() + count_, before))
        std::sort(items_.begin(), items_.begin() + count_, before);
    // Resets the slice cursor, so the first slice starts at the first item.
    sliceFirst_ = 0;
    sliceCount_ = 0;
}

const clap_input_events_t* InputEventList::slice(uint32_t begin, uint32_t end) {
    // Starts after the previous slice; events timed before begin are skipped and never delivered.
    uint32_t first = sliceFirst_ + sliceCount_;
    while (first < count_ && items_[first].event.header.time < begin) ++first; // before this slice
    uint32_t last = first;
    while (last < count_ && items_[last].event.header.time < end) {
        // Times are rewritten in place. Example: slices [0, 64) then [64, 128): an event at 70
        // lands in the second slice with time 6, and at() reports 6 afterwards.
        items_[last].event.header.time -= begin;
        ++last;
    }
    sliceFirst_ = first;
    sliceCount_ = last - first;
    return &list_;
}

uint32_t CLAP_ABI InputEventList::listSize(const clap_input_events_t* list) {
    // The count of the current slice only, not of the whole list.
    return static_cast<const InputEventList*>(list->ctx)->sliceCount_;
}

const clap_event_header_t* CLAP_ABI InputEventList::listGet(const clap_input_events_t* list, uint32_t index) {
    auto* self = static_cast<const InputEventList*>(list->ctx);
    // An index past the current slice gives null.
    if (index >= self->sliceCount_) return nullptr;
    return &self->items_[self->sliceFirst_ + index].event.header;
}

} // namespace trvl::vst3
