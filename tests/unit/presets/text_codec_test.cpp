/*
 * Tests the text conversions used for preset names: a Windows-1251 decoder and encoder limited to
 * ASCII plus a small set of upper byte values, the loose UTF-8 reading inside the encoder, and a
 * UTF-16LE name decoder. The round-trip test checks that decoder and encoder are exact inverses on
 * every byte the decoder maps.
 */
#include "core/presets/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trvl {
namespace {

// field is the most bytes the decoder may read from the buffer.
std::string decode1251(const std::string& bytes, size_t field) {
    return decodeWindows1251(reinterpret_cast<const uint8_t*>(bytes.data()), field);
}

struct DecodeCase {
    std::string bytes;
    size_t field;
    std::string utf8;
};

// Decoding stops at the first zero byte or after field bytes, whichever comes first. Bytes 0x01 to
// 0x7F pass unchanged, and each unmapped upper byte becomes one question mark.
TEST(Windows1251Decode, MapsTheSubsetAndStopsAtZeroOrFieldEnd) {
    const std::vector<DecodeCase> cases = {
        {std::string("ABC\0xyz", 7), 7, "ABC"},
        {"ABCD", 3, "ABC"},
        {"\xA8\xB8", 2, "\xD0\x81\xD1\x91"},                         // Ё ё
        {"\xC0\xDF\xE0\xFF", 4, "\xD0\x90\xD0\xAF\xD0\xB0\xD1\x8F"}, // А Я а я
        {"\x80\xA7\xA9\xB7\xB9\xBF", 6, "??????"},                   // everything else above 0x7F
        {"\x01\x7F", 2, "\x01\x7F"},
        {"", 0, ""},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode1251(c.bytes, c.field), c.utf8) << c.utf8;
}

struct EncodeCase {
    const char* what;
    std::string utf8;
    std::string bytes;
};

// Each UTF-8 sequence, valid or not, becomes one output byte: the mapped byte or '?'. The lead
// byte decides how many bytes are consumed, even past the end of the text, so the edge cases pin
// that consumption exactly.
TEST(Windows1251Encode, DecodesUtf8LooselyAndMapsTheSubset) {
    const std::vector<EncodeCase> cases = {
        {"Cyrillic with Yo", "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xA8\xEB\xEA\xE0"},
        {"small yo", "\xD1\x91", "\xB8"},
        {"Latin small e acute", "caf\xC3\xA9", "caf?"},
        {"euro sign, three bytes", "\xE2\x82\xAC!", "?!"},
        {"four-byte emoji is one question mark", "a\xF0\x9F\x98\x80z", "a?z"},
        {"four-byte lead skips four bytes even past the end", "a\xF0z", "a?"},
        {"stray continuation byte stands for itself", "a\x80z", "a?z"},
        {"two-byte lead at the very end", "a\xD0", "a?"},
        {"three-byte lead with one byte left decodes as two bytes", "x\xE1\x41", "xA"},
        {"three-byte lead alone at the end", "x\xE1", "x?"},
        {"control characters pass", "\x01\x1F", "\x01\x1F"},
    };
    for (const EncodeCase& c : cases) EXPECT_EQ(encodeWindows1251(c.utf8), c.bytes) << c.what;
}

// 127 ASCII bytes, 0xA8, 0xB8 and 0xC0 to 0xFF make 193 bytes. Zero is left out because it would
// end decoding.
TEST(Windows1251, EveryRepresentableCharacterRoundTrips) {
    std::string all;
    for (uint32_t b = 1; b < 0x80; ++b) all.push_back(static_cast<char>(b));
    all.push_back(static_cast<char>(0xA8));
    all.push_back(static_cast<char>(0xB8));
    for (uint32_t b = 0xC0; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = decode1251(all, all.size());
    EXPECT_EQ(encodeWindows1251(utf8), all);
}

// Each 16-bit unit is turned into UTF-8 on its own, so an unpaired surrogate becomes a three-byte
// sequence instead of being rejected or paired. A zero unit ends the name, and the second case
// shows that 65 units yield only 64 characters when the limit is 64.
TEST(Utf16LeName, WritesEachUnitOnItsOwnUpToZeroOrSixtyFourUnits) {
    // Each unit is stored low byte first, as UTF-16LE requires.
    auto bytesOf = [](const std::vector<uint16_t>& units) {
        std::vector<uint8_t> b;
        for (uint16_t u : units) {
            b.push_back(static_cast<uint8_t>(u));
            b.push_back(static_cast<uint8_t>(u >> 8));
        }
        return b;
    };
    // A, Zhe, euro sign, an unpaired high surrogate, then the end.
    const auto mixed = bytesOf({0x41, 0x416, 0x20AC, 0xD83D, 0, 0x42});
    EXPECT_EQ(decodeUtf16LeName(mixed.data(), 6), "A\xD0\x96\xE2\x82\xAC\xED\xA0\xBD");

    std::vector<uint16_t> full(65, u'x');
    const auto noTerminator = bytesOf(full);
    EXPECT_EQ(decodeUtf16LeName(noTerminator.data(), 64), std::string(64, 'x'));
}

} // namespace
} // namespace trvl
