/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. utf8ToUtf16 decodes a lead byte
 * and its continuation bytes, then writes one or two units into a fixed buffer and terminates it.
 * utf16ToUtf8 joins surrogate pairs and appends one to four bytes to a growing string.
 */
#include "modules/vst3/text_utf.h"

namespace trvl::vst3 {

void utf8ToUtf16(const char* text, size_t length, Steinberg::char16* out, size_t capacity) {
    if (!out || capacity == 0) return;
    size_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    size_t i = 0;
    // n + 1 < capacity keeps one slot free for the terminator written after the loop.
    while (i < length && s[i] && n + 1 < capacity) {
        char32_t c = s[i];
        // 9 marks a lead byte that no sequence can start: a stray continuation byte, or 0xF8 and
        // above.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        if (extra == 9) {
            c = 0xFFFD;
            extra = 0;
        } else if (extra) {
            // Example: é is C3 A9. The mask 0x1F leaves 0x03, and (0x03 << 6) | 0x29 gives 0xE9.
            c &= 0x3Fu >> extra;
            for (size_t k = 1; k <= extra; ++k) {
                // A cut-off or broken sequence is one replacement character.
                if (i + k >= length || (s[i + k] & 0xC0) != 0x80) {
                    c = 0xFFFD;
                    // Only the good continuation bytes are consumed, so the breaking byte starts
                    // the next character.
                    extra = k - 1;
                    break;
                }
                c = (c << 6) | (s[i + k] & 0x3Fu);
            }
        }
        i += extra + 1;
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // Stops rather than write half a pair. Example: U+1F600 minus 0x10000 is 0xF600, which
            // gives D83D and DE00.
            if (n + 2 >= capacity) break;
            c -= 0x10000;
            out[n++] = static_cast<Steinberg::char16>(0xD800 + (c >> 10));
            out[n++] = static_cast<Steinberg::char16>(0xDC00 + (c & 0x3FF));
        } else {
            // Leads F5 to F7 can decode above U+10FFFF.
            out[n++] = static_cast<Steinberg::char16>(c > 0x10FFFF ? 0xFFFD : c);
        }
    }
    out[n] = 0;
}

std::string utf16ToUtf8(const Steinberg::char16* text, size_t maxUnits) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; i < maxUnits && text[i]; ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        // A high surrogate pairs only with a low surrogate that also lies within maxUnits.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace trvl::vst3
