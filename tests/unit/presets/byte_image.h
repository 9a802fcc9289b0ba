// Builds byte images of chunks and preset files field by field for the tests.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trvl::test {

struct ByteImage {
    std::vector<uint8_t> bytes;

    ByteImage& tag(std::string_view four) {
        for (char c : four) bytes.push_back(static_cast<uint8_t>(c));
        return *this;
    }
    ByteImage& text(std::string_view s) { return tag(s); }
    ByteImage& zeros(size_t n) {
        bytes.resize(bytes.size() + n, 0);
        return *this;
    }
    // A fixed-size text field, zero-filled.
    ByteImage& field(std::string_view s, size_t size) {
        text(s.substr(0, size));
        return zeros(size - std::min(size, s.size()));
    }
    ByteImage& u16le(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    ByteImage& u32le(uint32_t v) {
        for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    ByteImage& u32be(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    ByteImage& f32le(float v) { return u32le(std::bit_cast<uint32_t>(v)); }
    ByteImage& f32be(float v) { return u32be(std::bit_cast<uint32_t>(v)); }
    ByteImage& append(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    size_t size() const { return bytes.size(); }
    const uint8_t* data() const { return bytes.data(); }
};

// Distinct, exactly representable test values: value(i) differs for every i below 3583 and
// lies in (0, 0.4375], inside the domain of every id, so the readers keep it as it is.
inline float testValue(size_t i) { return static_cast<float>(i % 3583 + 1) / 8192.0f; }

// A state chunk with the given fields; `values` holds `count` entries made by testValue.
inline ByteImage stateChunkImage(std::string_view name, uint32_t count, std::string_view settings,
                                 uint32_t version = 1) {
    ByteImage b;
    b.tag("TRVL").u32le(version).u32le(static_cast<uint32_t>(name.size())).text(name).u32le(count);
    for (uint32_t i = 0; i < count; ++i) b.f32le(testValue(i));
    b.u32le(static_cast<uint32_t>(settings.size())).text(settings);
    return b;
}

// The 56-byte program header; kind "FxCk" or "FPCh".
inline ByteImage programHeader(std::string_view kind, uint32_t count, std::string_view name,
                               std::string_view pluginId = "TRVF") {
    ByteImage b;
    b.tag("CcnK").u32be(0).tag(kind).u32be(1).tag(pluginId).u32be(1).u32be(count).field(name, 28);
    return b;
}

// An "FxCk" program with `count` values made by testValue(i + offset).
inline ByteImage valueProgram(std::string_view name, uint32_t count, size_t offset = 0) {
    ByteImage b = programHeader("FxCk", count, name);
    for (uint32_t i = 0; i < count; ++i) b.f32be(testValue(i + offset));
    return b;
}

inline ByteImage bankHeader(std::string_view kind, uint32_t programs) {
    ByteImage b;
    b.tag("CcnK").u32be(0).tag(kind).u32be(1).tag("TRVF").u32be(1).u32be(programs).zeros(128);
    return b;
}

// Legacy record with a Windows-1251 name (4540 bytes), values testValue(i + offset).
inline ByteImage legacy8BitRecord(std::string_view name1251, size_t offset = 0) {
    ByteImage b;
    b.field(name1251, 64).u32le(4540).u32le(0xDEADBEEF);
    for (size_t i = 0; i < 1117; ++i) b.f32le(testValue(i + offset));
    return b;
}

// Legacy record with a UTF-16LE name (4604 bytes).
inline ByteImage legacyUtf16Record(const std::u16string& name, size_t offset = 0) {
    ByteImage b;
    for (size_t i = 0; i < 64; ++i) b.u16le(i < name.size() ? static_cast<uint16_t>(name[i]) : 0);
    b.u32le(4604).u32le(0);
    for (size_t i = 0; i < 1117; ++i) b.f32le(testValue(i + offset));
    return b;
}

} // namespace trvl::test
