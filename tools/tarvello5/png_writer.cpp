#include "tools/tarvello5/png_writer.h"

#include "tools/tarvello5/platform.h"

#include <algorithm>
#include <stdexcept>

namespace trvl::tool {

namespace {

constexpr size_t kStoredBlockMax = 65535;

void appendU32be(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void appendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    appendU32be(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendU32be(out, crc32(out.data() + typeAt, out.size() - typeAt));
}

// A zlib stream of stored blocks: header, blocks of at most 65535 bytes, Adler-32.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out{0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min(kStoredBlockMax, raw.size() - at);
        const bool last = at + n == raw.size();
        out.push_back(last ? 1 : 0);
        const uint16_t len = static_cast<uint16_t>(n);
        const uint16_t nlen = static_cast<uint16_t>(~len);
        out.insert(out.end(), {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                               static_cast<uint8_t>(nlen), static_cast<uint8_t>(nlen >> 8)});
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    appendU32be(out, adler32(raw.data(), raw.size()));
    return out;
}

} // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> encodePng(const IndexedImage& image) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height)
        throw std::invalid_argument("PNG: empty image or wrong pixel count");
    if (image.palette.empty() || image.palette.size() > 256)
        throw std::invalid_argument("PNG: the palette needs 1 to 256 entries");
    for (const uint8_t index : image.pixels)
        if (index >= image.palette.size()) throw std::invalid_argument("PNG: index outside the palette");

    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    appendU32be(header, image.width);
    appendU32be(header, image.height);
    header.insert(header.end(), {8, 3, 0, 0, 0}); // 8 bits, palette, deflate, no filter, no interlace
    appendChunk(out, "IHDR", header);

    std::vector<uint8_t> palette;
    for (const auto& rgb : image.palette) palette.insert(palette.end(), rgb.begin(), rgb.end());
    appendChunk(out, "PLTE", palette);

    // Every row starts with filter type 0 (none).
    std::vector<uint8_t> raw;
    raw.reserve((size_t{image.width} + 1) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(size_t{y} * image.width);
        raw.insert(raw.end(), row, row + image.width);
    }
    appendChunk(out, "IDAT", zlibStored(raw));
    appendChunk(out, "IEND", {});
    return out;
}

void writePngFile(const std::string& path, const IndexedImage& image) {
    writeFileBytes(path, encodePng(image));
}

} // namespace trvl::tool
