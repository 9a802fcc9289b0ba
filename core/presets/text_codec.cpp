/*
 * Converts preset names between UTF-8 and the byte encodings of preset files. Decoding maps each
 * Windows-1251 byte or UTF-16 unit to a code point, which appendUtf8 writes out. Encoding reads
 * UTF-8 loosely into code points, and windows1251Byte maps each one to a single byte. Both
 * directions cover the same subset, so a name made only of ASCII and those Cyrillic letters
 * survives a round trip.
 */
#include "core/presets/text_codec.h"

namespace trvl {
namespace {

// This writes at most three bytes, which is enough for every caller here. Each passes a byte, a
// code point up to U+0451 or a 16-bit unit.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char windows1251Byte(uint32_t cp) {
    if (cp < 0x80) return static_cast<char>(cp);
    // U+0410..U+044F lie in the same order as bytes 0xC0..0xFF. For example, Ж (U+0416) gives 0xC0
    // + 6 = 0xC6.
    if (cp >= 0x410 && cp <= 0x44F) return static_cast<char>(0xC0 + (cp - 0x410));
    if (cp == 0x401) return static_cast<char>(0xA8);
    if (cp == 0x451) return static_cast<char>(0xB8);
    return '?';
}

} // namespace

std::string decodeWindows1251(const uint8_t* bytes, size_t maxBytes) {
    std::string out;
    for (size_t i = 0; i < maxBytes && bytes[i] != 0; ++i) {
        const uint8_t b = bytes[i];
        if (b < 0x80)
            appendUtf8(out, b);
        else if (b == 0xA8)
            appendUtf8(out, 0x401);
        else if (b == 0xB8)
            appendUtf8(out, 0x451);
        else if (b >= 0xC0)
            appendUtf8(out, 0x410u + (b - 0xC0u));
        else
            out.push_back('?');
    }
    return out;
}

std::string encodeWindows1251(std::string_view utf8) {
    std::string out;
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const uint32_t c = static_cast<uint8_t>(utf8[i]);
        const auto next = [&](size_t k) { return static_cast<uint8_t>(utf8[i + k]) & 0x3Fu; };
        uint32_t cp = 0;
        if (c >= 0xF0) {
            // Everything that would need four bytes lies outside the code page anyway.
            out.push_back('?');
            i += 4;
            continue;
        }
        if (c >= 0xE0 && i + 2 < n) {
            cp = ((c & 0x0Fu) << 12) | (next(1) << 6) | next(2);
            i += 3;
        } else if (c >= 0xC0 && i + 1 < n) {
            // A three-byte lead cut short by the end of the text lands here too.
            cp = ((c & 0x1Fu) << 6) | next(1);
            i += 2;
        } else {
            cp = c;
            i += 1;
        }
        out.push_back(windows1251Byte(cp));
    }
    return out;
}

std::string decodeUtf16LeName(const uint8_t* bytes, size_t maxUnits) {
    std::string out;
    for (size_t i = 0; i < maxUnits; ++i) {
        // Units are assembled low byte first, so the bytes 16 04 give 0x0416.
        const uint32_t unit = bytes[2 * i] | (static_cast<uint32_t>(bytes[2 * i + 1]) << 8);
        if (unit == 0) break;
        appendUtf8(out, unit);
    }
    return out;
}

} // namespace trvl
