// State and programs: the CLAP state chunk unchanged in both directions, the factory presets as
// the program list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "modules/vst3/component.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/support/test_support.h"
#include "tests/vst3/vst3_harness.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace trvl::test;

namespace {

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

// The write callback appends all n bytes it is given and reports n written, so the whole state
// ends up in bytes.
std::vector<uint8_t> clapSave(PluginHarness& clap) {
    auto* state = clap.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    std::vector<uint8_t> bytes;
    clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t {
                           auto* v = static_cast<std::vector<uint8_t>*>(s->ctx);
                           v->insert(v->end(), static_cast<const uint8_t*>(b),
                                     static_cast<const uint8_t*>(b) + n);
                           return static_cast<int64_t>(n);
                       }};
    EXPECT_TRUE(state->save(clap.plugin(), &out));
    return bytes;
}

// The read callback returns at most the bytes still unread and advances at; once everything is
// read it returns 0, which ends the stream.
bool clapLoad(PluginHarness& clap, const std::vector<uint8_t>& bytes) {
    struct Reader {
        const std::vector<uint8_t>* bytes;
        size_t at;
    } reader{&bytes, 0};
    clap_istream_t in{&reader, [](const clap_istream_t* s, void* b, uint64_t n) -> int64_t {
                          auto* r = static_cast<Reader*>(s->ctx);
                          // at never passes size, so the subtraction cannot wrap and memcpy stays
                          // inside the vector.
                          const size_t k = std::min<size_t>(static_cast<size_t>(n), r->bytes->size() - r->at);
                          std::memcpy(b, r->bytes->data() + r->at, k);
                          r->at += k;
                          return static_cast<int64_t>(k);
                      }};
    return clap.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(clap.plugin(), &in);
}

std::vector<uint8_t> vst3Save(Vst3Instance& v) {
    MemoryStream stream;
    EXPECT_EQ(v.component->getState(&stream), kResultOk);
    const auto* data = reinterpret_cast<const uint8_t*>(stream.getData());
    return std::vector<uint8_t>(data, data + stream.getSize());
}

tresult vst3Load(Vst3Instance& v, const std::vector<uint8_t>& bytes) {
    MemoryStream stream;
    int32 written = 0;
    // Writing leaves the position at the end, so without the seek back to 0 setState would read
    // nothing.
    stream.write(const_cast<uint8_t*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    return v.component->setState(&stream);
}

// Every parameter shows the value the CLAP instance has (stepped ones as their step's text).
void expectSameValues(Vst3Instance& v, PluginHarness& clap) {
    auto* params = clap.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    for (uint32_t i = 0; i < params->count(clap.plugin()); ++i) {
        clap_param_info_t info{};
        params->get_info(clap.plugin(), i, &info);
        double plain = 0;
        params->get_value(clap.plugin(), info.id, &plain);
        // Stepped parameters skip the numeric check and are compared only through their text
        // below.
        if (!(info.flags & CLAP_PARAM_IS_STEPPED)) {
            EXPECT_NEAR(v.controller->normalizedParamToPlain(info.id, normalized(v, info.id)), plain, 1e-6)
                << info.name;
        }
        String128 shown{};
        v.controller->getParamStringByValue(info.id, normalized(v, info.id), shown);
        char expected[256] = {};
        // The CLAP instance formats its plain value, and the controller's text for the normalized
        // value must be the same string.
        params->value_to_text(clap.plugin(), info.id, plain, expected, sizeof expected);
        EXPECT_EQ(toUtf8(shown), expected) << info.name;
    }
}

} // namespace

TEST(Vst3State, ClapStateLoadsInTheVst3ModuleAndBackUnchanged) {
    // The CLAP instance starts on row 37; the variable is cleared right after so later instances
    // start normally.
    setEnv("TRVL_EDITOR_PRESET", "37");
    TestHost host;
    PluginHarness clap(host);
    setEnv("TRVL_EDITOR_PRESET", nullptr);
    const std::vector<uint8_t> fromClap = clapSave(clap);
    // More than 16 bytes, so the chunk is not empty or a bare header.
    ASSERT_GT(fromClap.size(), 16u);

    Vst3Instance v(true);
    ASSERT_EQ(vst3Load(v, fromClap), kResultOk);
    expectSameValues(v, clap);
    // The host hears of the new values on its next UI tick, not from inside its own call.
    EXPECT_TRUE(v.handler.restarts.empty());
    v.tick();
    ASSERT_FALSE(v.handler.restarts.empty());
    EXPECT_TRUE(v.handler.restarts.back() & kParamValuesChanged);
    const std::vector<uint8_t> fromVst3 = vst3Save(v);
    // Saving again must give back exactly the CLAP bytes.
    EXPECT_EQ(fromVst3, fromClap);

    TestHost host2;
    PluginHarness back(host2);
    // A fresh CLAP instance loads the VST3 chunk and must save the same bytes, which closes the
    // round trip.
    ASSERT_TRUE(clapLoad(back, fromVst3));
    EXPECT_EQ(clapSave(back), fromClap);
}

TEST(Vst3State, MalformedStateIsRefusedAndChangesNothing) {
    Vst3Instance v(true);
    const std::vector<uint8_t> before = vst3Save(v);
    std::vector<uint8_t> bad = before;
    // Half a valid chunk, three stray bytes and null streams must all be refused.
    bad.resize(bad.size() / 2);
    EXPECT_NE(vst3Load(v, bad), kResultOk);
    EXPECT_NE(vst3Load(v, {'x', 'y', 'z'}), kResultOk);
    EXPECT_NE(v.component->setState(nullptr), kResultOk);
    EXPECT_NE(v.component->getState(nullptr), kResultOk);
    // After the refusals, the saved state is byte for byte what it was before.
    EXPECT_EQ(vst3Save(v), before);
    // Processor and controller are one object: the controller's state is the same chunk.
    MemoryStream stream;
    EXPECT_EQ(v.controller->getState(&stream), kResultOk);
    const auto* data = reinterpret_cast<const uint8_t*>(stream.getData());
    EXPECT_EQ(std::vector<uint8_t>(data, data + stream.getSize()), before);
    EXPECT_EQ(v.controller->setComponentState(&stream), kResultOk);
}

TEST(Vst3State, FactoryPresetsAreTheProgramList) {
    Vst3Instance v(true);
    ASSERT_EQ(v.units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(v.units->getProgramListInfo(0, list), kResultOk);
    // 269 programs, rows 0 to 268.
    EXPECT_EQ(list.programCount, 269);
    UnitInfo root{};
    ASSERT_EQ(v.units->getUnitInfo(0, root), kResultOk);
    EXPECT_EQ(root.programListId, list.id);

    TestHost host;
    PluginHarness clap(host);
    auto* presets = clap.ext<trvl_plugin_factory_presets_t>(TRVL_EXT_FACTORY_PRESETS);
    ASSERT_NE(presets, nullptr);
    // The first row, the last row and two in between are compared by name with the CLAP factory
    // presets.
    for (int32 row : {0, 2, 150, 268}) {
        String128 name{};
        ASSERT_EQ(v.units->getProgramName(list.id, row, name), kResultOk);
        char expected[256];
        ASSERT_TRUE(presets->get_name(clap.plugin(), static_cast<uint32_t>(row), expected, sizeof expected));
        EXPECT_EQ(toUtf8(name), expected);
    }
    String128 name{};
    // Row 269 is one past the last row, and list.id + 1 names no list, so both lookups must fail.
    EXPECT_NE(v.units->getProgramName(list.id, 269, name), kResultOk);
    EXPECT_NE(v.units->getProgramName(list.id + 1, 0, name), kResultOk);

    // Selecting a program applies its row, as the start-up preset variable would.
    v.handler.restarts.clear();
    // 150/268 selects row 150.
    ASSERT_EQ(v.controller->setParamNormalized(trvl::vst3::kProgramParamId, 150.0 / 268.0), kResultOk);
    EXPECT_NEAR(normalized(v, trvl::vst3::kProgramParamId), 150.0 / 268.0, 1e-9);
    // No restart is requested inside the call; it comes on the next tick.
    EXPECT_TRUE(v.handler.restarts.empty());
    v.tick();
    ASSERT_FALSE(v.handler.restarts.empty());
    EXPECT_TRUE(v.handler.restarts.back() & kParamValuesChanged);
    // A CLAP instance started on row 150 supplies the expected values.
    setEnv("TRVL_EDITOR_PRESET", "150");
    TestHost host150;
    PluginHarness clap150(host150);
    setEnv("TRVL_EDITOR_PRESET", nullptr);
    expectSameValues(v, clap150);
}

// A value the host sets on the controller while audio runs shows at once, before the block that
// carries it to the core.
TEST(Vst3State, ControllerShowsHostValuesWhileAudioRuns) {
    Vst3Instance v(true);
    ASSERT_EQ(v.controller->setParamNormalized(2, 0.25), kResultOk);
    EXPECT_NEAR(normalized(v, 2), 0.25, 1e-9);
    int32 index = 0, point = 0;
    v.inChanges.addParameterData(2, index)->addPoint(0, 0.25, point);
    ASSERT_EQ(v.process(32), kResultOk);
    EXPECT_NEAR(normalized(v, 2), 0.25, 1e-6);
    // An id that belongs to no parameter is refused.
    EXPECT_NE(v.controller->setParamNormalized(4242, 0.5), kResultOk);
}
