// The instance's edit operations, the event ring and its drain, and start-up presets.
#include "core/plugin/plugin_calls.h"
#include "core/plugin/plugin_instance.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace trvl;
using namespace trvl::test;

namespace {

// Sets the variable, or removes it when value is null; on Windows an empty value goes to
// _putenv_s, which removes the variable rather than storing an empty string.
void setEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Pairs a PluginInstance with a TestHost whose flag decides whether host extensions are offered;
// with false, hostParams and hostState stay null. Start-up preset selection reads the environment,
// so it must be set before one of these is built.
struct Instance {
    explicit Instance(bool extensions = true) : host(extensions) {
        self = std::make_unique<PluginInstance>(&host.host);
        self->plugin.init(&self->plugin);
    }
    // Copies the queued HostEvents out in order; draining consumes them, so a second drain with
    // nothing new queued comes back empty.
    std::vector<HostEvent> drain() {
        std::vector<HostEvent> out;
        self->events.drain([&](const HostEvent& e) { out.push_back(e); });
        return out;
    }
    TestHost host;
    std::unique_ptr<PluginInstance> self;
};

} // namespace

// A gesture on a clamped parameter queues begin, value and end, with 1.7 stored and reported as
// 1.0; each of the three calls asks the host for a flush, yet only one dirty notice results.
TEST(EditOperations, QueueEventsAndTellTheHost) {
    Instance in;
    PluginInstance& p = *in.self;
    p.beginEdit(300);
    p.performEdit(300, 1.7); // Sequencer 2 Length: clamped
    p.endEdit(300);
    EXPECT_EQ(p.values.get(300), 1.0f);
    auto ev = in.drain();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, HostEventKind::GestureBegin);
    EXPECT_EQ(ev[1].kind, HostEventKind::ValueChange);
    EXPECT_EQ(ev[1].value, 1.0);
    EXPECT_EQ(ev[2].kind, HostEventKind::GestureEnd);
    EXPECT_EQ(in.host.flushRequests, 3);
    EXPECT_EQ(in.host.dirtyNotices, 1);

    // Below, none of these calls queues an event or reaches the host: id 250 stores 1.7 unclamped,
    // ids 1117 and -1 are out of range, beginEdit on 250 queues nothing, and endEdit on 5000 has
    // no matching gesture.
    p.performEdit(250, 1.7); // a sequencer step: stored as given, no event
    EXPECT_EQ(p.values.get(250), 1.7f);
    p.performEdit(1117, 0.5);
    p.performEdit(-1, 0.5);
    p.beginEdit(250);
    p.endEdit(5000);
    EXPECT_TRUE(in.drain().empty());
    EXPECT_EQ(in.host.flushRequests, 3);
    EXPECT_EQ(in.host.dirtyNotices, 1);
}

TEST(EditOperations, SetParameterIsAWholeGesture) {
    Instance in;
    PluginInstance& p = *in.self;
    // One call makes a full gesture: 9.0 is clamped to 1.4 and the value event carries that float
    // widened to double.
    p.setParameter(10, 9.0);
    EXPECT_EQ(p.values.get(10), 1.4f);
    auto ev = in.drain();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[1].paramId, 10u);
    EXPECT_EQ(ev[1].value, static_cast<double>(1.4f));
    EXPECT_EQ(in.host.flushRequests, 3);
    EXPECT_EQ(in.host.dirtyNotices, 1);

    // Ids 600 and 2000 each add a dirty notice but queue no event, which takes the count from 1 to
    // 3.
    p.setParameter(600, -3.0); // envelope data: unclamped, dirty, no event
    EXPECT_EQ(p.values.get(600), -3.0f);
    p.setParameter(2000, 1.0); // out of the array: only dirty
    EXPECT_TRUE(in.drain().empty());
    EXPECT_EQ(in.host.dirtyNotices, 3);

    // setInternalValue stores the value with no dirty notice and no flush request.
    p.setInternalValue(201, 0.9f);
    p.setInternalValue(1117, 0.9f);
    EXPECT_EQ(p.values.get(201), 0.9f);
    EXPECT_EQ(in.host.dirtyNotices, 3);
    EXPECT_EQ(in.host.flushRequests, 3);
}

TEST(EditOperations, PresetsNamesAndBypass) {
    Instance in;
    PluginInstance& p = *in.self;
    PresetRecord rec;
    rec.name = "Mine";
    rec.values[2] = 0.125f;
    // Set beforehand to show that applyPreset leaves factoryIndex alone. The whole value array is
    // replaced, so id 9 reads 0 rather than its start-up 0.495.
    p.factoryIndex = 7;
    p.applyPreset(rec);
    EXPECT_EQ(p.presetName, "Mine");
    EXPECT_EQ(p.values.get(2), 0.125f);
    EXPECT_EQ(p.values.get(9), 0.0f);
    EXPECT_EQ(p.factoryIndex, 7); // left to the caller
    EXPECT_EQ(in.host.rescans, 1);
    EXPECT_EQ(in.host.lastRescanFlags, static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
    EXPECT_EQ(in.host.dirtyNotices, 1);
    EXPECT_EQ(p.currentPreset().values, rec.values);

    p.setPresetName("Renamed");
    EXPECT_EQ(p.currentPreset().name, "Renamed");
    EXPECT_EQ(in.host.dirtyNotices, 2);
    p.notifyStateChanged();
    EXPECT_EQ(in.host.dirtyNotices, 3);

    // Bypass is reported as parameter 5000 through the same three-event gesture, and costs one
    // flush and one dirty notice.
    p.setBypass(true);
    EXPECT_EQ(p.bypass.load(), 1.0f);
    auto ev = in.drain();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[1].paramId, 5000u);
    EXPECT_EQ(ev[1].value, 1.0);
    EXPECT_EQ(in.host.flushRequests, 1);
    EXPECT_EQ(in.host.dirtyNotices, 4);
}

// With no extensions the calls still queue events: three from setParameter and three from
// setBypass make six, and applyPreset queues none. Its empty record then overwrites the 0.5 just
// set on id 2.
TEST(EditOperations, WorkWithoutHostExtensions) {
    Instance in(false);
    PluginInstance& p = *in.self;
    EXPECT_EQ(p.hostParams, nullptr);
    EXPECT_EQ(p.hostState, nullptr);
    p.setParameter(2, 0.5);
    p.applyPreset(PresetRecord{});
    p.setBypass(true);
    EXPECT_EQ(p.values.get(2), 0.0f);
    EXPECT_EQ(in.drain().size(), 6u);
}

// The ring holds 4096 entries, so the 4097th edit (i = 4096) is dropped from the ring while its
// value 0.96 is still stored; the last drained event is i = 4095, value 0.95.
TEST(EventRing, DropsEditsBeyondItsSizeButKeepsTheValues) {
    Instance in;
    PluginInstance& p = *in.self;
    for (int i = 0; i < 4097; ++i) p.performEdit(2, (i % 100) / 100.0);
    EXPECT_EQ(p.values.get(2), static_cast<float>((4096 % 100) / 100.0));
    EXPECT_FALSE(p.events.hasRoom());
    auto ev = in.drain();
    ASSERT_EQ(ev.size(), 4096u);
    EXPECT_EQ(ev.back().value, static_cast<double>(static_cast<float>(4095 % 100 / 100.0)));
    p.setBypass(true); // room again
    EXPECT_EQ(in.drain().size(), 3u);
}

// process emits queued edits as CLAP events before its own output: a 20-byte gesture struct and a
// 56-byte value struct with note_id -1 and a null cookie. The parameter-123 value comes after
// them.
TEST(EventRing, ProcessDrainsEditsFirstInExactClapLayout) {
    Instance in;
    PluginInstance& p = *in.self;
    ASSERT_TRUE(p.plugin.activate(&p.plugin, 48000.0, 1, 64));
    p.beginEdit(9);
    p.performEdit(9, 0.25);
    p.endEdit(9);

    std::vector<float> l(64), r(64);
    float* ch[2] = {l.data(), r.data()};
    clap_audio_buffer_t buf{ch, nullptr, 2, 0, 0};
    InputEvents events;
    events.add(noteEvent(CLAP_EVENT_NOTE_OFF, 60, 0.0));
    OutputEvents out;
    clap_process_t proc{};
    proc.frames_count = 64;
    proc.audio_inputs = &buf;
    proc.audio_inputs_count = 1;
    proc.audio_outputs = &buf;
    proc.audio_outputs_count = 1;
    proc.in_events = events.get();
    proc.out_events = out.get();
    ASSERT_EQ(p.plugin.process(&p.plugin, &proc), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(out.size(), 4u);
    const auto begin = out.as<clap_event_param_gesture_t>(0);
    EXPECT_EQ(begin.header.size, 20u);
    EXPECT_EQ(begin.header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(begin.header.space_id, 0u);
    EXPECT_EQ(begin.header.flags, 0u);
    EXPECT_EQ(begin.param_id, 9u);
    const auto value = out.as<clap_event_param_value_t>(1);
    EXPECT_EQ(value.header.size, 56u);
    EXPECT_EQ(value.header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(value.param_id, 9u);
    EXPECT_EQ(value.value, 0.25);
    EXPECT_EQ(value.note_id, -1);
    EXPECT_EQ(value.cookie, nullptr);
    EXPECT_EQ(out.header(2)->type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(out.as<clap_event_param_value_t>(3).param_id, 123u); // the key, after the edits

    // A failing block still drains the ring, losing nothing of the order.
    p.performEdit(9, 0.5);
    // With no audio outputs, process fails but still moves the one pending edit into out2.
    proc.audio_outputs_count = 0;
    OutputEvents out2;
    proc.out_events = out2.get();
    EXPECT_EQ(p.plugin.process(&p.plugin, &proc), CLAP_PROCESS_ERROR);
    EXPECT_EQ(out2.size(), 1u);
    // Without an output queue the entries are consumed and lost.
    p.performEdit(9, 0.75);
    // A null output queue empties the ring without delivering anything.
    drainHostEvents(p, nullptr);
    EXPECT_TRUE(in.drain().empty());
}

// Unset, empty, out-of-range (269) and negative values fall back to the empty preset at -1.
// Leading spaces and trailing letters still select row 12. Non-numeric text selects index 0, whose
// name is expected to be "Empty Preset". No case causes a rescan or a dirty notice.
TEST(StartUp, LoadsTheFactoryRowNamedByTheEnvironment) {
    struct Case {
        const char* env;
        const char* name;
        int index;
    } cases[] = {
        {nullptr, "Empty Preset", -1},   {"", "Empty Preset", -1},   {"250", "SNH Tops exciter", 250},
        {"269", "Empty Preset", -1},     {"-5", "Empty Preset", -1}, {"abc", "Empty Preset", 0},
        {"  12xyz", "AMP GateFX 2", 12},
    };
    for (const Case& c : cases) {
        setEnv("TRVL_EDITOR_PRESET", c.env);
        Instance in;
        EXPECT_EQ(in.self->presetName, c.name) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(in.self->factoryIndex, c.index) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(in.host.rescans + in.host.dirtyNotices, 0);
    }
    // Removed afterwards so that later tests start from the empty preset.
    setEnv("TRVL_EDITOR_PRESET", nullptr);
}

TEST(StartUp, ANewInstanceHoldsTheEmptyPreset) {
    Instance in;
    const PluginInstance& p = *in.self;
    EXPECT_EQ(p.presetName, "Empty Preset");
    EXPECT_EQ(p.factoryIndex, -1);
    EXPECT_EQ(p.values.get(2), 1.0f);
    EXPECT_EQ(p.values.get(9), 0.495f);
    EXPECT_EQ(p.values.get(399), 0.715f);
    EXPECT_EQ(p.values.get(600), 0.0156f);
    // Only the preset's listed values are non-zero, which gives 146 non-zero entries across
    // kParamCount.
    EXPECT_EQ(p.values.get(18), 0.0f); // not listed: zero, whatever its default
    int nonZero = 0;
    for (int i = 0; i < kParamCount; ++i) nonZero += p.values.get(i) != 0.0f;
    EXPECT_EQ(nonZero, 146);
}
