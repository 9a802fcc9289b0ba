// A PNG encoder for 8-bit palette images. The pixel data goes into "stored" (uncompressed)
// deflate blocks, so no compression library is needed; the files are larger but valid.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trvl::tool {

struct IndexedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::array<uint8_t, 3>> palette; // 1 to 256 RGB entries
    std::vector<uint8_t> pixels;                 // row by row, palette indices

    IndexedImage(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t{w} * h, 0) {}
    void set(uint32_t x, uint32_t y, uint8_t index) {
        if (x < width && y < height) pixels[size_t{y} * width + x] = index;
    }
};

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// The complete file. Throws std::invalid_argument for an empty image, a palette of the
// wrong size or an index outside the palette.
std::vector<uint8_t> encodePng(const IndexedImage& image);

void writePngFile(const std::string& path, const IndexedImage& image);

// An 8-bit RGB image (rgb: width x height x 3 bytes, top row first), compressed: each row takes
// the "up" filter and runs of equal bytes become deflate matches, which shrinks pictures of
// flat interfaces to a small part of their size. Throws std::invalid_argument for an empty image
// or a wrong byte count.
std::vector<uint8_t> encodeRgbPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

} // namespace trvl::tool
