/*
 * Checks the VST3 module's event and text helpers. InputEventList takes parameter and note events
 * up to a reserved capacity. It sorts them by time, keeping push order when times are equal, and
 * hands out slices as CLAP input event lists whose times count from the slice start.
 * EditEventQueue returns edits first in, first out and refuses pushes once full. The UTF-8 and
 * UTF-16 conversions must round-trip valid text, truncate to the buffer with a terminator, and
 * turn malformed input into U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "modules/vst3/clap_events.h"
#include "modules/vst3/text_utf.h"

using trvl::vst3::InputEventList;

TEST(Vst3Events, SortedByTimeKeepingArrivalOrderAndSlicedRelative) {
    InputEventList list;
    list.reserve(8);
    ASSERT_TRUE(list.pushParam(300, 2, 0.5));             // 0
    ASSERT_TRUE(list.pushNote(10, true, 0, 60, 1.0, -1)); // 1
    ASSERT_TRUE(list.pushParam(10, 3, 0.1));              // 2: same time, after the note
    ASSERT_TRUE(list.pushParam(0, 4, 0.2));               // 3
    ASSERT_TRUE(list.pushParam(700, 5, 0.3));             // 4: past the block
    // The sort is stable: the note and parameter at time 10 keep their push order.
    list.sort();
    ASSERT_EQ(list.size(), 5u);
    const uint32_t times[] = {0, 10, 10, 300, 700};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(list.at(i)->time, times[i]);
    EXPECT_EQ(list.at(1)->type, CLAP_EVENT_NOTE_ON);
    EXPECT_EQ(list.at(2)->type, CLAP_EVENT_PARAM_VALUE);

    // Slice [0, 256) holds the events at times 0, 10 and 10.
    const clap_input_events_t* first = list.slice(0, 256);
    ASSERT_EQ(first->size(first), 3u);
    const clap_input_events_t* second = list.slice(256, UINT32_MAX); // the last slice takes the rest
    ASSERT_EQ(second->size(second), 2u);
    // Times in the second slice count from 256: 300 becomes 44 and 700 becomes 444.
    EXPECT_EQ(second->get(second, 0)->time, 44u);
    EXPECT_EQ(second->get(second, 1)->time, 444u);
    // get past the end of a slice returns null.
    EXPECT_EQ(second->get(second, 2), nullptr);
    const auto* p = reinterpret_cast<const clap_event_param_value_t*>(second->get(second, 0));
    EXPECT_EQ(p->param_id, 2u);
    EXPECT_EQ(p->header.size, sizeof(clap_event_param_value_t));
    EXPECT_EQ(p->note_id, -1);
}

TEST(Vst3Events, AFullListDropsTheRest) {
    InputEventList list;
    // With capacity 2, every further push of either kind fails and the list keeps two events.
    list.reserve(2);
    EXPECT_TRUE(list.pushParam(0, 1, 0));
    EXPECT_TRUE(list.pushParam(0, 1, 0));
    EXPECT_FALSE(list.pushParam(0, 1, 0));
    EXPECT_FALSE(list.pushNote(0, true, 0, 60, 1, -1));
    EXPECT_EQ(list.size(), 2u);
}

TEST(Vst3Events, EditQueueHandsOverInOrderUntilFull) {
    trvl::vst3::EditEventQueue q(4);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(q.push({trvl::vst3::EditEvent::Value, i, i * 0.5}));
    // A fifth push into the capacity-4 queue fails.
    EXPECT_FALSE(q.push({trvl::vst3::EditEvent::End, 9, 0}));
    trvl::vst3::EditEvent e{};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(q.pop(e));
        EXPECT_EQ(e.id, i);
    }
    EXPECT_FALSE(q.pop(e));
}

TEST(Vst3Text, Utf8AndUtf16RoundTrip) {
    const std::string texts[] = {"FX1 Knob 2", "-3.5 dB", "\xC2\xB5s", "\xE2\x86\x92 1/16",
                                 "\xF0\x9F\x8E\xB9 keys"};
    for (const std::string& t : texts) {
        Steinberg::char16 wide[128];
        trvl::vst3::utf8ToUtf16(t.data(), t.size(), wide, 128);
        EXPECT_EQ(trvl::vst3::utf16ToUtf8(wide, 128), t);
    }
    Steinberg::char16 small[4];
    // Four units hold three characters and the terminator.
    trvl::vst3::utf8ToUtf16("abcdef", 6, small, 4); // truncated, terminated
    EXPECT_EQ(trvl::vst3::utf16ToUtf8(small, 4), "abc");
    Steinberg::char16 bad[8];
    trvl::vst3::utf8ToUtf16("a\xFF"
                            "b\xE2\x86",
                            5, bad, 8); // malformed and cut-off sequences
    // Each malformed or cut-off sequence becomes one U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(trvl::vst3::utf16ToUtf8(bad, 8), "a\xEF\xBF\xBD"
                                               "b\xEF\xBF\xBD");
    const Steinberg::char16 lone[] = {0xD800, 'x', 0};
    // A lone high surrogate also becomes U+FFFD.
    EXPECT_EQ(trvl::vst3::utf16ToUtf8(lone, 3), "\xEF\xBF\xBDx");
}
