// The entry, the factory and the descriptor, loaded through clap_entry.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace trvl::test;

// Goes through the entry the module exports and checks that factory ids are matched as whole,
// case-sensitive strings: only the plugin factory and two VST3-info ids get an answer.
TEST(Entry, AnswersFactoryIdsExactly) {
    const clap_plugin_entry_t* e = builtModule().entry();
    EXPECT_EQ(e->clap_version.major, 1u);
    EXPECT_EQ(e->clap_version.minor, 2u);
    EXPECT_EQ(e->clap_version.revision, 10u);
    // init returns true for whatever path it is given here, and deinit follows at once, so every
    // get_factory lookup below runs after deinit and the test expects factories to be answered
    // regardless of init state.
    EXPECT_TRUE(e->init("ignored"));
    e->deinit();
    EXPECT_NE(e->get_factory("clap.plugin-factory"), nullptr);
    const void* v0 = e->get_factory("clap.plugin-factory-info-as-vst3/0");
    const void* v1 = e->get_factory("clap.plugin-factory-info-as-vst3/1");
    ASSERT_NE(v0, nullptr);
    // The "/0" and "/1" suffixes return the same object, while "/2" below returns null, so only
    // those two suffixes are accepted.
    EXPECT_EQ(v0, v1);
    // Near misses all give null: an unknown suffix, a trailing slash, upper case, the bare id
    // without a suffix, a different factory kind and the empty string; each id is streamed into
    // the failure message.
    for (const char* id :
         {"clap.plugin-factory-info-as-vst3/2", "clap.plugin-factory/", "CLAP.PLUGIN-FACTORY",
          "clap.plugin-factory-info-as-vst3", "clap.preset-discovery-factory/2", ""})
        EXPECT_EQ(e->get_factory(id), nullptr) << id;
    // A null id must give null rather than be dereferenced.
    EXPECT_EQ(e->get_factory(nullptr), nullptr);

    // The cast holds because v0 was returned for a VST3-info id.
    const auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(v0);
    EXPECT_STREQ(vst3->vendor, "Velmora");
    EXPECT_STREQ(vst3->email_contact, "");
    // A null get_vst3_info callback is expected, so this factory offers no per-plugin VST3 data.
    EXPECT_EQ(vst3->get_vst3_info, nullptr);
    const clap_plugin_factory_t* f = builtModule().factory();
    // Compared by content: the factory's vendor_url must be the same text as the descriptor's url.
    EXPECT_STREQ(vst3->vendor_url, f->get_plugin_descriptor(f, 0)->url);
}

// Exactly one plugin is described; index 1 is already past the end and gives null.
TEST(Factory, DescribesOnePlugin) {
    const clap_plugin_factory_t* f = builtModule().factory();
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 10u);
    EXPECT_STREQ(d->id, "com.velmora.tarvello5");
    EXPECT_STREQ(d->name, "Tarvello5");
    EXPECT_STREQ(d->vendor, "Velmora");
    EXPECT_STREQ(d->url, "https://velmora.audio");
    // manual_url and support_url must be non-null empty strings; the ASSERTs stop the test before
    // EXPECT_STREQ would read a null pointer.
    ASSERT_NE(d->manual_url, nullptr);
    ASSERT_NE(d->support_url, nullptr);
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, "");
    EXPECT_STREQ(d->version, "5.3.0");
    EXPECT_STREQ(
        d->description,
        "Six effect slots modulated by step sequencers, envelopes and LFOs locked to the song position.");
    // features is a null-terminated array with exactly three entries.
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "audio-effect");
    EXPECT_STREQ(d->features[1], "multi-effects");
    EXPECT_STREQ(d->features[2], "stereo");
    EXPECT_EQ(d->features[3], nullptr);
}

// create_plugin refuses a null id, a prefix of the real id, the real id with an extra character, a
// null host and a host reporting CLAP major version 0.
TEST(Factory, CreatesOnlyForCompatibleHostsAndItsOwnId) {
    const clap_plugin_factory_t* f = builtModule().factory();
    const char* id = f->get_plugin_descriptor(f, 0)->id;
    TestHost host;
    EXPECT_EQ(f->create_plugin(f, &host.host, nullptr), nullptr);
    EXPECT_EQ(f->create_plugin(f, &host.host, "com.velmora.tarvello"), nullptr);
    EXPECT_EQ(f->create_plugin(f, &host.host, (std::string(id) + "x").c_str()), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, id), nullptr);
    TestHost old;
    // Only the major version differs from the default TestHost, so this refusal comes from the
    // version check alone.
    old.host.clap_version.major = 0;
    EXPECT_EQ(f->create_plugin(f, &old.host, id), nullptr);

    // Any number of instances, sharing nothing.
    const clap_plugin_t* a = f->create_plugin(f, &host.host, id);
    const clap_plugin_t* b = f->create_plugin(f, &host.host, id);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two creations give two distinct instances, and creating them leaves the plugin count at 1.
    EXPECT_NE(a, b);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    // Pointer equality: each instance's desc is the factory's own descriptor object, not a copy.
    EXPECT_EQ(a->desc, f->get_plugin_descriptor(f, 0));
    // Both instances initialise independently before each is destroyed.
    EXPECT_TRUE(a->init(a));
    EXPECT_TRUE(b->init(b));
    a->destroy(a);
    b->destroy(b);
}

TEST(Extensions, OffersTheDocumentedSet) {
    TestHost host;
    PluginHarness h(host);
    const clap_plugin_t* p = h.plugin();
    for (const char* id : {"clap.audio-ports", "clap.note-ports", "clap.params", "clap.state", "clap.latency",
                           "clap.tail", "clap.gui"})
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    for (const char* id :
         {"clap.audio-ports-config", "clap.params.draft", "clap.gui.draft", "", "clap.voice-info"})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);

    const auto* latency = h.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    const auto* tail = h.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    EXPECT_EQ(latency->get(p), 0u);
    EXPECT_EQ(tail->get(p), 4294967295u);
}

TEST(Extensions, PortsAreStereoMainAndOneNoteInput) {
    TestHost host;
    PluginHarness h(host);
    const clap_plugin_t* p = h.plugin();
    const auto* audio = h.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    for (bool input : {true, false}) {
        EXPECT_EQ(audio->count(p, input), 1u);
        clap_audio_port_info_t info;
        ASSERT_TRUE(audio->get(p, 0, input, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.name, input ? "Main In" : "Main Out");
        EXPECT_EQ(info.flags, static_cast<uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_FALSE(audio->get(p, 1, input, &info));
        EXPECT_FALSE(audio->get(p, 0, input, nullptr));
    }
    const auto* notes = h.ext<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    EXPECT_EQ(notes->count(p, true), 1u);
    EXPECT_EQ(notes->count(p, false), 0u);
    clap_note_port_info_t info;
    ASSERT_TRUE(notes->get(p, 0, true, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(info.supported_dialects,
              static_cast<uint32_t>(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(info.preferred_dialect, static_cast<uint32_t>(CLAP_NOTE_DIALECT_CLAP));
    EXPECT_STREQ(info.name, "FX switches");
    EXPECT_FALSE(notes->get(p, 0, false, &info));
    EXPECT_FALSE(notes->get(p, 1, true, &info));
}
