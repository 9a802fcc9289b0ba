/*
 * Loops decoding runs of consecutive 4-byte floats, with each non-finite value read as zero.
 */
#include "core/presets/byte_io.h"

namespace trvl::bytes {

void readF32leRun(const uint8_t* p, size_t count, float* out) {
    for (size_t i = 0; i < count; ++i) out[i] = readF32le(p + 4 * i);
}

void readF32beRun(const uint8_t* p, size_t count, float* out) {
    for (size_t i = 0; i < count; ++i) out[i] = readF32be(p + 4 * i);
}

} // namespace trvl::bytes
