// Preset names in files are single-byte Windows-1251 (Cyrillic) or, in old records,
// UTF-16LE; inside the plug-in they are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trvl {

// Decodes a name field of at most maxBytes bytes, stopping at the first zero byte. Only
// ASCII, Ё/ё and the 64 basic Cyrillic letters are understood; other bytes become "?".
std::string decodeWindows1251(const uint8_t* bytes, size_t maxBytes);

// Encodes UTF-8 text into the same Windows-1251 subset. The UTF-8 is decoded loosely, so
// broken sequences still give one output byte each and never stop the conversion.
std::string encodeWindows1251(std::string_view utf8);

// Decodes up to maxUnits UTF-16LE code units, stopping at a zero unit. Each unit is written
// as UTF-8 on its own: surrogate halves are not paired.
std::string decodeUtf16LeName(const uint8_t* bytes, size_t maxUnits);

} // namespace trvl
