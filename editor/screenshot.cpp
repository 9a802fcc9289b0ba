/*
 * Reads the capture frame and output path from the environment and packs RGBA rows into an
 * uncompressed 24-bit BMP: a 54-byte header followed by rows of 3-byte pixels padded to four
 * bytes, with every header field written little-endian by put16 and put32.
 */
#include "editor/screenshot.h"

#include <cstdlib>

namespace trvl {
namespace {

// Writes the low 16 bits of v at byte at, low byte first; any higher bits are dropped.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    put16(out, at, v & 0xFFFFu);
    put16(out, at + 2, v >> 16);
}

} // namespace

long screenshotFrame() {
    const char* text = std::getenv("TRVL_EDITOR_SCREENSHOT_FRAME");
    if (!text || !*text) return 90;
    // strtol gives 0 for text with no leading digits, so such a setting means frame 0 rather than
    // the default 90.
    return std::strtol(text, nullptr, 10);
}

std::string screenshotPath() {
    const char* text = std::getenv("TRVL_EDITOR_SCREENSHOT");
    return text ? std::string(text) : std::string();
}

std::vector<uint8_t> encodeBmp(int width, int height, const uint8_t* rgba, size_t rowPitch,
                               bool rowsBottomUp) {
    if (width <= 0 || height <= 0 || !rgba) return {};
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // Each row is rounded up to a multiple of four bytes: width 5 needs 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const size_t stride = (3 * w + 3) & ~static_cast<size_t>(3);
    const size_t pixelBytes = stride * h;
    std::vector<uint8_t> out(54 + pixelBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<uint32_t>(54 + pixelBytes));
    put32(out, 10, 54);
    put32(out, 14, 40);
    put32(out, 18, static_cast<uint32_t>(width));
    put32(out, 22, static_cast<uint32_t>(height));
    put16(out, 26, 1);
    put16(out, 28, 24);
    for (size_t y = 0; y < h; ++y) {
        // BMP rows run bottom-up.
        const size_t bmpRow = rowsBottomUp ? y : h - 1 - y;
        const uint8_t* src = rgba + y * rowPitch;
        uint8_t* dst = out.data() + 54 + bmpRow * stride;
        for (size_t x = 0; x < w; ++x) {
            // The source is RGBA and the BMP wants BGR, so red and blue swap places and alpha is
            // dropped.
            dst[3 * x] = src[4 * x + 2];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x];
        }
    }
    return out;
}

} // namespace trvl
