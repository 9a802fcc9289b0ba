// .fxp / .fxb preset containers (big-endian "CcnK" records): one reader for every kind
// the plug-in understands and one writer for a plain program file.
#pragma once

#include "core/presets/preset_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trvl {

inline constexpr size_t kFxpFileSize = 4524;

// Banks are cut off after this many programs. A program of a bank can be as short as its
// 56-byte header, so without a limit a large file would need about 80 times its size in
// memory.
inline constexpr size_t kMaxPresetsPerFile = 16384;

// Reads a program file, a bank (values or opaque legacy records) or a bare state chunk.
// Empty on failure; the reason goes to *error when error is not null. At most maxPresets
// programs are returned, each with its values finite and within their domains.
std::vector<PresetRecord> readPresetFile(const uint8_t* bytes, size_t length, std::string* error = nullptr,
                                         size_t maxPresets = kMaxPresetsPerFile);

// A plain "FxCk" program with all values: always kFxpFileSize bytes.
std::vector<uint8_t> writeFxp(const PresetRecord& record);

} // namespace trvl
