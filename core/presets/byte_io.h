// Bounds are checked by the callers before every read; these only assemble the bytes.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trvl::bytes {

inline uint32_t readU32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint32_t readU32be(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Stored values are untrusted: NaN and infinities would poison the engine, so they read as 0.
inline float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

inline float readF32le(const uint8_t* p) { return finiteOrZero(std::bit_cast<float>(readU32le(p))); }
inline float readF32be(const uint8_t* p) { return finiteOrZero(std::bit_cast<float>(readU32be(p))); }

// `count` stored values from p into out, each as readF32le / readF32be reads it; the caller has
// checked that all 4 * count bytes are there. Out of line so that the fuzzers can leave these
// plain copies out of their coverage tracing.
void readF32leRun(const uint8_t* p, size_t count, float* out);
void readF32beRun(const uint8_t* p, size_t count, float* out);

inline void putU32be(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline void appendU32le(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}

inline void appendU32be(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

inline void appendTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

inline bool hasTag(const uint8_t* p, const char (&tag)[5]) {
    return p[0] == static_cast<uint8_t>(tag[0]) && p[1] == static_cast<uint8_t>(tag[1]) &&
           p[2] == static_cast<uint8_t>(tag[2]) && p[3] == static_cast<uint8_t>(tag[3]);
}

} // namespace trvl::bytes
