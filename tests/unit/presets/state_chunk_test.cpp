/*
 * Tests the plug-in state chunk: its byte layout when written, and how reading handles value
 * counts, non-finite values, truncation and oversized length fields. It also tests the settings
 * text with its builder and its findNumber and findObject lookups. The layout the tests expect is
 * the tag TRVL, a version, a length-prefixed name, a value count followed by that many 32-bit
 * floats, and a length-prefixed settings text, all little endian. Images come from the
 * test::ByteImage builders, and parse wraps readStateChunk so that a failed read becomes nullopt.
 */
#include "core/presets/state_chunk.h"

#include "core/presets/fxp.h"
#include "tests/unit/presets/byte_image.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace trvl {
namespace {

using test::ByteImage;
using test::stateChunkImage;
using test::testValue;

// The top byte is widened to uint32_t before the 24-bit shift; shifting the int it would otherwise
// be promoted to could overflow into the sign bit.
uint32_t u32leAt(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct Parsed {
    PresetRecord record;
    std::string settings;
};

// The length may be shorter than the image, so a truncated chunk can be simulated without copying
// bytes.
std::optional<Parsed> parse(const ByteImage& image, size_t length) {
    Parsed p;
    if (!readStateChunk(image.data(), length, p.record, p.settings)) return std::nullopt;
    return p;
}
std::optional<Parsed> parse(const ByteImage& image) { return parse(image, image.size()); }

TEST(StateChunkWrite, FollowsTheByteLayout) {
    PresetRecord record;
    record.name = "Empty Preset";
    for (size_t i = 0; i < record.values.size(); ++i) record.values[i] = testValue(i);
    // Bypass 0, factory -1 and an empty editor give exactly 25 bytes, which is the 25 in the size
    // check below.
    const std::string settings = buildSettingsText(0.0f, -1, "");
    ASSERT_EQ(settings, R"({"bypass":0,"factory":-1})");

    const std::vector<uint8_t> chunk = writeStateChunk(record, settings);
    // 20 bytes of fixed fields, the name, 4 per value, the settings text.
    ASSERT_EQ(chunk.size(), 20u + 12 + 4 * 1117 + 25);
    // 20 + 12 + 4 * 1117 + 25 = 4525. The 20 fixed bytes are the tag, version, name length, value
    // count and settings length, four bytes each. The name sits at 12..23, the count at 24, the
    // values from 28, and the settings length at 28 + 4 * 1117 = 4496.
    EXPECT_EQ(chunk.size(), 4525u);
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "TRVL");
    EXPECT_EQ(u32leAt(chunk, 4), 1u);
    EXPECT_EQ(u32leAt(chunk, 8), 12u);
    EXPECT_EQ(std::string(chunk.begin() + 12, chunk.begin() + 24), "Empty Preset");
    EXPECT_EQ(u32leAt(chunk, 24), 1117u);
    for (size_t i = 0; i < 1117; ++i)
        ASSERT_EQ(u32leAt(chunk, 28 + 4 * i), std::bit_cast<uint32_t>(testValue(i)));
    EXPECT_EQ(u32leAt(chunk, 28 + 4 * 1117), 25u);
    EXPECT_EQ(std::string(chunk.end() - 25, chunk.end()), settings);

    const std::optional<Parsed> back = parse(ByteImage{chunk});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->record.name, "Empty Preset");
    EXPECT_EQ(back->record.values, record.values);
    EXPECT_EQ(back->settings, settings);
}

// Values past the record's 1117 slots are read over and dropped, yet the settings after all 2000
// values are still found. Slots that a short chunk does not reach stay at zero, and an empty chunk
// gives a default record.
TEST(StateChunkRead, ValueCountDecidesWhatIsLoaded) {
    const std::optional<Parsed> many = parse(stateChunkImage("Many", 2000, "{}"));
    ASSERT_TRUE(many);
    for (size_t i = 0; i < 1117; ++i) ASSERT_EQ(many->record.values[i], testValue(i)) << i;
    EXPECT_EQ(many->settings, "{}");

    const std::optional<Parsed> few = parse(stateChunkImage("Few", 10, "{}"));
    ASSERT_TRUE(few);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(few->record.values[i], testValue(i));
    for (size_t i = 10; i < 1117; ++i) ASSERT_EQ(few->record.values[i], 0.0f) << i;

    const std::optional<Parsed> none = parse(stateChunkImage("", 0, ""));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->record.name, "");
    EXPECT_EQ(none->record.values, PresetRecord{}.values);
}

// Seven raw floats follow a zero-length name: quiet, signalling and negative NaNs, both
// infinities, the smallest denormal, and -2.5.
TEST(StateChunkRead, NonFiniteValuesLoadAsZero) {
    ByteImage b;
    b.tag("TRVL").u32le(1).u32le(0).u32le(7);
    b.f32le(std::numeric_limits<float>::quiet_NaN()).f32le(std::numeric_limits<float>::infinity());
    b.f32le(-std::numeric_limits<float>::infinity());
    b.u32le(0x7F800001u).u32le(0xFFC00000u); // a signalling NaN and a negative quiet NaN
    b.f32le(std::numeric_limits<float>::denorm_min()).f32le(-2.5f);
    b.u32le(0);
    const std::optional<Parsed> p = parse(b);
    ASSERT_TRUE(p);
    // The last one is finite but below the range of its id (FX4 Type).
    const float expected[] = {0, 0, 0, 0, 0, std::numeric_limits<float>::denorm_min(), 0.0f};
    // Comparing bit patterns pins the results exactly: == would treat -0.0 as equal to 0.0 and
    // would never match a NaN.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(p->record.values[i]), std::bit_cast<uint32_t>(expected[i])) << i;
}

// The full image is cut at each field boundary. valuesEnd is 4 (tag) + 4 (version) + 4 (name
// length) + 4 ("Name") + 4 (count) + 4 * 1117 = 4488. Anything shorter than that fails. Once all
// values are present, the read succeeds, and a missing, cut or impossible settings length only
// leaves the settings empty.
TEST(StateChunkRead, StructuralLimits) {
    const ByteImage full = stateChunkImage("Name", 1117, R"({"bypass":1})");
    const size_t valuesEnd = 16 + 4 + 4 * 1117;
    struct Case {
        const char* what;
        ByteImage image;
        size_t length;
        bool ok;
        const char* settings;
    };
    ByteImage hugeName;
    // Length fields of 2^32-1 far exceed the bytes present, so the read must reject them instead
    // of reading or allocating that much.
    hugeName.tag("TRVL").u32le(1).u32le(0xFFFFFFFFu).zeros(64);
    ByteImage hugeCount;
    hugeCount.tag("TRVL").u32le(1).u32le(0).u32le(0xFFFFFFFFu).zeros(64);
    ByteImage hugeSettings;
    hugeSettings.tag("TRVL").u32le(1).u32le(0).u32le(1).f32le(0.5f).u32le(0xFFFFFFFFu).text("{}");

    // SIZE_MAX stands for "the whole image" and is resolved per case in the loop.
    constexpr size_t kWhole = SIZE_MAX;
    const std::vector<Case> cases = {
        {"empty", full, 0, false, ""},
        {"magic only", full, 4, false, ""},
        {"no name length", full, 8, false, ""},
        {"name cut", full, 14, false, ""},
        {"no value count", full, 18, false, ""},
        {"values cut", full, valuesEnd - 1, false, ""},
        {"ends right after the values", full, valuesEnd, true, ""},
        {"three bytes of settings length", full, valuesEnd + 3, true, ""},
        {"settings text cut by one byte", full, full.size() - 1, true, ""},
        {"whole chunk", full, kWhole, true, R"({"bypass":1})"},
        {"version 0", stateChunkImage("Name", 1117, "{}", 0), kWhole, false, ""},
        {"version 7", stateChunkImage("Name", 1117, "{}", 7), kWhole, true, "{}"},
        {"name length 2^32-1", hugeName, kWhole, false, ""},
        {"value count 2^32-1", hugeCount, kWhole, false, ""},
        {"settings length 2^32-1", hugeSettings, kWhole, true, ""},
    };
    for (const Case& c : cases) {
        // Version 0 is refused while version 7 still reads, so the tests pin only the rejection of
        // 0, not a highest accepted version.
        const size_t length = c.length == kWhole ? c.image.size() : c.length;
        const std::optional<Parsed> p = parse(c.image, length);
        EXPECT_EQ(p.has_value(), c.ok) << c.what;
        if (p) {
            EXPECT_EQ(p->settings, c.settings) << c.what;
        }
    }
}

// A version-0 chunk fails after the tag is matched, and neither record nor settings may be
// touched, so a caller can keep its current state on a bad load.
TEST(StateChunkRead, FailureLeavesTheOutputsAlone) {
    PresetRecord record;
    record.name = "kept";
    record.values[7] = 0.5f;
    std::string settings = "kept";
    const ByteImage bad = stateChunkImage("x", 1117, "{}", 0);
    EXPECT_FALSE(readStateChunk(bad.data(), bad.size(), record, settings));
    EXPECT_EQ(record.name, "kept");
    EXPECT_EQ(record.values[7], 0.5f);
    EXPECT_EQ(settings, "kept");
}

// A bank image is accepted in place of a chunk: its first program becomes the record and the
// settings stay empty. An image with an unknown tag fails, and so does one too short to hold any
// tag.
TEST(StateChunkRead, AcceptsAPresetFileImageInsteadOfAChunk) {
    ByteImage fxb = test::bankHeader("FxBk", 2);
    fxb.append(test::valueProgram("First", 1117).bytes).append(test::valueProgram("Second", 1117, 5).bytes);
    const std::optional<Parsed> p = parse(fxb);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->record.name, "First");
    EXPECT_EQ(p->record.values[1116], testValue(1116));
    EXPECT_EQ(p->settings, "");

    ByteImage junk;
    junk.text("RIFF").zeros(100);
    EXPECT_FALSE(parse(junk));
    ByteImage shortJunk;
    shortJunk.text("TR");
    EXPECT_FALSE(parse(shortJunk));
}

// From these cases, bypass 0.5 and above is written as 1 and 0.49 as 0. The editor object is
// appended under "editor" only when non-empty, and INT32_MIN is printed in full.
TEST(SettingsText, IsWrittenInOneFixedForm) {
    EXPECT_EQ(buildSettingsText(0.0f, -1, ""), R"({"bypass":0,"factory":-1})");
    EXPECT_EQ(buildSettingsText(1.0f, 12, ""), R"({"bypass":1,"factory":12})");
    EXPECT_EQ(buildSettingsText(0.5f, 0, ""), R"({"bypass":1,"factory":0})");
    EXPECT_EQ(buildSettingsText(0.49f, 268, R"({"a":{"b":1}})"),
              R"({"bypass":0,"factory":268,"editor":{"a":{"b":1}}})");
    EXPECT_EQ(buildSettingsText(0.0f, std::numeric_limits<int32_t>::min(), ""),
              R"({"bypass":0,"factory":-2147483648})");
}

struct NumberCase {
    const char* text;
    const char* key;
    double expected;
};

// The key matches only when quoted and followed directly by a colon, and the first match wins; so
// "xfactory" and "factoryX" are skipped. The default is returned only when the key is absent. A
// present key with no parsable number yields 0. Otherwise the number follows strtod's grammar,
// including hex floats, infinities and underflow to zero.
TEST(SettingsText, FindNumber) {
    const std::vector<NumberCase> cases = {
        {R"({"bypass":0.7,"factory":12.9})", "bypass", 0.7},
        {R"({"bypass":0.7,"factory":12.9})", "factory", 12.9},
        {R"({"factory":-3.5})", "factory", -3.5},
        {R"({"factory":x})", "factory", 0.0},
        {R"({"factory":})", "factory", 0.0},
        {R"({"factory":)", "factory", 0.0},
        {R"({"other":1})", "factory", -1.0},
        {R"({"factory" :5})", "factory", -1.0}, // no space allowed before the colon
        {R"({"factory": 5})", "factory", 5.0},  // strtod skips leading space
        {R"({factory:5})", "factory", -1.0},    // the key must be quoted
        {R"({"factoryX":3,"factory":4})", "factory", 4.0},
        {R"({"xfactory":3})", "factory", -1.0},
        {R"({"factory":1,"factory":2})", "factory", 1.0},
        {R"({"factory":1e3})", "factory", 1000.0},
        {R"({"factory":0x10})", "factory", 16.0},
        {R"({"factory":-0X1.8p1})", "factory", -3.0},
        {R"({"factory":0x})", "factory", 0.0},
        {R"({"factory":0x-5})", "factory", 0.0},
        {R"({"factory":--5})", "factory", 0.0},
        {R"({"factory":+-5})", "factory", 0.0},
        {R"({"factory":+7})", "factory", 7.0},
        {"{\"factory\":\t\n\v\f\r 9}", "factory", 9.0},
        {R"({"factory":.5e1})", "factory", 5.0},
        {R"({"factory":5.})", "factory", 5.0},
        {R"({"factory":1e})", "factory", 1.0},
        {R"({"factory":1e+-3})", "factory", 1.0}, // an exponent needs digits after its sign
        {R"({"factory":0x1p+-3})", "factory", 1.0},
        {R"({"factory":0xinf})", "factory", 0.0}, // hexadecimal digits only after 0x
        {R"({"factory":0xnan})", "factory", 0.0},
        {R"({"factory":0x.8})", "factory", 0.5},
        {R"({"factory":0x.})", "factory", 0.0},
        {R"({"factory":0x1.8p})", "factory", 1.5},
        {R"({"factory":0x1p-3})", "factory", 0.125},
        {R"({"factory":1e-400})", "factory", 0.0},
        {R"({"factory":0.0000001e-400})", "factory", 0.0},
        {R"({"factory":0x1p-2000})", "factory", 0.0},
        {R"({"factory":4.9406564584124654e-324})", "factory", 4.9406564584124654e-324},
        {"", "factory", -1.0},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(findNumber(c.text, c.key, -1.0), c.expected) << c.text;

    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<NumberCase> infinite = {
        {R"({"factory":1e999})", "factory", inf},
        {R"({"factory":-1e999})", "factory", -inf},
        {R"({"factory":123456e99999999999999})", "factory", inf},
        {R"({"factory":0.001e312})", "factory", inf},
        {R"({"factory":0x1p1024})", "factory", inf},
        {R"({"factory":-INFINITY})", "factory", -inf},
        {R"({"factory":inf})", "factory", inf},
    };
    for (const NumberCase& c : infinite) EXPECT_EQ(findNumber(c.text, c.key, -1.0), c.expected) << c.text;
#ifndef _WIN32
    // glibc's strtod in the C locale is the reference for the number grammar.
    for (const std::vector<NumberCase>* table : {&cases, &infinite}) {
        for (const NumberCase& c : *table) {
            const std::string text = c.text;
            const std::string pattern = std::string("\"") + c.key + "\":";
            const size_t at = text.find(pattern);
            if (at == std::string::npos) continue;
            EXPECT_EQ(findNumber(text, c.key, -1.0), std::strtod(text.c_str() + at + pattern.size(), nullptr))
                << c.text;
        }
    }
#endif
    // NaN results are checked apart because EXPECT_EQ can never match NaN.
    EXPECT_TRUE(std::isnan(findNumber(R"({"factory":nan})", "factory", -1.0)));
    EXPECT_TRUE(std::isnan(findNumber(R"({"factory":NaN(123)})", "factory", -1.0)));
    // A zero byte ends the number like the end of the text would.
    const std::string withZero("{\"factory\":\0"
                               "5}",
                               14);
    EXPECT_EQ(findNumber(withZero, "factory", -1.0), 0.0);
}

// LC_NUMERIC is switched to a locale in which strtod reads "0,5" as 0.5, proving that a decimal
// comma is active. findNumber must still read 0.7 there.
TEST(SettingsText, FindNumberIgnoresTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the string returned by setlocale may be overwritten by the next
    // setlocale call.
    const std::string saved = previous ? previous : "C";
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "German"};
    bool switched = false;
    for (const char* n : names) {
        if (std::setlocale(LC_NUMERIC, n) && std::strtod("0,5", nullptr) == 0.5) {
            switched = true;
            break;
        }
    }
    if (!switched) {
        std::setlocale(LC_NUMERIC, saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    const double bypass = findNumber(R"({"bypass":0.7})", "bypass", 0.0);
    // The locale is restored before the assertion, so other tests run in the original locale even
    // when this check fails.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(bypass, 0.7);
}

struct ObjectCase {
    const char* text;
    const char* expected;
};

// The key must be quoted and followed directly by an opening brace. The result runs from that
// brace to its matching closing brace, counting nesting. An array, a gap after the colon, or a
// brace that never closes gives an empty string, and a repeated key returns its first object.
TEST(SettingsText, FindObject) {
    const std::vector<ObjectCase> cases = {
        {R"({"editor":{"a":{"b":1}},"z":2})", R"({"a":{"b":1}})"},
        {R"("editor":{"a":{"b":1}},"z":2)", R"({"a":{"b":1}})"},
        {R"({"editor": {"a":1}})", ""}, // the brace must follow the colon directly
        {R"({"editor":[1,2]})", ""},
        {R"({"editor":{"a":{"b":1})", ""}, // never closes
        {R"({"editor":{}})", "{}"},
        {R"({"editor":{"s":"}x"}})", R"({"s":"})"}, // braces inside strings count too
        {R"({"editor":)", ""},
        {R"({"bypass":0})", ""},
        {R"({"editor":{"first":1},"editor":{"second":2}})", R"({"first":1})"},
    };
    for (const ObjectCase& c : cases) EXPECT_EQ(findObject(c.text, "editor"), c.expected) << c.text;
}

} // namespace
} // namespace trvl
