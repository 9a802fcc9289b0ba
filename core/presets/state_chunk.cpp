/*
 * Serialises a preset record plus a settings text into the host state bytes, parses them back and
 * pulls single values out of the settings text. The layout is "TRVL", a u32 version and a u32 name
 * length n, with the name at 12. A u32 value count sits at 12+n, the values run from 16+n, and
 * then come an optional u32 length and the settings text. readStateChunk hands non-"TRVL" input to
 * readPresetFile, which in turn sends "TRVL" input back here. findNumber and findObject share
 * findValueStart.
 */
#include "core/presets/state_chunk.h"

#include "core/params/c_number.h"
#include "core/params/value_domains.h"

#include "core/presets/byte_io.h"
#include "core/presets/fxp.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace trvl {
namespace {

// Position right after the first "key": in the text, or npos.
size_t findValueStart(std::string_view text, std::string_view key) {
    // The pattern is built as "key": so that, for example, "factory" does not match inside
    // "myfactory" and a key only matches when a colon directly follows it.
    std::string pattern;
    pattern.reserve(key.size() + 3);
    pattern.push_back('"');
    pattern.append(key);
    pattern.append("\":");
    const size_t at = text.find(pattern);
    return at == std::string_view::npos ? at : at + pattern.size();
}

} // namespace

std::vector<uint8_t> writeStateChunk(const PresetRecord& record, std::string_view settingsText) {
    std::vector<uint8_t> out;
    // The fixed 20 bytes are five u32 fields: tag, version, name length, value count and settings
    // length.
    out.reserve(20 + record.name.size() + 4 * record.values.size() + settingsText.size());
    bytes::appendTag(out, "TRVL");
    bytes::appendU32le(out, kStateChunkVersion);
    bytes::appendU32le(out, static_cast<uint32_t>(record.name.size()));
    out.insert(out.end(), record.name.begin(), record.name.end());
    bytes::appendU32le(out, static_cast<uint32_t>(record.values.size()));
    for (float v : record.values) bytes::appendU32le(out, std::bit_cast<uint32_t>(v));
    bytes::appendU32le(out, static_cast<uint32_t>(settingsText.size()));
    out.insert(out.end(), settingsText.begin(), settingsText.end());
    return out;
}

bool readStateChunk(const uint8_t* bytes, size_t length, PresetRecord& record, std::string& settingsText) {
    const uint64_t L = length;
    // Inputs under four bytes skip this branch and fail the length check below. A maxPresets of 1
    // stops a bank after its first program.
    if (L >= 4 && !bytes::hasTag(bytes, "TRVL")) {
        // Hosts and users sometimes hand over a preset file where a state belongs.
        std::vector<PresetRecord> presets = readPresetFile(bytes, length, nullptr, 1);
        if (presets.empty()) return false;
        record = std::move(presets.front());
        settingsText.clear();
        return true;
    }
    // A version of zero is refused, and any other version is read with this layout.
    if (L < 8 || bytes::readU32le(bytes + 4) == 0) return false;
    if (L < 12) return false;
    const uint64_t n = bytes::readU32le(bytes + 8);
    if (12 + n > L) return false;
    if (16 + n > L) return false;
    const uint64_t count = bytes::readU32le(bytes + 12 + n);
    // With a three-byte name and 1117 values, the count sits at 15, the values start at 19 and
    // valuesEnd is 4487. The sums are kept in 64 bits, so a huge n or count cannot wrap.
    const uint64_t valuesEnd = 16 + n + 4 * count;
    if (valuesEnd > L) return false;

    PresetRecord parsed;
    parsed.name.assign(reinterpret_cast<const char*>(bytes + 12), static_cast<size_t>(n));
    const uint8_t* values = bytes + 16 + n;
    // Extra stored values are ignored, and missing ones stay zero from the record's initialiser.
    const uint64_t stored = count < parsed.values.size() ? count : parsed.values.size();
    bytes::readF32leRun(values, static_cast<size_t>(stored), parsed.values.data());
    clampToDomains(parsed.values.data());

    std::string settings;
    // The settings text is optional: a missing length, or one reaching past the end, leaves it
    // empty without failing the parse.
    if (valuesEnd + 4 <= L) {
        const uint64_t j = bytes::readU32le(bytes + valuesEnd);
        if (valuesEnd + 4 + j <= L)
            settings.assign(reinterpret_cast<const char*>(bytes + valuesEnd + 4), static_cast<size_t>(j));
    }
    record = std::move(parsed);
    settingsText = std::move(settings);
    return true;
}

std::string buildSettingsText(float bypass, int32_t factoryIndex, std::string_view editorState) {
    std::string text = "{\"bypass\":";
    // Bypass is written as 1 from 0.5 upward and as 0 below that.
    text += bypass >= 0.5f ? '1' : '0';
    text += ",\"factory\":";
    text += std::to_string(factoryIndex);
    if (!editorState.empty()) {
        text += ",\"editor\":";
        text.append(editorState);
    }
    text += '}';
    return text;
}

double findNumber(std::string_view text, std::string_view key, double fallback) {
    const size_t start = findValueStart(text, key);
    if (start == std::string_view::npos) return fallback;
    // A zero byte ends the number as it would end a C string.
    const std::string_view rest = text.substr(start);
    return parseCNumber(rest.substr(0, rest.find('\0')));
}

std::string findObject(std::string_view text, std::string_view key) {
    const size_t start = findValueStart(text, key);
    if (start == std::string_view::npos || start >= text.size() || text[start] != '{') return {};
    size_t depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}') {
            // For the key editor in {"editor":{"a":{}}}, the depth goes 1, 2, 1, 0 and the result
            // is {"a":{}}, so the outer closing brace is never reached.
            if (--depth == 0) return std::string(text.substr(start, i - start + 1));
        }
    }
    return {};
}

} // namespace trvl
