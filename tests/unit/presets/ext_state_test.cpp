/*
 * Tests the plug-in's state extension through fake host streams. Save writes a state chunk to an
 * output stream that may take it in pieces or fail; load reads a chunk or a preset file image from
 * an input stream and installs values, name, bypass, factory index and editor text. FakeHost
 * counts rescan and mark_dirty calls. OutStream and InStream reach their counters through ctx so a
 * test can limit, fail, overclaim or throw on any call. Snapshot captures everything a load may
 * change, so a failed load can be compared with the state before it. SetUp gives each test a fresh
 * instance wired to the fake host's params and state interfaces.
 */
#include "core/plugin/ext_state.h"

#include "core/plugin/plugin_instance.h"
#include "core/presets/fxp.h"
#include "core/presets/state_chunk.h"
#include "tests/unit/presets/byte_image.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>

namespace trvl {
namespace {

using test::testValue;

struct FakeHost {
    clap_host_t host{};
    clap_host_params_t params{};
    clap_host_state_t state{};
    int rescans = 0;
    uint32_t rescanFlags = 0;
    int dirty = 0;

    FakeHost() {
        host.clap_version = CLAP_VERSION_INIT;
        // host_data holds this object so the capture-free callbacks, which must convert to plain
        // function pointers, can reach the counters. A copied FakeHost would still point at the
        // original.
        host.host_data = this;
        host.name = "state test host";
        // Keeps only the flags of the latest rescan, while rescans counts every call.
        params.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
            auto* self = static_cast<FakeHost*>(h->host_data);
            ++self->rescans;
            self->rescanFlags = flags;
        };
        state.mark_dirty = [](const clap_host_t* h) { ++static_cast<FakeHost*>(h->host_data)->dirty; };
    }
};

// Accepts at most maxPerCall bytes per write; answers `failWith` on call number failAt.
struct OutStream {
    clap_ostream_t stream{};
    std::vector<uint8_t> bytes;
    // UINT64_MAX sets no limit, so a single write takes the whole buffer.
    uint64_t maxPerCall = UINT64_MAX;
    // calls starts at 0 and only grows, so -1 never matches and no call fails by default.
    int failAt = -1;
    int64_t failWith = 0;
    // Added to every reported count, so a positive value claims more bytes than the stream stored.
    int64_t extraClaim = 0;
    int calls = 0;

    OutStream() {
        stream.ctx = this;
        stream.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<OutStream*>(s->ctx);
            // The failing call stores nothing but still counts, so calls after it succeed again.
            if (self->calls++ == self->failAt) return self->failWith;
            const uint64_t n = std::min(size, self->maxPerCall);
            const auto* p = static_cast<const uint8_t*>(buffer);
            self->bytes.insert(self->bytes.end(), p, p + n);
            return static_cast<int64_t>(n) + self->extraClaim;
        };
    }
};

// Serves `bytes` at most maxPerCall per read; answers `failWith` on call number failAt.
struct InStream {
    clap_istream_t stream{};
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    // Caps how many bytes one read serves, whatever size the caller asks for.
    uint64_t maxPerCall = UINT64_MAX;
    int failAt = -1;
    int64_t failWith = -1;
    int64_t extraClaim = 0;
    bool throwInstead = false;
    int calls = 0;
    bool endSeen = false;
    // The size asked by every read, failed calls included, in call order.
    std::vector<uint64_t> asked;

    explicit InStream(std::vector<uint8_t> b = {}) : bytes(std::move(b)) {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<InStream*>(s->ctx);
            self->asked.push_back(size);
            // The failing call either throws or returns failWith, and stores nothing in either
            // case.
            if (self->calls++ == self->failAt) {
                if (self->throwInstead) throw std::runtime_error("host stream failed");
                return self->failWith;
            }
            // n is the smallest of the request, the per-call cap and what remains. Once everything
            // is served, n is 0 and the read reports the end.
            const uint64_t n = std::min<uint64_t>({size, self->maxPerCall, self->bytes.size() - self->pos});
            std::copy_n(self->bytes.begin() + static_cast<std::ptrdiff_t>(self->pos), n,
                        static_cast<uint8_t*>(buffer));
            self->pos += n;
            if (n == 0) self->endSeen = true;
            // extraClaim is added only when bytes were served, so the end-of-stream answer stays 0
            // even on an overclaiming stream.
            return static_cast<int64_t>(n) + (n ? self->extraClaim : 0);
        };
    }
};

// Everything a load may change, to check that a failed load changes none of it.
struct Snapshot {
    std::array<float, kParamCount> values{};
    std::string name;
    float bypass = 0;
    int32_t factory = 0;
    std::string editor;
    // The defaulted equality compares every field, so one EXPECT_EQ checks all that a load may
    // change.
    bool operator==(const Snapshot&) const = default;
};

class StateExtension : public ::testing::Test {
protected:
    void SetUp() override {
        instance = std::make_unique<PluginInstance>(&host.host);
        // The host interfaces are set after construction; the rescan and dirty counts the tests
        // check arrive only through these pointers.
        instance->hostParams = &host.params;
        instance->hostState = &host.state;
    }
    Snapshot snapshot() const {
        Snapshot s;
        instance->values.copyTo(s.values.data());
        s.name = instance->presetName;
        s.bypass = instance->bypass.load();
        s.factory = instance->factoryIndex;
        s.editor = instance->editorState;
        return s;
    }
    bool save(OutStream& out) { return stateExtension()->save(&instance->plugin, &out.stream); }
    bool load(InStream& in) { return stateExtension()->load(&instance->plugin, &in.stream); }
    bool loadBytes(const std::vector<uint8_t>& bytes) {
        InStream in(bytes);
        return load(in);
    }
    // Gives the instance settings that differ from every default.
    void loadNonDefaultState() {
        PresetRecord r;
        r.name = "Before";
        r.values.fill(0.125f);
        // All values 0.125, bypass 1, factory 5 and an editor object: a later load that resets a
        // field, or a failed load that wrongly touches one, shows up against these.
        ASSERT_TRUE(loadBytes(writeStateChunk(r, R"({"bypass":1,"factory":5,"editor":{"old":1}})")));
        // Clears the rescan this load caused, so the next check counts only what the test's own
        // load asks for.
        host.rescans = 0;
    }

    FakeHost host;
    std::unique_ptr<PluginInstance> instance;
};

// Fills every value with testValue(i), so each parameter carries a distinct value that a load must
// keep as it is.
PresetRecord recordWithTestValues(std::string name) {
    PresetRecord r;
    r.name = std::move(name);
    for (size_t i = 0; i < r.values.size(); ++i) r.values[i] = testValue(i);
    return r;
}

TEST_F(StateExtension, ANewInstanceSavesTheEmptyPreset) {
    OutStream out;
    ASSERT_TRUE(save(out));
    // 20 fixed bytes + "Empty Preset" + 1117 values + {"bypass":0,"factory":-1}
    EXPECT_EQ(out.bytes.size(), 4525u);
    PresetRecord record;
    std::string settings;
    ASSERT_TRUE(readStateChunk(out.bytes.data(), out.bytes.size(), record, settings));
    EXPECT_EQ(record.name, "Empty Preset");
    EXPECT_EQ(settings, R"({"bypass":0,"factory":-1})");
    // The saved values are those of currentPreset(), so a fresh instance saves exactly what it
    // holds.
    EXPECT_EQ(record.values, instance->currentPreset().values);
    EXPECT_EQ(host.dirty, 0);
}

TEST_F(StateExtension, SaveKeepsWritingUntilEverythingIsTaken) {
    OutStream whole;
    ASSERT_TRUE(save(whole));
    // An unlimited stream takes the whole chunk in one write.
    EXPECT_EQ(whole.calls, 1);
    for (uint64_t perCall : {1ull, 7ull, 4096ull, 4524ull}) {
        OutStream pieces;
        pieces.maxPerCall = perCall;
        ASSERT_TRUE(save(pieces)) << perCall;
        EXPECT_EQ(pieces.bytes, whole.bytes) << perCall;
        // The expected call count is the size divided by perCall, rounded up: 4525 bytes at 7 per
        // call take (4525 + 6) / 7 = 647 calls, and at 4524 per call take 2, the second carrying
        // the last byte.
        EXPECT_EQ(pieces.calls, static_cast<int>((whole.bytes.size() + perCall - 1) / perCall)) << perCall;
    }
    // A stream that claims more than it was given has taken everything.
    OutStream overclaiming;
    overclaiming.extraClaim = 100;
    EXPECT_TRUE(save(overclaiming));
    // The overclaim ends the save after its first call and is not treated as a failure.
    EXPECT_EQ(overclaiming.calls, 1);
}

TEST_F(StateExtension, SaveFailsWhenAWriteTakesNothing) {
    struct Case {
        int failAt;
        int64_t result;
    };
    // With 1000 bytes per call, failAt 2 lets two writes store 2000 bytes before the third
    // answers. A result of 0 fails the save just as a negative one does.
    for (const Case c : {Case{0, 0}, Case{0, -1}, Case{2, 0}, Case{2, -5}}) {
        OutStream out;
        out.maxPerCall = 1000;
        out.failAt = c.failAt;
        out.failWith = c.result;
        EXPECT_FALSE(save(out)) << c.failAt << " " << c.result;
        // The save stops at the failing call and does not retry it.
        EXPECT_EQ(out.calls, c.failAt + 1);
        EXPECT_EQ(out.bytes.size(), static_cast<size_t>(c.failAt) * 1000); // written bytes stay written
    }
}

TEST_F(StateExtension, NullArgumentsAreRefused) {
    OutStream out;
    InStream in(writeStateChunk(recordWithTestValues("x"), ""));
    const clap_plugin_state_t* ext = stateExtension();
    EXPECT_FALSE(ext->save(nullptr, &out.stream));
    EXPECT_FALSE(ext->save(&instance->plugin, nullptr));
    EXPECT_FALSE(ext->load(nullptr, &in.stream));
    EXPECT_FALSE(ext->load(&instance->plugin, nullptr));

    // A stream whose callback is null is refused like a null stream.
    clap_ostream_t noWrite{&out, nullptr};
    clap_istream_t noRead{&in, nullptr};
    EXPECT_FALSE(ext->save(&instance->plugin, &noWrite));
    EXPECT_FALSE(ext->load(&instance->plugin, &noRead));

    // Zero-initialized, so it belongs to no instance; both calls are refused before either stream
    // is touched.
    clap_plugin_t orphan{};
    EXPECT_FALSE(ext->save(&orphan, &out.stream));
    EXPECT_FALSE(ext->load(&orphan, &in.stream));
    EXPECT_EQ(out.calls, 0);
    EXPECT_EQ(in.calls, 0);
}

TEST_F(StateExtension, LoadInstallsTheStateAndAsksForAValueRescan) {
    const PresetRecord record = recordWithTestValues("Loaded");
    ASSERT_TRUE(
        loadBytes(writeStateChunk(record, R"({"bypass":0.7,"factory":12.9,"editor":{"a":{"b":1}},"z":2})")));
    Snapshot s = snapshot();
    EXPECT_EQ(s.values, record.values);
    EXPECT_EQ(s.name, "Loaded");
    EXPECT_EQ(s.bypass, 1.0f);
    EXPECT_EQ(s.factory, 12);
    EXPECT_EQ(s.editor, R"({"a":{"b":1}})");
    EXPECT_EQ(host.rescans, 1);
    // A load asks the host once to rescan values only, and never marks the state dirty.
    EXPECT_EQ(host.rescanFlags, static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
    EXPECT_EQ(host.dirty, 0);
}

TEST_F(StateExtension, SettingsTextDecidesBypassFactoryAndEditor) {
    struct Case {
        const char* settings;
        float bypass;
        int32_t factory;
        const char* editor;
    };
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // Bypass becomes 1 from 0.5 upward and 0 below. Factory is cut toward zero (-3.5 gives -3) and
    // clamped to the int32 range. NaN leaves both at their defaults, an unreadable factory gives
    // 0, and missing keys give bypass 0 and factory -1. An editor value with a space before its
    // brace, or one left unclosed, is dropped.
    const std::vector<Case> cases = {
        {"", 0.0f, -1, ""},
        {R"({"bypass":0.7,"factory":12.9})", 1.0f, 12, ""},
        {R"({"factory":-3.5})", 0.0f, -3, ""},
        {R"({"factory":x})", 0.0f, 0, ""},
        {R"({"bypass":0.49})", 0.0f, -1, ""},
        {R"({"bypass":0.5,"factory":268})", 1.0f, 268, ""},
        {R"({"factory":2147483647.9})", 0.0f, kMax, ""},
        {R"({"factory":1e300})", 0.0f, kMax, ""},
        {R"({"factory":-1e300})", 0.0f, kMin, ""},
        {R"({"factory":-inf})", 0.0f, kMin, ""},
        {R"({"factory":nan,"bypass":nan})", 0.0f, -1, ""},
        {R"({"editor": {"a":1}})", 0.0f, -1, ""},
        {R"({"editor":{"a":{"b":1})", 0.0f, -1, ""},
    };
    for (const Case& c : cases) {
        // Each case starts from the non-default state, so a key the settings leave out must be
        // reset by the load, not kept from before.
        loadNonDefaultState();
        ASSERT_TRUE(loadBytes(writeStateChunk(recordWithTestValues("x"), c.settings))) << c.settings;
        const Snapshot s = snapshot();
        EXPECT_EQ(s.bypass, c.bypass) << c.settings;
        EXPECT_EQ(s.factory, c.factory) << c.settings;
        EXPECT_EQ(s.editor, c.editor) << c.settings;
    }
}

TEST_F(StateExtension, ChunkWithoutSettingsOrWithACutOneLoadsDefaults) {
    std::vector<uint8_t> chunk = writeStateChunk(recordWithTestValues("x"), R"({"bypass":1,"factory":3})");
    // The values end 28 bytes before the end: the 4-byte settings length and the 24 bytes of
    // settings text follow them.
    const size_t valuesEnd = chunk.size() - 4 - 24;
    // Cuts: no settings length, half of it, the length without its text, and the text one byte
    // short. Each still loads, with the settings back at their defaults.
    for (size_t cut : {valuesEnd, valuesEnd + 2, valuesEnd + 4, chunk.size() - 1}) {
        loadNonDefaultState();
        ASSERT_TRUE(
            loadBytes(std::vector<uint8_t>(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(cut))));
        const Snapshot s = snapshot();
        EXPECT_EQ(s.bypass, 0.0f) << cut;
        EXPECT_EQ(s.factory, -1) << cut;
        EXPECT_EQ(s.editor, "") << cut;
    }
}

TEST_F(StateExtension, EditorObjectRoundTripsByteForByte) {
    // Nested objects, an empty object, a UTF-8 character and escaped quotes, all to come back
    // unchanged.
    const std::string settings =
        R"({"bypass":1,"factory":12,"editor":{"zoom":1.5,"tabs":{"open":[1,2],"x":{}},"s":"caf)"
        "\xC3\xA9"
        R"( \"q\""}})";
    const std::vector<uint8_t> chunk = writeStateChunk(recordWithTestValues("Round trip"), settings);
    ASSERT_TRUE(loadBytes(chunk));
    OutStream out;
    ASSERT_TRUE(save(out));
    // The saved chunk equals the loaded one byte for byte, so save writes bypass, factory and
    // editor in this order and keeps the editor text exactly as it was loaded.
    EXPECT_EQ(out.bytes, chunk);
    EXPECT_EQ(host.dirty, 0);
}

TEST_F(StateExtension, ReadsTheStreamIn8192ByteRequests) {
    const PresetRecord record = recordWithTestValues("Pieces");
    InStream in(writeStateChunk(record, "{}"));
    // With only 1000 bytes per call, load keeps reading until a read answers 0, and asks for 8192
    // bytes every time, however few it got before.
    in.maxPerCall = 1000;
    ASSERT_TRUE(load(in));
    EXPECT_TRUE(in.endSeen);
    EXPECT_EQ(in.pos, in.bytes.size());
    for (uint64_t asked : in.asked) EXPECT_EQ(asked, 8192u);
    EXPECT_EQ(snapshot().values, record.values);
}

TEST_F(StateExtension, SixteenMebibytesAreReadAndOneByteMoreIsRefused) {
    constexpr size_t kLimit = 16777216;
    std::vector<uint8_t> bytes = writeStateChunk(recordWithTestValues("Big"), R"({"factory":7})");
    // A 16 MiB stream is read whole and its final 0-byte read is seen, with the chunk at its start
    // installed.
    bytes.resize(kLimit, 0); // trailing bytes after a chunk are ignored
    InStream exact(bytes);
    ASSERT_TRUE(load(exact));
    EXPECT_EQ(exact.pos, kLimit);
    EXPECT_TRUE(exact.endSeen);
    EXPECT_EQ(instance->presetName, "Big");
    EXPECT_EQ(instance->factoryIndex, 7);

    loadNonDefaultState();
    const Snapshot before = snapshot();
    // One byte past the limit fails the load and leaves the instance as it was, with no rescan.
    bytes.push_back(0);
    InStream over(bytes);
    EXPECT_FALSE(load(over));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(host.rescans, 0);
}

TEST_F(StateExtension, AFailedLoadChangesNothing) {
    const std::vector<uint8_t> good = writeStateChunk(recordWithTestValues("Good"), R"({"bypass":0})");
    std::vector<uint8_t> version0 = good;
    // Byte 4 is the low byte of the little-endian version that follows the 4-byte tag; zeroing it
    // gives version 0, which a load refuses.
    version0[4] = 0;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int failAt = -1;
        int64_t failWith = -1;
        int64_t extraClaim = 0;
        bool throwInstead = false;
    };
    // The chunk is under 8192 bytes, so with failAt 1 the first read delivers all of it and the
    // second, which would report the end, answers an error instead; the load still fails. An
    // 8192-byte overclaim reports more than was asked. A throwing callback ends in false rather
    // than an escaping exception.
    const std::vector<Case> cases = {
        {"empty stream", {}},
        {"version 0", version0},
        {"cut inside the values", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"neither chunk nor preset file", std::vector<uint8_t>(5000, 'x')},
        {"read error at the first call", good, 0},
        {"read error after the data", good, 1, -1},
        {"read error with -7", good, 1, -7},
        {"read claims more than was asked", good, -1, -1, 8192},
        {"read throws", good, 0, -1, 0, true},
    };
    for (const Case& c : cases) {
        loadNonDefaultState();
        const Snapshot before = snapshot();
        InStream in(c.bytes);
        in.failAt = c.failAt;
        in.failWith = c.failWith;
        in.extraClaim = c.extraClaim;
        in.throwInstead = c.throwInstead;
        EXPECT_FALSE(load(in)) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
        EXPECT_EQ(host.rescans, 0) << c.what;
        EXPECT_EQ(host.dirty, 0) << c.what;
    }
}

TEST_F(StateExtension, APresetFileImageLoadsItsFirstProgram) {
    const PresetRecord program = recordWithTestValues("File program");
    loadNonDefaultState();
    // A program file image loads through the same call. Having no settings text, it leaves bypass
    // 0, factory -1 and no editor text.
    ASSERT_TRUE(loadBytes(writeFxp(program)));
    const Snapshot s = snapshot();
    EXPECT_EQ(s.values, program.values);
    EXPECT_EQ(s.name, "File program");
    EXPECT_EQ(s.bypass, 0.0f);
    EXPECT_EQ(s.factory, -1);
    EXPECT_EQ(s.editor, "");
    EXPECT_EQ(host.rescans, 1);

    // A bank of two value programs installs only its first.
    test::ByteImage bank = test::bankHeader("FxBk", 2);
    bank.append(test::valueProgram("First", 3).bytes).append(test::valueProgram("Second", 3).bytes);
    ASSERT_TRUE(loadBytes(bank.bytes));
    EXPECT_EQ(instance->presetName, "First");
}

} // namespace
} // namespace trvl
