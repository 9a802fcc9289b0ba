// Reading and writing preset files on disk. Paths are UTF-8 (converted to UTF-16 for the
// Windows file calls).
#pragma once

#include "core/presets/preset_record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trvl {

inline constexpr uint64_t kMaxPresetFileSize = 64ull * 1024 * 1024;

// Reads and parses a preset file. A single unnamed preset is named after the file's stem.
// On failure presets is empty and error holds a short message.
bool readPresetFileAt(const std::string& path, std::vector<PresetRecord>& presets, std::string& error);

// Writes the record as an .fxp program file, creating or replacing it. The bytes go to a new
// file in the same folder, which then takes the target's place: on any failure the temporary
// file is removed and an existing target keeps its old contents.
bool writePresetFileAt(const std::string& path, const PresetRecord& record);

// The file name without folder and last extension; a leading dot does not start an
// extension, and "." and ".." stay as they are.
std::string pathStem(std::string_view path);

} // namespace trvl
