// The four font files compiled into the module, looked up by exact file name. The data is
// generated at build time from Debian's Inter and the Michroma package (assets/fonts/README.md).
#pragma once

#include <cstddef>

namespace trvl {

struct EmbeddedFont {
    const char* name; // "Inter-Regular.ttf", "Inter-SemiBold.ttf", "Inter-Bold.ttf", "Michroma-Regular.ttf"
    const unsigned char* data;
    size_t size;
};

inline constexpr int kEmbeddedFontCount = 4;
extern const EmbeddedFont kEmbeddedFonts[kEmbeddedFontCount];

// Null when no embedded file has exactly this (case-sensitive) name.
const EmbeddedFont* findEmbeddedFont(const char* name);

} // namespace trvl
