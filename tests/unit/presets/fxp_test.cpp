/*
 * Tests readPresetFile and writeFxp. It checks the program file layout the writer produces and how
 * names are encoded and cut, then reads program files, value banks, legacy chunk records in both
 * name layouts and state chunks, and checks the error text of each failure. read() wraps
 * readPresetFile and caps the length to the image, so a test can present a cut file by passing a
 * shorter length. expectTestValues checks that the first count values carry testValue(i + offset)
 * and that the rest are zero. Bank cases check that reading stops quietly at the first bad program
 * and that results are capped at kMaxPresetsPerFile.
 */
#include "core/presets/fxp.h"

#include "core/presets/state_chunk.h"
#include "tests/unit/presets/byte_image.h"

#include <gtest/gtest.h>

#include <limits>

namespace trvl {
namespace {

using test::bankHeader;
using test::ByteImage;
using test::legacy8BitRecord;
using test::legacyUtf16Record;
using test::programHeader;
using test::testValue;
using test::valueProgram;

// "P" followed by the decimal index, so 12 gives "P12"; the bank cases name their programs this
// way.
std::string programName(int i) {
    std::string name(1, 'P');
    name += std::to_string(i);
    return name;
}

struct ReadResult {
    std::vector<PresetRecord> presets;
    std::string error;
};

// SIZE_MAX presents the whole image, and any longer length is cut to its size. error stays empty
// when the read succeeds.
ReadResult read(const ByteImage& image, size_t length = SIZE_MAX) {
    ReadResult r;
    r.presets = readPresetFile(image.data(), std::min(length, image.size()), &r.error);
    return r;
}

PresetRecord recordWithTestValues(std::string name, size_t offset = 0) {
    PresetRecord r;
    r.name = std::move(name);
    for (size_t i = 0; i < r.values.size(); ++i) r.values[i] = testValue(i + offset);
    return r;
}

// Values past count must read back as 0.0f, so a short program leaves the rest of the preset at
// zero. ASSERT_EQ returns at the first mismatch, so one wrong value is reported once.
void expectTestValues(const PresetRecord& r, size_t count, size_t offset = 0) {
    for (size_t i = 0; i < r.values.size(); ++i)
        ASSERT_EQ(r.values[i], i < count ? testValue(i + offset) : 0.0f) << "value " << i;
}

TEST(FxpWrite, ProgramFileLayout) {
    const std::vector<uint8_t> file = writeFxp(recordWithTestValues("FLT Phone Crunch"));
    // 4524 bytes: the 56-byte header plus 1117 values of 4 bytes.
    ASSERT_EQ(file.size(), 4524u);
    // programHeader writes 0 as the byte size; the writer fills in 4516, the file size less the
    // tag and the size field themselves.
    ByteImage header = programHeader("FxCk", 1117, "FLT Phone Crunch");
    header.bytes[4] = 0x00; // byte size 4516 = 0x11A4, big-endian
    header.bytes[5] = 0x00;
    header.bytes[6] = 0x11;
    header.bytes[7] = 0xA4;
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 56), header.bytes);
    ByteImage values;
    for (size_t i = 0; i < 1117; ++i) values.f32be(testValue(i));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 56, file.end()), values.bytes);
}

struct NameCase {
    const char* what;
    std::string name;
    std::string field; // the 28 bytes at offset 28, without the zero fill
    std::string readBack;
};

TEST(FxpWrite, NamesAreWindows1251CutTo27Bytes) {
    const std::string cyr = "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0"; // U+0401 U+043B U+043A U+0430
    const std::string long28 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01";
    // 20 Cyrillic letters are 40 UTF-8 bytes but only 20 bytes in the file.
    std::string cyr20;
    for (int i = 0; i < 5; ++i) cyr20 += cyr;
    // A character with no Windows-1251 form is written as '?', and that '?' is what reads back. 28
    // ASCII bytes are cut to 27, so the last byte of the field stays zero. A name counts bytes as
    // written, not as UTF-8, so 20 Cyrillic letters still fit.
    const std::vector<NameCase> cases = {
        {"Cyrillic", cyr, "\xA8\xEB\xEA\xE0", cyr},
        {"caf + e acute", "caf\xC3\xA9", "caf?", "caf?"},
        {"28 ASCII bytes", long28, long28.substr(0, 27), long28.substr(0, 27)},
        {"20 Cyrillic letters fit", cyr20,
         "\xA8\xEB\xEA\xE0\xA8\xEB\xEA\xE0\xA8\xEB\xEA\xE0\xA8\xEB\xEA\xE0\xA8\xEB\xEA\xE0", cyr20},
        {"empty", "", "", ""},
    };
    for (const NameCase& c : cases) {
        const std::vector<uint8_t> file = writeFxp(recordWithTestValues(c.name));
        std::string field(file.begin() + 28, file.begin() + 56);
        // The name field starts at offset 28, after seven 4-byte fields, and the writer zero-fills
        // it past the name.
        EXPECT_EQ(field, c.field + std::string(28 - c.field.size(), '\0')) << c.what;
        const ReadResult r = read(ByteImage{file});
        ASSERT_EQ(r.presets.size(), 1u) << c.what;
        EXPECT_EQ(r.presets[0].name, c.readBack) << c.what;
        // The name never disturbs the 1117 values that follow it.
        expectTestValues(r.presets[0], 1117);
    }
}

struct ErrorCase {
    const char* what;
    ByteImage image;
    const char* error;
};

TEST(FxpRead, EveryFailureHasItsMessage) {
    ByteImage zeros40;
    zeros40.zeros(40);
    ByteImage short55 = programHeader("FxCk", 0, "x");
    // One byte short of the 56-byte header.
    short55.bytes.resize(55);
    ByteImage riff = programHeader("FxCk", 0, "x");
    riff.bytes[0] = 'R';
    // Neither the kind nor the id is known; the id is checked first, so the error names another
    // plug-in, while FxXX with this id gives the unknown-kind error.
    ByteImage otherPlugin = programHeader("ABCD", 0, "x", "ZZZZ");
    ByteImage valuesCut = valueProgram("cut", 1117);
    valuesCut.bytes.pop_back();
    ByteImage fpchNoSize = programHeader("FPCh", 0, "x");
    // Three bytes after an FPCh header, too few for its 4-byte chunk size.
    fpchNoSize.zeros(3);
    ByteImage fpchChunkCut = programHeader("FPCh", 0, "x");
    fpchChunkCut.u32be(4540).append(legacy8BitRecord("rec").bytes);
    fpchChunkCut.bytes.pop_back();
    ByteImage fpchGarbage = programHeader("FPCh", 0, "x");
    fpchGarbage.u32be(5000).zeros(5000);
    ByteImage fpchWrongSizeField = programHeader("FPCh", 0, "x");
    ByteImage wrongRecord = legacy8BitRecord("rec");
    // Byte 64 is the low byte of the record's own little-endian size, so 4540 becomes 4541 and the
    // record no longer matches its layout.
    wrongRecord.bytes[64] = 0xBD; // 4541
    fpchWrongSizeField.u32be(4540).append(wrongRecord.bytes);
    ByteImage fbchShort = bankHeader("FBCh", 0);
    fbchShort.zeros(3);
    ByteImage fbchGarbage = bankHeader("FBCh", 0);
    fbchGarbage.u32be(4540).zeros(4540);
    ByteImage fbchEmpty = bankHeader("FBCh", 0);
    // With a chunk size of 0 the record after it lies outside the chunk and is not read.
    fbchEmpty.u32be(0).append(legacy8BitRecord("beyond the chunk").bytes);
    ByteImage bankNoPrograms = bankHeader("FxBk", 0);
    ByteImage bankWrongFirst = bankHeader("FxBk", 2);
    bankWrongFirst.append(programHeader("FPCh", 0, "x").bytes);
    ByteImage bankShortHeader = bankHeader("FxBk", 3);
    // Cut to 100 bytes, shorter than the 156-byte bank header.
    bankShortHeader.bytes.resize(100);
    // A TRVL chunk of version 0 is reported as a damaged state rather than tried as a preset file.
    ByteImage badState = test::stateChunkImage("x", 1117, "{}", 0);

    const std::vector<ErrorCase> cases = {
        {"TRVL with version 0", badState, "damaged Tarvello state"},
        {"40 zero bytes", zeros40, "not an .fxp / .fxb file"},
        {"55 bytes", short55, "not an .fxp / .fxb file"},
        {"no CcnK", riff, "not an .fxp / .fxb file"},
        {"other plug-in id, unknown kind", otherPlugin, "this preset is for another plug-in"},
        {"FxCk values cut", valuesCut, "the file is cut short"},
        {"FPCh without its size", fpchNoSize, "the file is cut short"},
        {"FPCh chunk cut", fpchChunkCut, "the file is cut short"},
        {"FPCh chunk of garbage", fpchGarbage, "unknown chunk format"},
        {"FPCh record with a wrong size field", fpchWrongSizeField, "unknown chunk format"},
        {"FBCh without its size", fbchShort, "the file is cut short"},
        {"FBCh chunk of garbage", fbchGarbage, "unknown chunk format"},
        {"FBCh of size 0", fbchEmpty, "unknown chunk format"},
        {"FxBk with no programs", bankNoPrograms, "no programs in the bank"},
        {"FxBk whose first program is not FxCk", bankWrongFirst, "no programs in the bank"},
        {"FxBk shorter than its header", bankShortHeader, "no programs in the bank"},
        {"unknown kind", programHeader("FxXX", 0, "x"), "unknown .fxp kind"},
    };
    for (const ErrorCase& c : cases) {
        const ReadResult r = read(c.image);
        EXPECT_TRUE(r.presets.empty()) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        // Without an error text the result is the same.
        EXPECT_TRUE(readPresetFile(c.image.data(), c.image.size()).empty()) << c.what;
    }
}

TEST(FxpRead, ProgramValueCounts) {
    const ReadResult four = read(valueProgram("Four", 4));
    ASSERT_EQ(four.presets.size(), 1u);
    EXPECT_EQ(four.presets[0].name, "Four");
    expectTestValues(four.presets[0], 4);

    const ByteImage big = valueProgram("Big", 2000);
    // 8056 bytes: the 56-byte header plus 2000 values of 4 bytes.
    ASSERT_EQ(big.size(), 8056u);
    // Every declared value must be present, even those past the 1117 kept, or the file counts as
    // cut short.
    EXPECT_EQ(read(big, 8055).error, "the file is cut short");
    const ReadResult all = read(big);
    ASSERT_EQ(all.presets.size(), 1u);
    // Of the 2000 values only the first 1117 are kept; the rest are read past.
    expectTestValues(all.presets[0], 1117);

    const ReadResult none = read(valueProgram("", 0));
    ASSERT_EQ(none.presets.size(), 1u);
    // A program declaring 0 values still yields one preset, all zero and with an empty name.
    expectTestValues(none.presets[0], 0);

    ByteImage huge = programHeader("FxCk", 0xFFFFFFFFu, "x");
    huge.zeros(64);
    // A count of 0xFFFFFFFF over 64 bytes of data is reported as cut short.
    EXPECT_EQ(read(huge).error, "the file is cut short");
}

TEST(FxpRead, NonFiniteValuesBecomeZero) {
    ByteImage fxp = programHeader("FxCk", 3, "x");
    fxp.f32be(std::numeric_limits<float>::quiet_NaN())
        .f32be(-std::numeric_limits<float>::infinity())
        .f32be(0.25f);
    const ReadResult r = read(fxp);
    ASSERT_EQ(r.presets.size(), 1u);
    EXPECT_EQ(r.presets[0].values[0], 0.0f);
    EXPECT_EQ(r.presets[0].values[1], 0.0f);
    EXPECT_EQ(r.presets[0].values[2], 0.25f);

    ByteImage record = legacy8BitRecord("n");
    const uint8_t infinityLe[] = {0x00, 0x00, 0x80, 0x7F};
    const uint8_t nanLe[] = {0x01, 0x00, 0x80, 0x7F};
    // Over the first two values of the record: its 64-byte name and two 4-byte fields put the
    // first value at offset 72.
    std::copy(std::begin(infinityLe), std::end(infinityLe), record.bytes.begin() + 72);
    std::copy(std::begin(nanLe), std::end(nanLe), record.bytes.begin() + 76);
    ByteImage fpch = programHeader("FPCh", 0, "x");
    fpch.u32be(4540).append(record.bytes);
    const ReadResult legacy = read(fpch);
    ASSERT_EQ(legacy.presets.size(), 1u);
    EXPECT_EQ(legacy.presets[0].values[0], 0.0f);
    EXPECT_EQ(legacy.presets[0].values[1], 0.0f);
    // The third value is left as it was written.
    EXPECT_EQ(legacy.presets[0].values[2], testValue(2));
}

TEST(FxpRead, ValueBanksStopQuietlyAtTheFirstBadProgram) {
    const auto bankOf = [](uint32_t declared, int good) {
        ByteImage b = bankHeader("FxBk", declared);
        for (int i = 0; i < good; ++i)
            b.append(valueProgram(programName(i), 1117, static_cast<size_t>(i)).bytes);
        return b;
    };
    ByteImage wrongThird = bankOf(4, 2);
    ByteImage third = valueProgram("P2", 1117, 2);
    third.bytes[11] = 'X'; // "FxCX"
    wrongThird.append(third.bytes);
    ByteImage cutThird = bankOf(3, 2);
    cutThird.append(valueProgram("P2", 1117, 2).bytes);
    cutThird.bytes.pop_back();
    ByteImage shortHeaderThird = bankOf(3, 2);
    shortHeaderThird.zeros(55);
    ByteImage notCcnKThird = bankOf(3, 2);
    ByteImage p2 = valueProgram("P2", 1117, 2);
    p2.bytes[0] = 'X';
    notCcnKThird.append(p2.bytes);
    ByteImage mixedCounts = bankHeader("FxBk", 2);
    // Programs of 3 and of 2000 values may share a bank; each is read by its own count.
    mixedCounts.append(valueProgram("P0", 3).bytes).append(valueProgram("P1", 2000, 1).bytes);

    struct Case {
        const char* what;
        ByteImage image;
        size_t programs;
    };
    const std::vector<Case> cases = {
        {"third kind wrong", wrongThird, 2},
        {"third values cut", cutThird, 2},
        {"third header cut", shortHeaderThird, 2},
        {"third not CcnK", notCcnKThird, 2},
        {"declares five, holds three", bankOf(5, 3), 3},
        {"declares two, holds three", bankOf(2, 3), 2},
        {"programs of different sizes", mixedCounts, 2},
    };
    for (const Case& c : cases) {
        const ReadResult r = read(c.image);
        ASSERT_EQ(r.presets.size(), c.programs) << c.what;
        // Stopping early is not an error: the good programs come back and the error text stays
        // empty.
        EXPECT_EQ(r.error, "") << c.what;
        for (size_t i = 0; i < c.programs; ++i)
            EXPECT_EQ(r.presets[i].name, programName(static_cast<int>(i))) << c.what;
    }
    const ReadResult mixed = read(mixedCounts);
    expectTestValues(mixed.presets[0], 3);
    expectTestValues(mixed.presets[1], 1117, 1);
}

TEST(FxpRead, LegacyChunkRecords) {
    const std::string cyr1251 = "\xA8\xEB\xEA\xE0";
    const std::string cyrUtf8 = "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0";

    ByteImage fpch8 = programHeader("FPCh", 0, "Header name");
    fpch8.u32be(4540).append(legacy8BitRecord(cyr1251, 3).bytes);
    ByteImage fpchUnnamed = programHeader("FPCh", 0, "Header name");
    // An empty UTF-16 name falls back to the name in the program header.
    fpchUnnamed.u32be(4604).append(legacyUtf16Record(u"", 4).bytes);
    ByteImage fpchUtf16 = programHeader("FPCh", 0, "Header name");
    fpchUtf16.u32be(4604).append(legacyUtf16Record(u"\u0416\u20AC x", 4).bytes);

    const ReadResult a = read(fpch8);
    ASSERT_EQ(a.presets.size(), 1u);
    // A Windows-1251 record name is returned as UTF-8.
    EXPECT_EQ(a.presets[0].name, cyrUtf8);
    expectTestValues(a.presets[0], 1117, 3);
    const ReadResult b = read(fpchUnnamed);
    ASSERT_EQ(b.presets.size(), 1u);
    EXPECT_EQ(b.presets[0].name, "Header name");
    expectTestValues(b.presets[0], 1117, 4);
    const ReadResult c = read(fpchUtf16);
    ASSERT_EQ(c.presets.size(), 1u);
    // A UTF-16 record name is returned as UTF-8.
    EXPECT_EQ(c.presets[0].name, "\xD0\x96\xE2\x82\xAC x");

    // A 64-byte name field without a terminator is read whole.
    ByteImage fullName = programHeader("FPCh", 0, "");
    fullName.u32be(4540).append(legacy8BitRecord(std::string(64, 'n')).bytes);
    EXPECT_EQ(read(fullName).presets.at(0).name, std::string(64, 'n'));
}

TEST(FxpRead, LegacyBanksReadRecordsOfBothLayoutsInOrder) {
    const ByteImage rec8 = legacy8BitRecord("Eight", 1);
    const ByteImage rec16 = legacyUtf16Record(u"Sixteen", 2);
    // Builds an FBCh bank whose chunk size is given apart from the records, so the size can
    // disagree with what follows it.
    const auto fbch = [](uint32_t size, std::initializer_list<const ByteImage*> records) {
        ByteImage b = bankHeader("FBCh", 0);
        b.u32be(size);
        for (const ByteImage* r : records) b.append(r->bytes);
        return b;
    };
    struct Case {
        const char* what;
        ByteImage image;
        std::vector<std::string> names;
    };
    ByteImage trailingJunk = fbch(4540 + 4604 + 100, {&rec8, &rec16});
    trailingJunk.zeros(100);
    // A size larger than the file reads the records that are present. A size covering one record,
    // or falling one byte short of the second, reads only the first. Bytes left inside the size
    // after the records add nothing.
    const std::vector<Case> cases = {
        {"8-bit then UTF-16", fbch(4540 + 4604, {&rec8, &rec16}), {"Eight", "Sixteen"}},
        {"UTF-16 then 8-bit", fbch(4604 + 4540, {&rec16, &rec8}), {"Sixteen", "Eight"}},
        {"size larger than the file", fbch(0xFFFFFFF0u, {&rec8, &rec16}), {"Eight", "Sixteen"}},
        {"size covers only the first record", fbch(4540, {&rec8, &rec16}), {"Eight"}},
        {"second record cut by the size", fbch(4540 + 4603, {&rec8, &rec16}), {"Eight"}},
        {"junk after the records", trailingJunk, {"Eight", "Sixteen"}},
    };
    for (const Case& c : cases) {
        const ReadResult r = read(c.image);
        ASSERT_EQ(r.presets.size(), c.names.size()) << c.what;
        EXPECT_EQ(r.error, "") << c.what;
        for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(r.presets[i].name, c.names[i]) << c.what;
    }
    // Each record keeps its own values, whichever name layout it uses.
    const ReadResult both = read(fbch(4540 + 4604, {&rec8, &rec16}));
    expectTestValues(both.presets[0], 1117, 1);
    expectTestValues(both.presets[1], 1117, 2);
}

TEST(FxpRead, AStateChunkIsAPresetFile) {
    // readPresetFile accepts a state chunk as a one-program file, keeping its name and values and
    // ignoring its settings.
    const std::vector<uint8_t> chunk = writeStateChunk(recordWithTestValues("From state"), R"({"bypass":1})");
    const ReadResult r = read(ByteImage{chunk});
    ASSERT_EQ(r.presets.size(), 1u);
    EXPECT_EQ(r.presets[0].name, "From state");
    expectTestValues(r.presets[0], 1117);
}

TEST(FxpRead, BanksAreCutOffAtTheProgramLimit) {
    // One program more than the limit, each an empty FxCk with no values.
    ByteImage bank = bankHeader("FxBk", static_cast<uint32_t>(kMaxPresetsPerFile + 1));
    for (size_t i = 0; i <= kMaxPresetsPerFile; ++i) bank.append(programHeader("FxCk", 0, "").bytes);
    EXPECT_EQ(read(bank).presets.size(), kMaxPresetsPerFile);
    // The fourth argument lowers the cap for this call: with 1, only the first program comes back.
    EXPECT_EQ(readPresetFile(bank.data(), bank.size(), nullptr, 1).size(), 1u);
}

} // namespace
} // namespace trvl
