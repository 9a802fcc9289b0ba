/*
 * Builds PNG files in memory from a palette image or an 8-bit RGB image, and can write the palette
 * kind to disk. Both encoders assemble the signature, an IHDR chunk, the image rows wrapped in a
 * zlib stream and an IEND chunk, and appendChunk frames each chunk with its CRC-32. Palette images
 * go through zlibStored, which copies the rows into uncompressed deflate blocks. RGB images take
 * the up filter and then zlibRuns, which emits one fixed-Huffman block where repeats of the
 * previous byte become distance-1 matches. Both zlib streams end with the Adler-32 of the unpacked
 * bytes.
 */
#include "tools/tarvello5/png_writer.h"

#include "tools/tarvello5/platform.h"

#include <algorithm>
#include <stdexcept>

namespace trvl::tool {

namespace {

// A stored block's length field is 16 bits wide, so no block can hold more; 70000 raw bytes become
// a block of 65535 and a final block of 4465.
constexpr size_t kStoredBlockMax = 65535;

// Most significant byte first, as PNG lengths, CRCs and the zlib checksum require: 13 becomes 00
// 00 00 0D.
void appendU32be(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts only the data, and the CRC covers the type and data but not the length; typeAt
// marks where that CRC span begins.
void appendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    appendU32be(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendU32be(out, crc32(out.data() + typeAt, out.size() - typeAt));
}

// A zlib stream of stored blocks: header, blocks of at most 65535 bytes, Adler-32.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& raw) {
    // The same two-byte zlib header zlibRuns writes; the Adler-32 of the unpacked bytes follows
    // the last block.
    std::vector<uint8_t> out{0x78, 0x01};
    size_t at = 0;
    // A do-while, so an empty input still gets one final block of length 0 and the stream stays
    // valid.
    do {
        const size_t n = std::min(kStoredBlockMax, raw.size() - at);
        const bool last = at + n == raw.size();
        // The block header byte holds only the final-block bit, with type 00 (stored) and zero
        // padding, so the length fields start on a byte boundary.
        out.push_back(last ? 1 : 0);
        const uint16_t len = static_cast<uint16_t>(n);
        // The length goes out little-endian, followed by its ones' complement: a length of 100 is
        // written as 64 00 9B FF.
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

// Deflate bits go out least significant first; Huffman codes most significant first.
class BitWriter {
public:
    // Header fields and extra bits are packed lowest bit first.
    void bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bit((value >> i) & 1u);
    }
    // Huffman codes are packed highest bit first.
    void code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) bit((code >> i) & 1u);
    }
    // Zero bits fill any partial last byte. The buffer is moved out, so the writer is empty
    // afterwards.
    std::vector<uint8_t> finish() {
        if (used_ > 0) out_.push_back(current_);
        return std::move(out_);
    }

private:
    void bit(uint32_t b) {
        // Bits fill each byte from bit 0 upward; the byte is flushed after the eighth.
        current_ = static_cast<uint8_t>(current_ | (b << used_));
        if (++used_ == 8) {
            out_.push_back(current_);
            current_ = 0;
            used_ = 0;
        }
    }
    std::vector<uint8_t> out_;
    uint8_t current_ = 0;
    int used_ = 0;
};

// The fixed Huffman code of a literal/length symbol.
void fixedSymbol(BitWriter& w, uint32_t symbol) {
    // Fixed code ranges by symbol: 'A' (65) becomes 0x71 in 8 bits, the end-of-block symbol 256
    // becomes seven zero bits, and 280 and above use 8 bits starting at 0xC0.
    if (symbol < 144)
        w.code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.code(symbol - 256, 7);
    else
        w.code(0xC0 + symbol - 280, 8);
}

// A match of 3..258 bytes at distance 1 (the byte before repeats).
void fixedRun(BitWriter& w, uint32_t length) {
    static const uint16_t base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // Steps down from the largest base to the largest one not above the length. A length of 12
    // stops at index 8 (base 11), giving symbol 265 and one extra bit of value 1; a length of 258
    // stays at index 28, with symbol 285 and no extra bits.
    int code = 28;
    while (base[code] > length) --code;
    fixedSymbol(w, 257 + static_cast<uint32_t>(code));
    w.bits(length - base[code], extra[code]);
    // The fixed distance code is 5 bits, and code 0 has no extra bits.
    w.code(0, 5); // distance code 0: distance 1
}

// Writes one fixed-Huffman block: each byte goes out as a literal, and the bytes right after it
// that repeat it become one match, capped at the 258-byte maximum match length.
std::vector<uint8_t> zlibRuns(const std::vector<uint8_t>& raw) {
    BitWriter w;
    w.bits(1, 1); // the only block, and the last
    w.bits(1, 2); // fixed Huffman codes
    size_t i = 0;
    while (i < raw.size()) {
        fixedSymbol(w, raw[i]);
        size_t run = 0;
        while (i + 1 + run < raw.size() && raw[i + 1 + run] == raw[i] && run < 258) ++run;
        // A match needs at least 3 bytes, so runs of 1 or 2 stay literals. Five equal bytes give a
        // literal and a match of 4; i advances by 4 and then by 1, to 5.
        if (run >= 3) {
            fixedRun(w, static_cast<uint32_t>(run));
            i += run;
        }
        ++i;
    }
    // The end-of-block symbol has to follow the last literal or match, before the padded bytes are
    // taken.
    fixedSymbol(w, 256);
    std::vector<uint8_t> out{0x78, 0x01};
    const std::vector<uint8_t> body = w.finish();
    out.insert(out.end(), body.begin(), body.end());
    appendU32be(out, adler32(raw.data(), raw.size()));
    return out;
}

} // namespace

// Standard table-driven CRC-32 with the reflected polynomial, which PNG uses. The value is
// inverted on entry and on exit, so passing an earlier result continues a running CRC, and the
// default 0 starts a fresh one. The table is built once, on the first call.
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

// Both sums are reduced modulo 65521 after every byte, so neither can overflow 32 bits. The
// default 1 starts a new checksum, and an earlier result continues one.
uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> encodePng(const IndexedImage& image) {
    // The product is taken in size_t, so a large width times a large height cannot wrap around in
    // 32 bits before the comparison.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height)
        throw std::invalid_argument("PNG: empty image or wrong pixel count");
    if (image.palette.empty() || image.palette.size() > 256)
        throw std::invalid_argument("PNG: the palette needs 1 to 256 entries");
    // Every index is checked, so the encoder never writes a pixel that the PLTE chunk cannot
    // resolve.
    for (const uint8_t index : image.pixels)
        if (index >= image.palette.size()) throw std::invalid_argument("PNG: index outside the palette");

    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    appendU32be(header, image.width);
    appendU32be(header, image.height);
    header.insert(header.end(), {8, 3, 0, 0, 0}); // 8 bits, palette, deflate, no filter, no interlace
    appendChunk(out, "IHDR", header);

    std::vector<uint8_t> palette;
    // Three bytes per entry, so the PLTE length is three times the palette size.
    for (const auto& rgb : image.palette) palette.insert(palette.end(), rgb.begin(), rgb.end());
    appendChunk(out, "PLTE", palette);

    // Every row starts with filter type 0 (none).
    std::vector<uint8_t> raw;
    // Each row is one filter byte plus width indices: a 4x2 image gives 10 bytes.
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

std::vector<uint8_t> encodeRgbPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    const size_t stride = size_t{width} * 3;
    if (width == 0 || height == 0 || rgb.size() != stride * height)
        throw std::invalid_argument("PNG: empty image or wrong byte count");
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    appendU32be(header, width);
    appendU32be(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, adaptive filters, no interlace
    appendChunk(out, "IHDR", header);
    std::vector<uint8_t> raw;
    raw.reserve((stride + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = rgb.data() + y * stride;
        raw.push_back(y == 0 ? 0 : 2); // none, then up
        for (size_t x = 0; x < stride; ++x)
            raw.push_back(y == 0 ? row[x] : static_cast<uint8_t>(row[x] - (row - stride)[x]));
    }
    appendChunk(out, "IDAT", zlibRuns(raw));
    appendChunk(out, "IEND", {});
    return out;
}

void writePngFile(const std::string& path, const IndexedImage& image) {
    writeFileBytes(path, encodePng(image));
}

} // namespace trvl::tool
