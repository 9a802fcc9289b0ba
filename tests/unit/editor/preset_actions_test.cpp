// Loading and saving preset files from the editor, with real files in a scratch folder. The
// dialogs' answers are handed in as finished dialogs, which is what a modal dialog leaves behind.
#include "core/presets/factory_bank.h"
#include "core/presets/fxp.h"
#include "core/presets/preset_files.h"
#include "editor/preset_dialog.h"
#include "tests/unit/editor/headless_editor.h"
#include "tests/unit/presets/byte_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

namespace trvl::test {
namespace {

namespace fs = std::filesystem;

// Builds the path from a u8string so the bytes are read as UTF-8, not in the platform's narrow
// encoding; this keeps non-ASCII names intact on every platform.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The inverse of pathOf: returns the path as UTF-8 bytes in a plain std::string, the form the
// editor's strings are compared in.
std::string utf8Of(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    // A missing or unreadable file leaves the stream failed, so the iterators meet at once and the
    // result is an empty vector.
    std::ifstream in(pathOf(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PresetFileNames, ProposedForThePresetName) {
    struct Case {
        const char* presetName;
        const char* proposal;
    };
    const Case cases[] = {
        {"FLT BP/BR: Sweep?", "FLT BP_BR_ Sweep_.fxp"},
        {"", "Tarvello5 preset.fxp"},
        {"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g.fxp"},
        {"tab\there.", "tab\there..fxp"}, // control characters and dots stay
        {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0.fxp"},
    };
    for (const Case& c : cases) EXPECT_EQ(proposedPresetFileName(c.presetName), c.proposal) << c.presetName;
}

// Each test gets a fresh HeadlessEditor and its own scratch folder under the system temp
// directory; TearDown removes the folder again.
class PresetActions : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random_device draws make the folder name unlikely to collide with parallel or
        // leftover runs. The space in the name also puts a space into every path the editor sees.
        dir_ = fs::temp_directory_path() / ("trvl actions " + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // Some tests strip permissions from the folder or its "locked" subfolder, and remove_all
        // could not descend into them. The error_code overloads keep a missing "locked" from
        // throwing.
        for (const fs::path& p : {dir_, dir_ / "locked"})
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    // Joins with '/' as a UTF-8 string, which is the form a dialog hands back its chosen path in.
    std::string at(const std::string& utf8Name) const { return utf8Of(dir_) + "/" + utf8Name; }
    void writeBytes(const std::string& utf8Name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(pathOf(at(utf8Name)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // As the dialog's answer arrives after a frame.
    void answerDialog(bool saves, DialogState state, const std::string& path) {
        // One poll stands for the frame after the dialog closed. The tests expect pollPresetDialog
        // to consume the dialog, leaving it null, and to act on it as a load or a save according
        // to dialogSaves.
        editor.ui->dialog = std::make_unique<FinishedDialog>(state, path);
        editor.ui->dialogSaves = saves;
        editor.ui->pollPresetDialog();
    }
    // A factory preset as the starting point, with a folder remembered from before.
    void startFromFactoryRow(int row) {
        editor.ui->loadFactoryPreset(row);
        // A marker value, so a test can tell whether an action set lastFolder to the file's folder
        // or left it alone.
        editor.ui->lastFolder = "previous folder";
        editor.ui->statusText.clear();
        // Discards the events produced by the factory load, so a later drain shows only the events
        // of the action under test.
        editor.drain();
    }
    // Time left before the status text expires. The tests expect 3 s after a load or save and 4 s
    // after a load error.
    double statusSeconds() const { return editor.ui->statusUntil - ImGui::GetTime(); }
    std::vector<std::string> folderEntries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(utf8Of(e.path().filename()));
        // directory_iterator's order is unspecified, so the names are sorted before being compared
        // with fixed lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    HeadlessEditor editor;
    fs::path dir_;
};

TEST_F(PresetActions, LoadAppliesTheFirstProgramAndReportsIt) {
    ByteImage bank = bankHeader("FxBk", 12);
    // Program i is built with i as its last argument. After loading the bank, only the first
    // program's values are expected.
    for (int i = 0; i < 12; ++i) bank.append(valueProgram("P" + std::to_string(i + 1), 1117, i).bytes);
    writeBytes("bank.fxb", bank.bytes);
    writeBytes("deep.fxp", valueProgram("Deep Pad", 1117).bytes);
    writeBytes("\xD0\xBF\xD1\x80\xD0\xB5\xD1\x81\xD0\xB5\xD1\x82.fxp", valueProgram("", 1117).bytes);

    struct Case {
        std::string file;
        const char* status;
        const char* name;
    };
    const Case cases[] = {
        {"deep.fxp", "Loaded Deep Pad", "Deep Pad"},
        {"bank.fxb", "Loaded the first of 12 programs", "P1"},
        // An unnamed program is named after its file.
        {"\xD0\xBF\xD1\x80\xD0\xB5\xD1\x81\xD0\xB5\xD1\x82.fxp",
         "Loaded \xD0\xBF\xD1\x80\xD0\xB5\xD1\x81\xD0\xB5\xD1\x82",
         "\xD0\xBF\xD1\x80\xD0\xB5\xD1\x81\xD0\xB5\xD1\x82"},
    };
    for (const Case& c : cases) {
        // Starting each case from factory row 70 makes factoryIndex 70 beforehand, so the -1 after
        // the load proves the load cleared it.
        startFromFactoryRow(70);
        answerDialog(false, DialogState::Chosen, at(c.file));
        EXPECT_EQ(editor.ui->dialog, nullptr);
        EXPECT_EQ(editor.ui->statusText, c.status);
        EXPECT_NEAR(statusSeconds(), 3.0, 0.01);
        EXPECT_EQ(editor.plugin->presetName, c.name);
        EXPECT_EQ(editor.plugin->factoryIndex, -1) << "no factory row is current after a load";
        // lastFolder becomes the folder of the loaded file, as UTF-8 with no trailing separator.
        EXPECT_EQ(editor.ui->lastFolder, utf8Of(dir_));
        for (int i : {0, 600, 1116})
            EXPECT_EQ(editor.plugin->values.get(i), testValue(static_cast<size_t>(i))) << c.file;
        EXPECT_EQ(editor.host.dirtyNotices > 0, true);
    }
}

TEST_F(PresetActions, CancelledDialogChangesNothing) {
    startFromFactoryRow(70);
    const PresetRecord before = editor.plugin->currentPreset();
    // Both a cancelled load and a cancelled save are answered. Neither may touch the preset, the
    // status, lastFolder or the folder.
    answerDialog(false, DialogState::Cancelled, "");
    answerDialog(true, DialogState::Cancelled, "");
    EXPECT_EQ(editor.ui->dialog, nullptr);
    EXPECT_EQ(editor.ui->statusText, "");
    EXPECT_EQ(editor.plugin->currentPreset().values, before.values);
    EXPECT_EQ(editor.plugin->factoryIndex, 70);
    EXPECT_EQ(editor.ui->lastFolder, "previous folder");
    EXPECT_TRUE(folderEntries(dir_).empty());
}

TEST_F(PresetActions, BadFilesAreReportedAndChangeNothing) {
    writeBytes("empty.fxp", {});
    std::vector<uint8_t> cut = valueProgram("Cut", 1117).bytes;
    cut.resize(1000);
    writeBytes("cut.fxp", cut);
    writeBytes("none.fxb", bankHeader("FxBk", 0).bytes);
    writeBytes("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    // resize_file extends the empty file with zeros without writing 70 MB of data. This gives a
    // file whose size alone should be rejected.
    writeBytes("huge.fxp", {});
    fs::resize_file(pathOf(at("huge.fxp")), 70'000'000);
    // A directory with a preset's name has to fail to open like a missing file.
    fs::create_directories(pathOf(at("folder.fxp")));

    struct Case {
        std::string file;
        const char* error;
    };
    std::vector<Case> cases = {
        {"empty.fxp", "not an .fxp / .fxb file"}, {"cut.fxp", "the file is cut short"},
        {"none.fxb", "no programs in the bank"},  {"folder.fxp", "cannot open the file"},
        {"huge.fxp", "the file is too big"},      {"notes.txt", "not an .fxp / .fxb file"},
        {"missing.fxp", "cannot open the file"},
    };
#ifndef _WIN32
    writeBytes("locked.fxp", valueProgram("Locked", 1117).bytes);
    fs::permissions(pathOf(at("locked.fxp")), fs::perms::none);
    // The case is added only if the file really is unreadable. A user such as root can still read
    // it, and then the case is skipped.
    if (access(at("locked.fxp").c_str(), R_OK) != 0) cases.push_back({"locked.fxp", "cannot open the file"});
#endif

    for (const Case& c : cases) {
        startFromFactoryRow(70);
        const PresetRecord before = editor.plugin->currentPreset();
        const int dirtyBefore = editor.host.dirtyNotices;
        // Calls loadPresetFile directly, without a dialog. On error the message is prefixed
        // "Cannot load: " and stays 4 s.
        editor.ui->loadPresetFile(at(c.file));
        EXPECT_EQ(editor.ui->statusText, std::string("Cannot load: ") + c.error) << c.file;
        EXPECT_NEAR(statusSeconds(), 4.0, 0.01) << c.file;
        EXPECT_EQ(editor.plugin->currentPreset().values, before.values) << c.file;
        EXPECT_EQ(editor.plugin->presetName, before.name) << c.file;
        EXPECT_EQ(editor.plugin->factoryIndex, 70) << c.file;
        EXPECT_EQ(editor.ui->lastFolder, "previous folder") << c.file;
        EXPECT_EQ(editor.host.dirtyNotices, dirtyBefore) << c.file;
        // A rejected file emits no parameter events at all.
        EXPECT_TRUE(editor.drain().empty()) << c.file;
    }
}

TEST_F(PresetActions, SaveWritesTheCurrentPresetAndReadsBack) {
    struct Case {
        const char* presetName;
        std::string file;
        const char* savedName; // the program name in the file
    };
    const Case cases[] = {
        // No name: the program is named after the file, the plug-in's own name stays empty.
        {"", "My Sound.fxp", "My Sound"},
        {"Deep Pad", "\xD0\x9F\xD1\x80\xD0\xB5\xD1\x81\xD0\xB5\xD1\x82 \xE5\x90\x8D.fxp", "Deep Pad"},
        {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "tree.fxp", "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0"},
    };
    for (const Case& c : cases) {
        startFromFactoryRow(12);
        // The name is set after the factory load, so the snapshot below includes it.
        editor.plugin->setPresetName(c.presetName);
        const PresetRecord before = editor.plugin->currentPreset();
        answerDialog(true, DialogState::Chosen, at(c.file));
        EXPECT_EQ(editor.ui->statusText, "Saved " + c.file);
        EXPECT_NEAR(statusSeconds(), 3.0, 0.01);
        EXPECT_EQ(editor.ui->lastFolder, utf8Of(dir_));
        EXPECT_EQ(editor.plugin->presetName, c.presetName);
        // Every saved program has the same size, whatever its name or file name.
        EXPECT_EQ(fs::file_size(dir_ / pathOf(c.file)), kFxpFileSize) << c.file;

        // What was written loads back as the same preset.
        editor.plugin->applyPreset(factoryPreset(0));
        editor.ui->loadPresetFile(at(c.file));
        EXPECT_EQ(editor.plugin->presetName, c.savedName) << c.file;
        EXPECT_EQ(editor.plugin->currentPreset().values, before.values) << c.file;
    }
    // Nothing but the saved files is left in the folder.
    EXPECT_EQ(folderEntries(dir_).size(), std::size(cases));
}

TEST_F(PresetActions, FailedSaveLeavesThePreviousFileAsItWas) {
    const std::vector<uint8_t> previous = valueProgram("Previous", 1117).bytes;
    writeBytes("kept.fxp", previous);
    fs::create_directories(pathOf(at("folder.fxp")));
    writeBytes("folder.fxp/inside.fxp", previous);
    // The targets are a path that is a directory and a file whose folder does not exist.
    std::vector<std::string> targets = {at("folder.fxp"), at("missing folder/x.fxp")};
#ifndef _WIN32
    // A folder this user cannot write to, holding a file that could itself be written.
    fs::create_directories(dir_ / "locked");
    writeBytes("locked/kept.fxp", previous);
    // The folder is left read and execute only, while kept.fxp inside stays writable. The save is
    // still expected to fail there, and the target is used only if access confirms the folder is
    // unwritable for this user.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (access(at("locked").c_str(), W_OK) != 0) targets.push_back(at("locked/kept.fxp"));
#endif
    // Snapshot of the folder before the saves, compared afterwards to catch any file left behind.
    const std::vector<std::string> entries = folderEntries(dir_);

    for (const std::string& target : targets) {
        startFromFactoryRow(12);
        answerDialog(true, DialogState::Chosen, target);
        EXPECT_EQ(editor.ui->statusText, "Cannot write the file") << target;
        EXPECT_NEAR(statusSeconds(), 3.0, 0.01);
        EXPECT_EQ(editor.ui->lastFolder, "previous folder") << target;
        // The preset's name stays the factory one after a failed save.
        EXPECT_EQ(editor.plugin->presetName, factoryPreset(12).name);
    }
    EXPECT_EQ(bytesOf(at("kept.fxp")), previous);
    EXPECT_EQ(bytesOf(at("folder.fxp/inside.fxp")), previous);
    EXPECT_TRUE(fs::is_directory(pathOf(at("folder.fxp"))));
    EXPECT_EQ(folderEntries(dir_), entries) << "no temporary file is left behind";
    EXPECT_EQ(folderEntries(dir_ / "folder.fxp"), std::vector<std::string>{"inside.fxp"});
#ifndef _WIN32
    if (fs::exists(dir_ / "locked")) {
        EXPECT_EQ(bytesOf(at("locked/kept.fxp")), previous);
        EXPECT_EQ(folderEntries(dir_ / "locked"), std::vector<std::string>{"kept.fxp"});
    }
#endif
}

#ifndef _WIN32
// A write that stops half-way, as on a full disk: a file size limit makes the write fail.
TEST_F(PresetActions, AWriteThatStopsHalfWayLeavesThePreviousFile) {
    const std::vector<uint8_t> previous = valueProgram("Previous", 1117).bytes;
    writeBytes("kept.fxp", previous);
    startFromFactoryRow(12);
    // The saved limit is restored right after the single save, so later tests in the process are
    // not limited.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring it
    // makes the write fail with an error instead, and the old handler is put back afterwards.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 1000 bytes is below a program's size (the "cut short" case above truncates one to 1000), so
    // the save stops part-way.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    answerDialog(true, DialogState::Chosen, at("kept.fxp"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(editor.ui->statusText, "Cannot write the file");
    EXPECT_EQ(bytesOf(at("kept.fxp")), previous);
    EXPECT_EQ(folderEntries(dir_), std::vector<std::string>{"kept.fxp"});
}
#endif

TEST_F(PresetActions, SavingOverAFileReplacesItWhole) {
    // A 10000-byte file of 0xAB is larger than a program. Any leftover tail would make the bytes
    // differ from writeFxp's output.
    writeBytes("old.fxp", std::vector<uint8_t>(10000, 0xAB));
    startFromFactoryRow(12);
    answerDialog(true, DialogState::Chosen, at("old.fxp"));
    EXPECT_EQ(editor.ui->statusText, "Saved old.fxp");
    EXPECT_EQ(bytesOf(at("old.fxp")), writeFxp(editor.plugin->currentPreset()));
    EXPECT_EQ(folderEntries(dir_), std::vector<std::string>{"old.fxp"});
}

#ifdef _WIN32
// Round trips UTF-8 and UTF-16 both ways. The last case needs a four-byte UTF-8 sequence to become
// a surrogate pair and back.
TEST(PresetDialogWin32, TextConversions) {
    const std::pair<std::string, std::wstring> cases[] = {
        {"", L""},
        {"My Sound.fxp", L"My Sound.fxp"},
        {"C:\\\xD0\x9F\xD1\x80\xD0\xB5\xD1\x81\xD0\xB5\xD1\x82\\\xE5\x90\x8D.fxp",
         L"C:\\\u041f\u0440\u0435\u0441\u0435\u0442\\\u540d.fxp"},
        {"\xF0\x9F\x8E\xB9", L"\U0001F3B9"}, // a surrogate pair
    };
    for (const auto& [narrow, wide] : cases) {
        EXPECT_EQ(toWide(narrow), wide) << narrow;
        EXPECT_EQ(toNarrow(wide), narrow) << narrow;
    }
}

TEST(PresetDialogWin32, DefaultFolderIsCreatedInDocuments) {
    const std::string folder = defaultPresetFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.ends_with("\\Tarvello5 Presets")) << folder;
    EXPECT_TRUE(fs::is_directory(pathOf(folder))) << folder;
    // A second call, with the folder already present, returns the same path.
    EXPECT_EQ(defaultPresetFolder(), folder) << "an existing folder is fine";
}
#endif

} // namespace
} // namespace trvl::test
