// UTF-8 (the core's texts) to and from UTF-16 (VST3's String128 and TChar texts).
#pragma once

#include <cstddef>
#include <string>

#include "pluginterfaces/base/ftypes.h"

namespace trvl::vst3 {

// Writes at most capacity - 1 code units and a terminator; malformed bytes become U+FFFD.
void utf8ToUtf16(const char* text, size_t length, Steinberg::char16* out, size_t capacity);

// Reads up to the terminator or maxUnits code units; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const Steinberg::char16* text, size_t maxUnits);

} // namespace trvl::vst3
