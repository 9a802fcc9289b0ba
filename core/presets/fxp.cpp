/*
 * Parses preset images into PresetRecords by their leading tags and writes single value programs.
 * readPresetFile sends a bare "TRVL" state to readStateChunk. Otherwise it requires a "CcnK"
 * header carrying the "TRVF" plug-in id and splits by kind into a value program, an opaque legacy
 * chunk, a value bank or a chunk bank. Value programs go through readValueProgram and legacy
 * records through readLegacyRecord, and both pass their values through clampToDomains. Length
 * checks come before the reads, so a short file or an oversized count ends parsing instead of
 * reading past the buffer.
 */
#include "core/presets/fxp.h"

#include "core/params/value_domains.h"
#include "core/presets/byte_io.h"
#include "core/presets/state_chunk.h"
#include "core/presets/text_codec.h"

#include <algorithm>

namespace trvl {
namespace {

// The program header holds the tag, size, kind, version, plug-in id, plug-in version, value count
// and a 28-byte name, so the values start at 56.
constexpr uint64_t kProgramHeaderSize = 56;
constexpr uint64_t kBankHeaderSize = 156;
constexpr size_t kNameFieldSize = 28;
// This is one byte short of the field, so a written name always keeps a terminating zero.
constexpr size_t kMaxWrittenNameBytes = 27;

// Old versions stored one of these records per program inside opaque chunks: a name
// field, a u32 holding the record's own length (which tells the two layouts apart), an
// unused u32 and the values, all little-endian.
constexpr uint64_t kLegacy8BitSize = 4540;
constexpr uint64_t kLegacyUtf16Size = 4604;

void setError(std::string* error, const char* text) {
    if (error) *error = text;
}

// Values of an "FxCk" program at p: count from p+24, name from p+28, values from p+56.
// The caller has checked that all count values are present.
PresetRecord readValueProgram(const uint8_t* p, uint64_t count) {
    PresetRecord record;
    record.name = decodeWindows1251(p + 28, kNameFieldSize);
    // Stored values beyond the record's size are skipped, and parameters the file lacks stay zero.
    const uint64_t stored = std::min<uint64_t>(count, record.values.size());
    bytes::readF32beRun(p + kProgramHeaderSize, static_cast<size_t>(stored), record.values.data());
    clampToDomains(record.values.data());
    return record;
}

// Parses one legacy record with `available` bytes at p; returns its length, 0 on failure.
uint64_t readLegacyRecord(const uint8_t* p, uint64_t available, PresetRecord& record) {
    uint64_t valuesAt = 0;
    PresetRecord parsed;
    // The record's own length field chooses the layout. With 4540, a 64-byte 8-bit name is
    // followed by values at 72. With 4604, a 64-unit UTF-16 name is followed by values at 136.
    // Both layouts leave 4468 bytes of values.
    if (available >= kLegacy8BitSize && bytes::readU32le(p + 64) == kLegacy8BitSize) {
        parsed.name = decodeWindows1251(p, 64);
        valuesAt = 72;
    } else if (available >= kLegacyUtf16Size && bytes::readU32le(p + 128) == kLegacyUtf16Size) {
        parsed.name = decodeUtf16LeName(p, 64);
        valuesAt = 136;
    } else {
        return 0;
    }
    // Here available is at least the record length, so the whole value run is present.
    bytes::readF32leRun(p + valuesAt, parsed.values.size(), parsed.values.data());
    clampToDomains(parsed.values.data());
    record = std::move(parsed);
    return valuesAt == 72 ? kLegacy8BitSize : kLegacyUtf16Size;
}

} // namespace

std::vector<PresetRecord> readPresetFile(const uint8_t* b, size_t length, std::string* error,
                                         size_t maxPresets) {
    std::vector<PresetRecord> presets;
    const uint64_t L = length;

    // A bare state chunk carries one preset, and its settings text is dropped here.
    if (L >= 4 && bytes::hasTag(b, "TRVL")) {
        PresetRecord record;
        std::string settings;
        if (!readStateChunk(b, length, record, settings)) {
            setError(error, "damaged Tarvello state");
            return {};
        }
        presets.push_back(std::move(record));
        return presets;
    }
    if (L < kProgramHeaderSize || !bytes::hasTag(b, "CcnK")) {
        setError(error, "not an .fxp / .fxb file");
        return {};
    }
    if (!bytes::hasTag(b + 16, "TRVF")) {
        setError(error, "this preset is for another plug-in");
        return {};
    }

    const uint8_t* kind = b + 8;
    if (bytes::hasTag(kind, "FxCk")) {
        const uint64_t count = bytes::readU32be(b + 24);
        // L is at least 56 here, so the subtraction cannot wrap. For example, 1117 values need
        // 4468 bytes, which makes a 4524-byte file.
        if (L - kProgramHeaderSize < 4 * count) {
            setError(error, "the file is cut short");
            return {};
        }
        presets.push_back(readValueProgram(b, count));
        return presets;
    }

    if (bytes::hasTag(kind, "FPCh")) {
        if (L < 60) {
            setError(error, "the file is cut short");
            return {};
        }
        // The opaque chunk's size sits right after the program header, and its bytes follow from
        // 60.
        const uint64_t size = bytes::readU32be(b + 56);
        if (L < size + 60) {
            setError(error, "the file is cut short");
            return {};
        }
        PresetRecord record;
        if (readLegacyRecord(b + 60, size, record) == 0) {
            setError(error, "unknown chunk format");
            return {};
        }
        // A legacy record without a name takes the program's name field at 28.
        if (record.name.empty()) record.name = decodeWindows1251(b + 28, kNameFieldSize);
        presets.push_back(std::move(record));
        return presets;
    }

    if (bytes::hasTag(kind, "FxBk")) {
        const uint64_t programs = bytes::readU32be(b + 24);
        uint64_t h = kBankHeaderSize;
        // A program that does not fit or does not look right ends the bank quietly.
        for (uint64_t i = 0; i < programs && presets.size() < maxPresets; ++i) {
            // Each program needs its own CcnK and FxCk tags. The first one that fails ends the
            // loop and keeps what was read so far.
            if (L < h + kProgramHeaderSize || !bytes::hasTag(b + h, "CcnK") ||
                !bytes::hasTag(b + h + 8, "FxCk"))
                break;
            const uint64_t count = bytes::readU32be(b + h + 24);
            if (L - h - kProgramHeaderSize < 4 * count) break;
            presets.push_back(readValueProgram(b + h, count));
            // Programs follow one another without padding, each taking 56 + 4 × count bytes.
            h += kProgramHeaderSize + 4 * count;
        }
        if (presets.empty()) setError(error, "no programs in the bank");
        return presets;
    }

    if (bytes::hasTag(kind, "FBCh")) {
        if (L < 160) {
            setError(error, "the file is cut short");
            return {};
        }
        const uint64_t size = bytes::readU32be(b + 156);
        // A declared chunk size longer than the file is cut to the file's end rather than refused.
        const uint64_t end = std::min(size + 160, L);
        uint64_t m = 160;
        while (m < end && presets.size() < maxPresets) {
            PresetRecord record;
            // A record that does not fit in the rest of the chunk, or has an unknown length field,
            // ends the loop.
            const uint64_t used = readLegacyRecord(b + m, end - m, record);
            if (used == 0) break;
            presets.push_back(std::move(record));
            m += used;
        }
        if (presets.empty()) setError(error, "unknown chunk format");
        return presets;
    }

    setError(error, "unknown .fxp kind");
    return {};
}

std::vector<uint8_t> writeFxp(const PresetRecord& record) {
    std::vector<uint8_t> out;
    out.reserve(kFxpFileSize);
    bytes::appendTag(out, "CcnK");
    // The size field counts the bytes after this field and the tag: 4524 - 8 = 4516.
    bytes::appendU32be(out, static_cast<uint32_t>(kFxpFileSize - 8));
    bytes::appendTag(out, "FxCk");
    bytes::appendU32be(out, 1);
    bytes::appendTag(out, "TRVF");
    bytes::appendU32be(out, 1);
    bytes::appendU32be(out, static_cast<uint32_t>(record.values.size()));
    std::string name = encodeWindows1251(record.name);
    // The name is cut to the byte limit before being padded with zeros to 28. Windows-1251 uses
    // one byte per character, so no character is split.
    if (name.size() > kMaxWrittenNameBytes) name.resize(kMaxWrittenNameBytes);
    name.resize(kNameFieldSize, '\0');
    out.insert(out.end(), name.begin(), name.end());
    // The values fill the rest of the file, written in place rather than byte by byte.
    const size_t valuesAt = out.size();
    out.resize(valuesAt + 4 * record.values.size());
    for (size_t j = 0; j < record.values.size(); ++j)
        bytes::putU32be(out.data() + valuesAt + 4 * j, std::bit_cast<uint32_t>(record.values[j]));
    return out;
}

} // namespace trvl
