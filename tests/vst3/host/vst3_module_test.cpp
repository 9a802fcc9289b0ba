// The VST3 module seen by a host: factory, class, parameters and texts, against the CLAP
// interface of the same core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/plugin/clap_abi.h"
#include "modules/vst3/class_id.h"
#include "tests/support/test_support.h"
#include "tests/vst3/vst3_harness.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace trvl::test;

namespace {

// Shorthand so the UTF-16 titles and texts the VST3 side returns can be compared with the CLAP
// side's char strings in plain EXPECT_EQ calls.
std::string utf8(const char16* s) { return toUtf8(s); }

// Widens each byte to one char16_t without any decoding, so it only fits ASCII input such as the
// number strings typed below; "0.25" becomes four code units, and the u16string keeps its own
// terminator for the callee.
std::u16string u16(const char* s) {
    std::u16string out;
    for (; *s; ++s) out += static_cast<char16_t>(static_cast<unsigned char>(*s));
    return out;
}

} // namespace

// The factory must list exactly one class, and its extended info is read through IPluginFactory2,
// which has to be queried separately from the base factory.
TEST(Vst3Module, FactoryDescribesOneAudioEffectWithTheDocumentedClassId) {
    IPluginFactory* factory = vst3Module().factory();
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Velmora");
    EXPECT_STREQ(info.url, "https://velmora.audio");
    EXPECT_STREQ(info.email, "");
    ASSERT_EQ(factory->countClasses(), 1);

    IPluginFactory2* f2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&f2)), kResultOk);
    PClassInfo2 c{};
    ASSERT_EQ(f2->getClassInfo2(0, &c), kResultOk);
    // queryInterface handed out a counted reference, so it is released once the class info has
    // been copied out.
    f2->release();
    // 32 hex digits plus the terminator that toString writes.
    char text[33];
    FUID::fromTUID(c.cid).toString(text);
    EXPECT_STREQ(text, "93A6ED4C9FDC55CF84202DFDD2FFB64D"); // stored in every host project
    EXPECT_STREQ(c.category, kVstAudioEffectClass);
    EXPECT_STREQ(c.name, "Tarvello5");
    // rfind with position 0 only matches at the start, so this checks that the sub-category list
    // begins with "Fx" whatever follows.
    EXPECT_EQ(std::string(c.subCategories).rfind("Fx", 0), 0u);
    EXPECT_STREQ(c.vendor, "Velmora");
    EXPECT_STREQ(c.version, "5.3.0");

    // Index 1 is one past the only class, so the lookup must fail.
    PClassInfo bad{};
    EXPECT_NE(factory->getClassInfo(1, &bad), kResultOk);
    void* obj = nullptr;
    // An id that matches no class must be refused, and the out pointer must stay null so a host
    // cannot use a half-made object.
    TUID other = {1, 2, 3};
    EXPECT_NE(factory->createInstance(other, IComponent::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
}

TEST(Vst3Module, ExportsTheCoreEntryBesideTheVst3Ones) {
    // The same loaded module must also expose the CLAP entry, and that entry must yield a plugin
    // factory.
    auto* entry = static_cast<const clap_plugin_entry_t*>(vst3Module().symbol("clap_entry"));
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
    EXPECT_NE(vst3Module().symbol("GetPluginFactory"), nullptr);
}

// Every CLAP parameter appears with its id, name, range and flags; stepped ones with their grid.
TEST(Vst3Module, ParametersMirrorTheClapTable) {
    Vst3Instance v(false);
    TestHost host;
    PluginHarness clap(host);
    auto* params = clap.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    const uint32_t count = params->count(clap.plugin());
    // The CLAP side has 138 parameters; the VST3 controller lists one more, at index 138, which is
    // checked after the loop.
    ASSERT_EQ(count, 138u);
    ASSERT_EQ(v.controller->getParameterCount(), 139); // and the factory preset selector

    int bypassCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t c{};
        ASSERT_TRUE(params->get_info(clap.plugin(), i, &c));
        ParameterInfo p{};
        ASSERT_EQ(v.controller->getParameterInfo(static_cast<int32>(i), p), kResultOk);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.id, c.id);
        EXPECT_EQ(utf8(p.title), c.name);
        EXPECT_TRUE(p.flags & ParameterInfo::kCanAutomate);
        const bool bypass = (p.flags & ParameterInfo::kIsBypass) != 0;
        bypassCount += bypass;
        // Only id 5000 may carry the bypass flag, and bypassCount then confirms exactly one
        // parameter does.
        EXPECT_EQ(bypass, c.id == 5000u);
        EXPECT_EQ(p.stepCount > 0, (c.flags & CLAP_PARAM_IS_STEPPED) != 0);
        const double span = c.max_value - c.min_value;
        // The default maps linearly onto the CLAP range; for example, a range of 0 to 2 with a
        // default of 0.5 gives 0.25.
        EXPECT_NEAR(p.defaultNormalizedValue, (c.default_value - c.min_value) / span, 1e-6);
        // Normalisation both ways lands on the CLAP range.
        EXPECT_DOUBLE_EQ(v.controller->normalizedParamToPlain(p.id, 0.0), c.min_value);
        EXPECT_DOUBLE_EQ(v.controller->normalizedParamToPlain(p.id, 1.0), c.max_value);
        EXPECT_DOUBLE_EQ(v.controller->plainParamToNormalized(p.id, c.max_value), 1.0);
        // The starting values agree; a stepped one on the step the core hears (presets may
        // store values between the grid points), so its text is the same.
        double plain = 0;
        ASSERT_TRUE(params->get_value(clap.plugin(), c.id, &plain));
        // Stepped parameters are skipped here because their normalized value sits on the grid
        // while the stored plain value may lie between grid points; only their text is compared
        // below.
        if (p.stepCount == 0) {
            EXPECT_NEAR(normalized(v, c.id), (plain - c.min_value) / span, 1e-6);
        }
        String128 shown{};
        // The controller's text for its current value must match the core's text for the plain
        // value the core holds.
        ASSERT_EQ(v.controller->getParamStringByValue(p.id, normalized(v, c.id), shown), kResultOk);
        char expected[256];
        ASSERT_TRUE(params->value_to_text(clap.plugin(), c.id, plain, expected, sizeof expected));
        EXPECT_EQ(utf8(shown), expected);
    }
    EXPECT_EQ(bypassCount, 1);
    ParameterInfo program{};
    ASSERT_EQ(v.controller->getParameterInfo(138, program), kResultOk);
    EXPECT_TRUE(program.flags & ParameterInfo::kIsProgramChange);
    // The extra parameter is the program selector, with 268 steps.
    EXPECT_EQ(program.stepCount, 268);
    ParameterInfo none{};
    // Index 139 is past the end and -1 is negative, so both lookups must fail.
    EXPECT_NE(v.controller->getParameterInfo(139, none), kResultOk);
    EXPECT_NE(v.controller->getParameterInfo(-1, none), kResultOk);
}

TEST(Vst3Module, SteppedParametersHaveOneStepPerChoice) {
    Vst3Instance v(false);
    const struct {
        ParamID id;
        int32 steps;
    } rows[] = {{10, 7},   {12, 7},   {13, 1},   {3, 30}, {123, 1}, {20, 8}, {199, 9},
                {200, 60}, {1114, 9}, {5000, 1}, {2, 0},  {18, 0},  {108, 0}};
    // Each id is found by a linear scan because its list index is not known; a stepCount of 0
    // marks a continuous parameter.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        bool found = false;
        for (int32 i = 0; i < v.controller->getParameterCount(); ++i) {
            ParameterInfo p{};
            v.controller->getParameterInfo(i, p);
            if (p.id != row.id) continue;
            found = true;
            EXPECT_EQ(p.stepCount, row.steps);
        }
        // found stays false if no parameter has the id, which fails the row.
        EXPECT_TRUE(found);
    }
    // Routing 3 of 7 is the plain value 0.6 and reads back as step 3.
    EXPECT_NEAR(v.controller->normalizedParamToPlain(10, 3.0 / 7.0), 0.6, 1e-6);
    // The inverse mapping must return exactly to step 3, so the two directions agree.
    EXPECT_NEAR(v.controller->plainParamToNormalized(10, 0.6), 3.0 / 7.0, 1e-9);
}

// Each row pairs the normalized value the VST3 side is given with the plain value the core is
// asked about; for id 10, step k is plain 0.2k, so 5/7 is 1.0, and the plain and normalized scales
// for id 3 differ (9/32 against 9/30).
TEST(Vst3Module, TextsBothWaysComeFromTheCore) {
    Vst3Instance v(false);
    TestHost host;
    PluginHarness clap(host);
    auto* params = clap.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    const struct {
        ParamID id;
        double normalized;
        double plain;
    } rows[] = {{2, 0.25, 0.25},      {9, 0.75, 0.75},
                {10, 5.0 / 7.0, 1.0}, {3, 9.0 / 30.0, 9.0 / 32.0},
                {5000, 1.0, 1.0},     {199, 3.0 / 9.0, 3.0 / 9.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        String128 text{};
        ASSERT_EQ(v.controller->getParamStringByValue(row.id, row.normalized, text), kResultOk);
        char expected[256];
        ASSERT_TRUE(params->value_to_text(clap.plugin(), row.id, row.plain, expected, sizeof expected));
        EXPECT_EQ(utf8(text), expected);
    }
    // The core reads typed numbers as the plain value.
    ParamValue n = -1;
    std::u16string typed = u16("0.25");
    // The char16_t buffer is passed as TChar, which the VST3 string APIs take as UTF-16 code
    // units.
    ASSERT_EQ(v.controller->getParamValueByString(2, reinterpret_cast<TChar*>(typed.data()), n), kResultOk);
    EXPECT_NEAR(n, 0.25, 1e-9);
    typed = u16("0.7");
    ASSERT_EQ(v.controller->getParamValueByString(10, reinterpret_cast<TChar*>(typed.data()), n), kResultOk);
    EXPECT_NEAR(n, 4.0 / 7.0, 1e-9); // 0.7 is routing 4 of 7, as the core reads it
    typed = u16("abc");
    // Text that is not a number must be rejected rather than read as zero.
    EXPECT_NE(v.controller->getParamValueByString(2, reinterpret_cast<TChar*>(typed.data()), n), kResultOk);
    String128 text{};
    // An unknown id must fail, and so must a null output buffer.
    EXPECT_NE(v.controller->getParamStringByValue(4242, 0.5, text), kResultOk);
    EXPECT_NE(v.controller->getParamStringByValue(2, 0.5, nullptr), kResultOk);
}

// Only 32-bit processing is offered, so a 64-bit setup is refused; the latency stays 0 and the
// tail is reported as infinite.
TEST(Vst3Module, RefusesDoublePrecisionCleanly) {
    Vst3Instance v(false);
    EXPECT_EQ(v.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(v.processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
    EXPECT_NE(v.processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(v.processor->getLatencySamples(), 0u);
    // A refused setup must not stop the instance from starting afterwards.
    EXPECT_TRUE(v.start());
    EXPECT_EQ(v.processor->getTailSamples(), kInfiniteTail);
}

// One audio input, one audio output and one event input, with no event output.
TEST(Vst3Module, BusesAreStereoOrMonoWithTheNoteInput) {
    Vst3Instance v(false);
    EXPECT_EQ(v.component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(v.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(v.component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(v.component->getBusCount(kEvent, kOutput), 0);
    BusInfo bus{};
    ASSERT_EQ(v.component->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    EXPECT_EQ(utf8(bus.name), "FX switches");
    ASSERT_EQ(v.component->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
    EXPECT_EQ(utf8(bus.name), "Main In");
    EXPECT_EQ(bus.channelCount, 2);
    // There is only one audio input, so bus index 1 must fail.
    EXPECT_NE(v.component->getBusInfo(kAudio, kInput, 1, bus), kResultOk);

    SpeakerArrangement in = SpeakerArr::k51, out = SpeakerArr::kStereo;
    // A 5.1 input is refused with kResultFalse, while a mono-to-mono layout is accepted and reads
    // back as mono.
    EXPECT_EQ(v.processor->setBusArrangements(&in, 1, &out, 1), kResultFalse);
    in = out = SpeakerArr::kMono;
    EXPECT_EQ(v.processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
    SpeakerArrangement got = 0;
    v.processor->getBusArrangement(kOutput, 0, got);
    EXPECT_EQ(got, SpeakerArr::kMono);
}

// Without the core's gui extension there is no view to create; with it, the view answers for
// the platform's window type only.
TEST(Vst3Module, CreatesAViewOnlyWhenTheCoreHasAnEditor) {
    Vst3Instance v(false);
    TestHost host;
    PluginHarness clap(host);
    const bool coreHasGui = clap.ext<clap_plugin_gui_t>(CLAP_EXT_GUI) != nullptr;
    // An unknown or null view type gives no view, whether or not the core has a GUI.
    EXPECT_EQ(v.controller->createView("not-an-editor"), nullptr);
    EXPECT_EQ(v.controller->createView(nullptr), nullptr);
    IPlugView* view = v.controller->createView(ViewType::kEditor);
    // Without the core's GUI extension, even the editor type yields null, and the rest of the test
    // does not apply.
    if (!coreHasGui) {
        EXPECT_EQ(view, nullptr);
        return;
    }
    ASSERT_NE(view, nullptr);
#ifdef _WIN32
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_NE(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
#else
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_NE(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
#endif
    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    // The view reports a fixed default size of 1280 by 800.
    EXPECT_EQ(size.getWidth(), 1280);
    EXPECT_EQ(size.getHeight(), 800);
    // Attaching with a null parent must fail, not crash.
    EXPECT_NE(view->attached(nullptr, kPlatformTypeHWND), kResultOk);
    // createView returned a counted view, so it is released here.
    view->release();
}
