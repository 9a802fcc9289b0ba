// The class id must be what the documented rule gives for the CLAP id, now and forever.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modules/vst3/class_id.h"

namespace {

// SHA-1 (FIPS 180-4), only for checking the rule.
std::vector<uint8_t> sha1(const std::vector<uint8_t>& message) {
    // The standard SHA-1 starting hash words.
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::vector<uint8_t> m = message;
    const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
    // Padding is a 0x80 byte, then zeros up to 56 mod 64, then the bit length as 8 big-endian
    // bytes. For "abc", 3 + 1 = 4 bytes are padded to 56, and the 8 more make one 64-byte chunk
    // with bit length 24.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    auto rol = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (size_t chunk = 0; chunk < m.size(); chunk += 64) {
        uint32_t w[80];
        // The chunk's 16 big-endian words are expanded to 80, each new word being a one-bit
        // rotation of an XOR of four earlier ones.
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(m[chunk + 4 * i]) << 24 |
                   static_cast<uint32_t>(m[chunk + 4 * i + 1]) << 16 |
                   static_cast<uint32_t>(m[chunk + 4 * i + 2]) << 8 | m[chunk + 4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        // 80 rounds in four groups of 20, each group with its own mixing function and constant.
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20)
                f = (b & c) | (~b & d), k = 0x5A827999u;
            else if (i < 40)
                f = b ^ c ^ d, k = 0x6ED9EBA1u;
            else if (i < 60)
                f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
            else
                f = b ^ c ^ d, k = 0xCA62C1D6u;
            const uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d, d = c, c = rol(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::vector<uint8_t> out;
    // The five words are written out big-endian, giving the 20-byte digest.
    for (uint32_t x : h)
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(x >> (8 * i)));
    return out;
}

} // namespace

TEST(Vst3ClassId, IsTheVersion5UuidOfTheClapIdInTheDnsNamespace) {
    // RFC 4122 4.3: SHA-1 over namespace bytes + name, version 5, RFC 4122 variant.
    std::vector<uint8_t> input = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                  0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    const std::string id = "com.velmora.tarvello5";
    // The CLAP id is appended as the name after the 16 namespace bytes.
    input.insert(input.end(), id.begin(), id.end());
    std::vector<uint8_t> u = sha1(input);
    // Only the first 16 of the 20 hash bytes form the UUID.
    u.resize(16);
    // The top nibble of byte 6 becomes 5, the version.
    u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x50);
    // The top two bits of byte 8 become binary 10, the variant.
    u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80);
    // Bytes 4w to 4w+3 are packed big-endian into word w and compared with kClassIdWords[w].
    for (int word = 0; word < 4; ++word) {
        const uint32_t expected = static_cast<uint32_t>(u[4 * word]) << 24 |
                                  static_cast<uint32_t>(u[4 * word + 1]) << 16 |
                                  static_cast<uint32_t>(u[4 * word + 2]) << 8 | u[4 * word + 3];
        EXPECT_EQ(trvl::vst3::kClassIdWords[word], expected) << word;
    }
    // The published id, as hosts print it.
    EXPECT_EQ(trvl::vst3::kClassIdWords[0], 0x93A6ED4Cu);
    EXPECT_EQ(trvl::vst3::kClassIdWords[3], 0xD2FFB64Du);
}

TEST(Vst3ClassId, Sha1OfTheCheckIsRight) {
    const std::string abc = "abc";
    // Checks the hash routine itself on "abc", whose padding fits in one chunk.
    const std::vector<uint8_t> d = sha1(std::vector<uint8_t>(abc.begin(), abc.end()));
    const uint8_t expected[] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    EXPECT_EQ(d, std::vector<uint8_t>(expected, expected + 20));
}
