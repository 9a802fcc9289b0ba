// The VST3 class id of Tarvello5.
//
// Hosts store this id in every project, so it must never change. It was derived once from the
// CLAP plug-in id "com.velmora.tarvello5" by this rule: the name-based UUID (RFC 4122 version 5,
// SHA-1) of that id in the DNS namespace 6ba7b810-9dad-11d1-80b4-00c04fd430c8, read as four
// big-endian 32-bit words and given to the SDK as an inline UID, so that the id prints the same
// on every platform: 93A6ED4C-9FDC-55CF-8420-2DFDD2FFB64D.
#pragma once

#include <cstdint>

namespace trvl::vst3 {

inline constexpr uint32_t kClassIdWords[4] = {0x93A6ED4Cu, 0x9FDC55CFu, 0x84202DFDu, 0xD2FFB64Du};

} // namespace trvl::vst3
