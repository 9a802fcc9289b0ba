// The audio call as a host drives it: buffers, events, MIDI switches and the bypass fade.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace trvl::test;

namespace {

// Before each test the instance is activated at 48 kHz with blocks of up to 512 frames.
class ProcessHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.activate(48000.0, 512)); }

    // A failed lookup is reported but not fatal; the -1 is then returned.
    double value(clap_id id) {
        double v = -1;
        EXPECT_TRUE(params->get_value(h.plugin(), id, &v));
        return v;
    }

    TestHost host;
    PluginHarness h{host};
    const clap_plugin_params_t* params = h.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
};

} // namespace

// Every form of missing output is refused with CLAP_PROCESS_ERROR: no buffer list, a zero count, a
// null channel array, zero channels and a null channel pointer.
TEST_F(ProcessHost, RefusesBlocksWithoutUsableOutput) {
    float* ch[2] = {h.outLeft.data(), h.outRight.data()};
    float* none[2] = {nullptr, nullptr};
    clap_audio_buffer_t good{ch, nullptr, 2, 0, 0};
    clap_audio_buffer_t noArrays{nullptr, nullptr, 2, 0, 0};
    clap_audio_buffer_t noChannels{ch, nullptr, 0, 0, 0};
    clap_audio_buffer_t nullChannel{none, nullptr, 2, 0, 0};
    InputEvents in;
    in.add(paramEvent(2, 0.1));
    clap_process_t p{};
    p.frames_count = 64;
    p.in_events = in.get();
    struct Case {
        clap_audio_buffer_t* outs;
        uint32_t count;
    } cases[] = {{nullptr, 0}, {&good, 0}, {nullptr, 1}, {&noArrays, 1}, {&noChannels, 1}, {&nullChannel, 1}};
    for (const Case& c : cases) {
        p.audio_outputs = c.outs;
        p.audio_outputs_count = c.count;
        EXPECT_EQ(h.plugin()->process(h.plugin(), &p), CLAP_PROCESS_ERROR);
    }
    // Dry / Wet keeps its preset value 1.0, so the refused blocks returned before reading the
    // queued 0.1.
    EXPECT_EQ(value(2), 1.0); // the block's events were not read
    // A null process struct is refused too.
    EXPECT_EQ(h.plugin()->process(h.plugin(), nullptr), CLAP_PROCESS_ERROR);
}

// Values are clamped to each declared range and stored as float32, so 0.3 reads back as 0.3f and
// Routing's 5.0 as 1.4f.
TEST_F(ProcessHost, ParameterEventsAreClampedAndStored) {
    InputEvents in;
    in.add(paramEvent(10, 5.0));         // Routing: clamped to its maximum
    in.add(paramEvent(2, 0.3));          // stored as float32
    in.add(paramEvent(9, -2.0));         // below the minimum
    // The trailing argument 1 puts the event in a non-core event space.
    in.add(paramEvent(18, 0.7, 1));      // another event space: ignored
    in.add(paramEvent(250, 0.9));        // not a parameter: ignored
    in.add(paramEvent(5000, 0.4));       // bypass off
    in.add(paramEvent(3, std::nan(""))); // NaN lands on the minimum
    OutputEvents out;
    ASSERT_EQ(h.process(64, &in, &out), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(value(10), static_cast<double>(1.4f));
    EXPECT_EQ(value(2), static_cast<double>(0.3f));
    EXPECT_EQ(value(9), 0.0);
    EXPECT_EQ(value(18), 0.0); // unchanged from the "Empty Preset"
    EXPECT_EQ(value(3), 0.0);
    EXPECT_EQ(value(5000), 0.0);
    EXPECT_EQ(out.size(), 0u); // host values are not echoed back
    in.clear();
    // 0.5 is the bypass threshold and counts as on, stored as 1.0.
    in.add(paramEvent(5000, 0.5));
    h.process(64, &in);
    EXPECT_EQ(value(5000), 1.0);
}

// Each step is a CLAP note or raw MIDI bytes, followed by the bypass id to check, its expected
// value and how many output events the block must emit; steps run on one instance in order, so
// each depends on the state the previous left.
TEST_F(ProcessHost, NoteAndMidiKeysSwitchSlots) {
    struct Step {
        clap_event_note_t note;
        bool midi;
        uint8_t status, key, vel;
        clap_id id;
        double expect;
        size_t events;
    };
    auto note = [](uint16_t type, int16_t key, double vel) { return noteEvent(type, key, vel); };
    // Key 60 maps to 123 and 65 to 128, so 59 and 66 match no slot; FX2 Bypass starts at 0, so the
    // first note-on changes nothing and emits nothing.
    const Step steps[] = {
        {note(CLAP_EVENT_NOTE_ON, 61, 0.8), false, 0, 0, 0, 124, 0.0, 0},  // already on: no change
        {note(CLAP_EVENT_NOTE_OFF, 61, 0.0), false, 0, 0, 0, 124, 1.0, 1}, // off switches the slot off
        {note(CLAP_EVENT_NOTE_OFF, 61, 0.0), false, 0, 0, 0, 124, 1.0, 0}, // no change, no event
        {note(CLAP_EVENT_NOTE_ON, 61, 0.8), false, 0, 0, 0, 124, 0.0, 1},
        {note(CLAP_EVENT_NOTE_ON, 65, 0.0), false, 0, 0, 0, 128, 1.0, 1}, // velocity 0 is an off
        {note(CLAP_EVENT_NOTE_ON, 59, 0.0), false, 0, 0, 0, 123, 0.0, 0}, // outside the keys
        {note(CLAP_EVENT_NOTE_OFF, 66, 0.0), false, 0, 0, 0, 128, 1.0, 0},
        {{}, true, 0x93, 60, 0, 123, 1.0, 1}, // MIDI note-on velocity 0, any channel
        {{}, true, 0x9F, 60, 100, 123, 0.0, 1},
        {{}, true, 0x85, 60, 64, 123, 1.0, 1}, // MIDI note-off
        {{}, true, 0xB0, 60, 0, 123, 1.0, 0},  // a controller: ignored
        {{}, true, 0x90, 59, 100, 123, 1.0, 0},
    };
    // Each step runs in its own 32-frame block with a fresh output queue.
    for (const Step& s : steps) {
        InputEvents in;
        if (s.midi)
            in.add(midiEvent(s.status, s.key, s.vel));
        else
            in.add(s.note);
        OutputEvents out;
        h.process(32, &in, &out);
        EXPECT_EQ(value(s.id), s.expect);
        ASSERT_EQ(out.size(), s.events);
        if (s.events) {
            const auto ev = out.as<clap_event_param_value_t>(0);
            // 56 is the size of a parameter value event; -1 for note id, port, channel and key
            // means the change is not tied to any note.
            EXPECT_EQ(ev.header.size, 56u);
            EXPECT_EQ(ev.header.time, 0u);
            EXPECT_EQ(ev.header.space_id, 0u);
            EXPECT_EQ(ev.header.type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_EQ(ev.header.flags, 0u);
            EXPECT_EQ(ev.param_id, s.id);
            EXPECT_EQ(ev.cookie, nullptr);
            EXPECT_EQ(ev.note_id, -1);
            EXPECT_EQ(ev.port_index, -1);
            EXPECT_EQ(ev.channel, -1);
            EXPECT_EQ(ev.key, -1);
            EXPECT_EQ(ev.value, s.expect);
        }
    }
}

// Constant inputs make the fade visible: after bypass goes on, samples 0 to 254 mix wet and dry
// and from 255 the output equals the input exactly, so the dry gain at sample i is (i + 1) / 256,
// giving 0.5 at sample 127.
TEST_F(ProcessHost, BypassFadesOverExactly256Samples) {
    std::fill(h.inLeft.begin(), h.inLeft.end(), 0.5f);
    std::fill(h.inRight.begin(), h.inRight.end(), -0.25f);
    h.process(512); // settle
    const float wetLeft = h.outLeft[100];
    // The settled wet output must differ from the input, or the fade could not be observed.
    ASSERT_NE(wetLeft, 0.5f); // master volume 0.495 is a little below unity
    InputEvents on;
    on.add(paramEvent(5000, 1.0));
    h.process(300, &on);
    for (int i = 0; i < 255; ++i) ASSERT_NE(h.outLeft[i], 0.5f) << i;
    for (int i = 255; i < 300; ++i) {
        ASSERT_EQ(h.outLeft[i], 0.5f) << i;
        ASSERT_EQ(h.outRight[i], -0.25f) << i;
    }
    EXPECT_NEAR(h.outLeft[127], wetLeft + (0.5f - wetLeft) * 0.5f, 1e-6);
    InputEvents off;
    off.add(paramEvent(5000, 0.0));
    // Turning bypass off fades back the same way: sample 254 is still mixing and from 255 on the
    // output equals the settled wet value exactly.
    h.process(300, &off);
    EXPECT_NE(h.outLeft[254], wetLeft);
    for (int i = 255; i < 300; ++i) ASSERT_EQ(h.outLeft[i], wetLeft) << i;
}

// Bypass survives deactivate and reactivate at a new rate and block size, and the first block
// after reactivation is dry from sample 0 with no fade.
TEST_F(ProcessHost, ActivatingWhileBypassedStartsBypassed) {
    InputEvents on;
    on.add(paramEvent(5000, 1.0));
    h.process(16, &on);
    h.plugin()->deactivate(h.plugin());
    ASSERT_TRUE(h.activate(44100.0, 256));
    std::fill(h.inLeft.begin(), h.inLeft.end(), 0.5f);
    h.process(64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(h.outLeft[i], 0.5f) << i;
}

TEST_F(ProcessHost, MonoOutputAndAbsentInput) {
    float* outCh[1] = {h.outLeft.data()};
    // constant_mask starts with every bit set; the plugin must clear it to 0 for the output it
    // writes.
    clap_audio_buffer_t outBuf{outCh, nullptr, 1, 0, ~0ull};
    std::fill(h.inLeft.begin(), h.inLeft.end(), 0.5f);
    float* inCh[1] = {h.inLeft.data()};
    clap_audio_buffer_t inBuf{inCh, nullptr, 1, 0, 0};
    InputEvents events;
    events.add(paramEvent(9, 0.5)); // unity master volume
    clap_process_t p{};
    p.frames_count = 200;
    p.audio_inputs = &inBuf;
    p.audio_inputs_count = 1;
    p.audio_outputs = &outBuf;
    p.audio_outputs_count = 1;
    p.in_events = events.get();
    ASSERT_EQ(h.plugin()->process(h.plugin(), &p), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(outBuf.constant_mask, 0u);
    p.in_events = nullptr;
    // Four more blocks without events let the volume ramp reach unity, so output follows the 0.5
    // input.
    for (int i = 0; i < 4; ++i) h.plugin()->process(h.plugin(), &p); // let the volume ramp settle
    EXPECT_NEAR(h.outLeft[199], 0.5f, 1e-4);

    // No input port at all: silence in, silence out.
    p.audio_inputs = nullptr;
    p.audio_inputs_count = 0;
    // Prefilling with 0.7 shows the output is overwritten with zeros rather than left untouched.
    std::fill(h.outLeft.begin(), h.outLeft.end(), 0.7f);
    ASSERT_EQ(h.plugin()->process(h.plugin(), &p), CLAP_PROCESS_CONTINUE);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(h.outLeft[i], 0.0f) << i;
}

// Even with zero frames, the block's events are applied; a transport with tempo and a playing flag
// is passed alongside.
TEST_F(ProcessHost, ZeroFrameBlockStillReadsEvents) {
    InputEvents in;
    in.add(paramEvent(2, 0.75));
    clap_event_transport_t t{};
    t.header = {sizeof t, 0, 0, CLAP_EVENT_TRANSPORT, 0};
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    t.tempo = 133.0;
    EXPECT_EQ(h.process(0, &in, nullptr, &t), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(value(2), 0.75);
}

// A header claiming 24 bytes, smaller than a parameter value event, makes the event be skipped, so
// Dry / Wet stays at 1.0.
TEST_F(ProcessHost, TruncatedEventsAreIgnored) {
    InputEvents in;
    auto ev = paramEvent(2, 0.25);
    std::vector<uint8_t> bytes(24);
    std::memcpy(bytes.data(), &ev, bytes.size());
    reinterpret_cast<clap_event_header_t*>(bytes.data())->size =
        24; // claims to be shorter than a value event
    in.addRaw(bytes);
    h.process(16, &in);
    EXPECT_EQ(value(2), 1.0);
}

// Thousands of random events and calls from a fixed seed: no crash, values stay in range.
TEST_F(ProcessHost, SurvivesRandomEventsAndCalls) {
    // The fixed seed makes any failure reproduce with the same sequence.
    std::mt19937 rng(1234);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    char text[32];
    for (int round = 0; round < 400; ++round) {
        InputEvents in;
        const int count = pick(12);
        for (int i = 0; i < count; ++i) {
            // Six kinds of event: random ids up to 1199 with values -3 to 3 in spaces 0 to 2,
            // bypass values -1 to 2, note types 0 to 3 on keys -5 to 134, random MIDI bytes,
            // random junk of 16 to 79 bytes whose header size is set to its real length, and
            // in-range values for ids below 140.
            switch (pick(6)) {
            case 0:
                in.add(
                    paramEvent(static_cast<clap_id>(pick(1200)), uni(-3, 3), static_cast<uint16_t>(pick(3))));
                break;
            case 1:
                in.add(paramEvent(5000, uni(-1, 2)));
                break;
            case 2:
                in.add(noteEvent(static_cast<uint16_t>(pick(4)), static_cast<int16_t>(pick(140) - 5),
                                 uni(-1, 1)));
                break;
            case 3:
                in.add(midiEvent(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                 static_cast<uint8_t>(rng())));
                break;
            case 4: {
                std::vector<uint8_t> junk(static_cast<size_t>(16 + pick(64)));
                for (auto& b : junk) b = static_cast<uint8_t>(rng());
                auto* hdr = reinterpret_cast<clap_event_header_t*>(junk.data());
                hdr->size = static_cast<uint32_t>(junk.size());
                in.addRaw(junk);
                break;
            }
            default:
                in.add(paramEvent(static_cast<clap_id>(pick(140)), uni(0, 1)));
                break;
            }
        }
        for (size_t i = 0; i < 512; ++i) {
            h.inLeft[i] = static_cast<float>(uni(-1, 1));
            h.inRight[i] = static_cast<float>(uni(-1, 1));
        }
        OutputEvents out;
        // The frame count ranges from 0 to 512, never above the 512 the instance was activated
        // with.
        ASSERT_EQ(h.process(static_cast<uint32_t>(pick(513)), &in, &out), CLAP_PROCESS_CONTINUE);
        const clap_id id = static_cast<clap_id>(pick(1200));
        double v;
        params->get_value(h.plugin(), id, &v);
        // The text buffer size ranges from 0 to 31, within the 32-byte array, covering the
        // zero-size refusal and truncation.
        params->value_to_text(h.plugin(), id, uni(-2, 2), text, static_cast<uint32_t>(pick(32)));
        params->text_to_value(h.plugin(), id, "0.5", &v);
        // Occasionally the instance is reset, or the block's already-processed queues are flushed
        // again.
        if (pick(50) == 0) h.plugin()->reset(h.plugin());
        if (pick(100) == 0) params->flush(h.plugin(), in.get(), out.get());
    }
    // After all rounds, every table parameter except the bypass must lie within its declared range
    // and the last block's output must be finite.
    for (uint32_t i = 0; i < 137; ++i) {
        clap_param_info_t info;
        ASSERT_TRUE(params->get_info(h.plugin(), i, &info));
        const double v = value(info.id);
        EXPECT_GE(v, info.min_value) << info.name;
        EXPECT_LE(v, info.max_value) << info.name;
    }
    for (size_t i = 0; i < 512; ++i) ASSERT_TRUE(std::isfinite(h.outLeft[i]));
}
