// The byte string the host stores for an instance: "TRVL", a version, the preset name,
// the values and a small settings text (host bypass, factory row, editor object).
#pragma once

#include "core/presets/preset_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trvl {

inline constexpr uint32_t kStateChunkVersion = 1;

// The state extension's load refuses a stream longer than this.
inline constexpr size_t kMaxStateBytes = 16u * 1024 * 1024;

// "TRVL", version 1, the name, 1117 values and the settings text, integers and floats
// little-endian. Lengths are written as their low 32 bits.
std::vector<uint8_t> writeStateChunk(const PresetRecord& record, std::string_view settingsText);

// Parses a state chunk or, when the first four bytes are not "TRVL", a preset file image
// (taking its first program, with an empty settings text). On failure the outputs are
// left untouched. A missing or cut settings text is not a failure. Non-finite values read
// as 0 and every value is brought into its domain (see value_domains.h).
bool readStateChunk(const uint8_t* bytes, size_t length, PresetRecord& record, std::string& settingsText);

// {"bypass":0|1,"factory":<n>} with ,"editor":<editorState> before the brace when the
// editor state is not empty.
std::string buildSettingsText(float bypass, int32_t factoryIndex, std::string_view editorState);

// The number after the first "key": in the text, read as strtod reads it in the C locale
// (so 0 when nothing converts); fallback when the key is absent.
double findNumber(std::string_view text, std::string_view key, double fallback);

// The brace-balanced object right after the first "key": (no space allowed before the
// brace); empty when there is none or it never closes.
std::string findObject(std::string_view text, std::string_view key);

} // namespace trvl
