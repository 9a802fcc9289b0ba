/*
 * Tests the preset file reader and writer against real files in a fresh temporary folder, plus the
 * pathStem helper. SetUp gives each fixture test its own folder. TearDown removes that folder
 * again. Paths move between the helpers as UTF-8 strings and become filesystem paths only through
 * pathOf, so non-ASCII names reach the code under test as the exact bytes written here. The tests
 * cover round trips under unusual names, naming a nameless preset after its file, read and write
 * failures with their exact error texts, the size limit, and saving over existing files.
 */
#include "core/presets/preset_files.h"

#include "core/presets/fxp.h"
#include "tests/unit/presets/byte_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace trvl {
namespace {

namespace fs = std::filesystem;

// Goes through u8string so the result is UTF-8 on every platform; path::string() would use the
// native narrow encoding on Windows instead.
std::string utf8Of(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Inverse of utf8Of: the bytes are handed over as char8_t so the path reads them as UTF-8, not in
// the platform's narrow encoding.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

class PresetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // The space puts a blank into every test path, and two random draws make a clash with
        // another run's folder unlikely.
        dir_ = fs::temp_directory_path() / ("trvl presets " + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // Full owner rights go back onto the folder before removal, and the error_code overloads
        // keep a failing cleanup from throwing out of TearDown.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    // A forward slash is accepted as a separator on both Windows and POSIX, so one join works
    // everywhere.
    std::string at(const std::string& utf8Name) const { return utf8Of(dir_) + "/" + utf8Name; }
    void writeBytes(const std::string& utf8Name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(pathOf(at(utf8Name)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The file is created empty and then grown by resize_file, so none of the length is written
    // from this process.
    void makeSizedFile(const std::string& utf8Name, uintmax_t size) const {
        writeBytes(utf8Name, {});
        fs::resize_file(pathOf(at(utf8Name)), size);
    }

    fs::path dir_;
};

// Every slot gets test::testValue(i), so a read back can be compared with a freshly built record
// value by value.
PresetRecord sampleRecord(std::string name) {
    PresetRecord r;
    r.name = std::move(name);
    for (size_t i = 0; i < r.values.size(); ++i) r.values[i] = test::testValue(i);
    return r;
}

// For each name, a preset with an empty name is written, read back and expected to carry the
// file's stem as its name. Then a named record is saved over the same path, and the stored name
// must win over the stem. A file called only ".fxp" keeps ".fxp" as its stem, because a leading
// dot does not start an extension.
TEST_F(PresetFiles, WriteAndReadBackUnderAwkwardFileNames) {
    struct Case {
        std::string file;
        std::string stem;
    };
    const std::vector<Case> cases = {
        {"My Sound.fxp", "My Sound"},
        {"\xD0\x9F\xD1\x80\xD0\xB5\xD1\x81\xD0\xB5\xD1\x82 \xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0.fxp",
         "\xD0\x9F\xD1\x80\xD0\xB5\xD1\x81\xD0\xB5\xD1\x82 \xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0"},
        {"caf\xC3\xA9 preset.fxb", "caf\xC3\xA9 preset"},
        {"\xE5\x90\x8D\xE5\x89\x8D.fxp", "\xE5\x90\x8D\xE5\x89\x8D"},
        {"two.dots.fxp", "two.dots"},
        {".fxp", ".fxp"},
        {"no extension", "no extension"},
    };
    for (const Case& c : cases) {
        const std::string path = at(c.file);
        ASSERT_TRUE(writePresetFileAt(path, sampleRecord(""))) << c.file;
        // The file carries the name it was given, not a re-encoding of it.
        EXPECT_TRUE(fs::exists(dir_ / pathOf(c.file))) << c.file;
        // The .fxb case also yields kFxpFileSize, so the written size depends only on the record,
        // not on the extension.
        EXPECT_EQ(fs::file_size(dir_ / pathOf(c.file)), kFxpFileSize) << c.file;

        std::vector<PresetRecord> presets;
        std::string error;
        ASSERT_TRUE(readPresetFileAt(path, presets, error)) << c.file << ": " << error;
        ASSERT_EQ(presets.size(), 1u);
        EXPECT_EQ(presets[0].name, c.stem) << c.file;
        EXPECT_EQ(presets[0].values, sampleRecord("").values) << c.file;

        // Saving again over the file just written, this time with a name that must be stored in
        // the file.
        ASSERT_TRUE(writePresetFileAt(path, sampleRecord("Named"))) << c.file;
        ASSERT_TRUE(readPresetFileAt(path, presets, error)) << c.file;
        EXPECT_EQ(presets.at(0).name, "Named") << c.file;
    }
}

// Two nameless programs both stay nameless: the file stem is used only when the file holds exactly
// one unnamed preset.
TEST_F(PresetFiles, OnlyASingleUnnamedPresetTakesTheFileName) {
    test::ByteImage bank = test::bankHeader("FxBk", 2);
    bank.append(test::valueProgram("", 3).bytes).append(test::valueProgram("", 3).bytes);
    writeBytes("Bank.fxb", bank.bytes);
    std::vector<PresetRecord> presets;
    std::string error;
    ASSERT_TRUE(readPresetFileAt(at("Bank.fxb"), presets, error));
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].name, "");
    EXPECT_EQ(presets[1].name, "");
}

// Each read starts with a one-element output vector to show that a failed read leaves it empty.
// The expected texts show the order of checks: opening first, then size, then content. The 70 MB
// file and the file one byte over the limit are refused for size without being parsed.
TEST_F(PresetFiles, ReadFailures) {
    writeBytes("text.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    writeBytes("empty.fxp", {});
    makeSizedFile("huge.fxp", 70'000'000);
#ifndef _WIN32
    // Sparse, so it costs no disk space; reading it before looking at its size would not end well.
    // (Windows files are not sparse unless asked to be, so there it would take 70 GB of disk.)
    makeSizedFile("enormous.fxp", 70ull << 30);
#endif
    makeSizedFile("one over.fxp", kMaxPresetFileSize + 1);
    // A folder with a preset-like name must fail at opening rather than be read as a file.
    fs::create_directories(pathOf(at("folder.fxp")));

    struct Case {
        std::string path;
        const char* error;
    };
    const std::vector<Case> cases = {
        {at("missing.fxp"), "cannot open the file"},
        {at("missing folder/x.fxp"), "cannot open the file"},
        {at("folder.fxp"), "cannot open the file"},
        {utf8Of(dir_), "cannot open the file"},
        {"", "cannot open the file"},
        {at("huge.fxp"), "the file is too big"},
#ifndef _WIN32
        {at("enormous.fxp"), "the file is too big"},
#endif
        {at("one over.fxp"), "the file is too big"},
        {at("text.txt"), "not an .fxp / .fxb file"},
        {at("empty.fxp"), "not an .fxp / .fxb file"},
    };
    for (const Case& c : cases) {
        std::vector<PresetRecord> presets(1);
        std::string error;
        EXPECT_FALSE(readPresetFileAt(c.path, presets, error)) << c.path;
        EXPECT_TRUE(presets.empty()) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
}

// The file is all zero bytes, so once it passes the size check it fails as not a preset file.
// Getting that error rather than "too big" shows that a size equal to kMaxPresetFileSize is
// allowed.
TEST_F(PresetFiles, AFileOfExactlyTheLimitIsRead) {
    makeSizedFile("limit.fxp", kMaxPresetFileSize);
    std::vector<PresetRecord> presets;
    std::string error;
    EXPECT_FALSE(readPresetFileAt(at("limit.fxp"), presets, error));
    EXPECT_EQ(error, "not an .fxp / .fxb file"); // parsed, not refused for its size
}

TEST_F(PresetFiles, UnreadableFile) {
#ifdef _WIN32
    GTEST_SKIP() << "no read permission bit to take away on Windows";
#else
    const std::string path = at("locked.fxp");
    ASSERT_TRUE(writePresetFileAt(path, sampleRecord("x")));
    fs::permissions(pathOf(path), fs::perms::none);
    // With no permission bits set, only a user who can bypass them, such as root, still passes
    // access(), so the test is skipped then.
    if (access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "this user can read any file";
    std::vector<PresetRecord> presets;
    std::string error;
    EXPECT_FALSE(readPresetFileAt(path, presets, error));
    EXPECT_EQ(error, "cannot open the file");
#endif
}

// Writing into a missing folder, onto the folder itself or to the empty path all return false. The
// 10000-byte file must shrink to kFxpFileSize, so a save never leaves old trailing bytes behind.
TEST_F(PresetFiles, WriteFailuresAndTruncation) {
    EXPECT_FALSE(writePresetFileAt(at("missing folder/x.fxp"), sampleRecord("x")));
    EXPECT_FALSE(writePresetFileAt(utf8Of(dir_), sampleRecord("x")));
    EXPECT_FALSE(writePresetFileAt("", sampleRecord("x")));

    writeBytes("long.fxp", std::vector<uint8_t>(10000, 0xAB));
    ASSERT_TRUE(writePresetFileAt(at("long.fxp"), sampleRecord("x")));
    EXPECT_EQ(fs::file_size(pathOf(at("long.fxp"))), kFxpFileSize);
}

#ifndef _WIN32
// The new file takes the old one's place: it keeps the old permissions, and a link keeps
// pointing at the file it named, which holds the new contents.
TEST_F(PresetFiles, SavingOverKeepsPermissionsAndLinks) {
    // The file is made owner read/write only, so the mode check after saving can tell whether it
    // was kept.
    writeBytes("private.fxp", std::vector<uint8_t>(100, 1));
    fs::permissions(pathOf(at("private.fxp")), fs::perms::owner_read | fs::perms::owner_write);
    writeBytes("real.fxp", std::vector<uint8_t>(100, 1));
    fs::create_symlink(pathOf(at("real.fxp")), pathOf(at("link.fxp")));

    ASSERT_TRUE(writePresetFileAt(at("private.fxp"), sampleRecord("x")));
    EXPECT_EQ(fs::status(pathOf(at("private.fxp"))).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writePresetFileAt(at("link.fxp"), sampleRecord("x")));
    EXPECT_TRUE(fs::is_symlink(pathOf(at("link.fxp"))));
    EXPECT_EQ(fs::file_size(pathOf(at("real.fxp"))), kFxpFileSize);
    // Three entries (private.fxp, real.fxp, link.fxp) mean a save leaves no temporary file and
    // does not turn the link into a regular file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}
#endif

// The folder part goes up to the last separator, then the last extension is dropped. A dot at the
// start of the name does not begin an extension, and "." and ".." keep their whole name. So
// "..fxp" gives "." and "..." gives "..", while "name." loses only its trailing dot.
TEST(PathStem, FileNameWithoutFolderAndLastExtension) {
    struct Case {
        const char* path;
        const char* stem;
    };
    std::vector<Case> cases = {
        {"My Sound.fxp", "My Sound"},
        {"/presets/My Sound.fxp", "My Sound"},
        {"a.b/c", "c"},
        {"a.b.c", "a.b"},
        {".fxp", ".fxp"},
        {"dir/.fxp", ".fxp"},
        {"..fxp", "."},
        {".", "."},
        {"..", ".."},
        {"dir/..", ".."},
        {"...", ".."},
        {"name.", "name"},
        {"dir/", ""},
        {"", ""},
    };
#ifdef _WIN32
    // On Windows, backslashes, the drive-relative "C:" prefix and mixed separators all end the
    // folder part.
    cases.push_back({"C:\\Presets\\Deep Pad.fxb", "Deep Pad"});
    cases.push_back({"C:Deep Pad.fxb", "Deep Pad"});
    cases.push_back({"C:/mixed\\sep.fxp", "sep"});
#else
    // Elsewhere a backslash is an ordinary name character and stays in the stem.
    cases.push_back({"back\\slash.fxp", "back\\slash"});
#endif
    for (const Case& c : cases) EXPECT_EQ(pathStem(c.path), c.stem) << c.path;
}

} // namespace
} // namespace trvl
