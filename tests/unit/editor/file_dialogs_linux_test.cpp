// Linux preset dialogs without a desktop: the drop list and dirs-file parsers, the chooser program
// (a stand-in script on PATH, never a real dialog) and the editor's own browser driven through
// ImGui's input queue.
#ifndef _WIN32
#include "core/presets/preset_files.h"
#include "editor/file_browser.h"
#include "editor/preset_dialog.h"
#include "editor/uri_list.h"
#include "editor/user_dirs.h"
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace trvl::test {
namespace {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it.
struct TempFolder {
    // mkdtemp fills in the trailing XXXXXX with a unique suffix in place and creates the folder,
    // so the name has to live in a writable array rather than a string literal.
    TempFolder() {
        char name[] = "/tmp/trvl-dialogs-XXXXXX";
        path = mkdtemp(name);
    }
    // The error_code overload of remove_all keeps the destructor from throwing, even when the
    // folder or part of it is already gone.
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // Binary mode passes "\r\n" in the test text through unchanged. The temporary stream is
    // flushed and closed at the end of the statement, so the file is complete before the next line
    // reads it.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path + "/" + name, std::ios::binary) << text;
    }
    std::string path;
};

// Sets an environment variable for one test.
struct ScopedEnv {
    // The previous value is kept before it is overwritten, so the destructor can put it back, or
    // remove the variable when it was unset. Only the name pointer is stored, so the name must
    // outlive the object; every use here passes a string literal.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a std::string because the pointer from getenv may not
        // survive the setenv below. The comma operator stores the value and marks it present in
        // one statement.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    // Objects are destroyed in reverse order, so nested guards on one name unwind correctly. In
    // the preset-folder test, noHome restores the temporary home first, and homeEnv then restores
    // the real one.
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(UriList, LocalFilesInOrder) {
    struct Case {
        std::string list;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"file:///home/u/a.fxp\r\nfile:///home/u/b.fxb\r\n", {"/home/u/a.fxp", "/home/u/b.fxb"}},
        {"# a comment\r\nfile:///x.fxp", {"/x.fxp"}},
        {"file://localhost/x.fxp\n", {"/x.fxp"}},
        {"file://thisbox/x.fxp\n", {"/x.fxp"}},
        {"file://elsewhere/x.fxp\nfile:///y.fxp", {"/y.fxp"}},
        {"file:/single/slash.fxp", {"/single/slash.fxp"}},
        {"FILE:///upper.fxp", {"/upper.fxp"}},
        {"file:///Gr%C3%BC%C3%9Fe%20b.fxp",
         {"/Gr\xC3\xBC\xC3\x9F"
          "e b.fxp"}},
        {"file:///a%2", {}},
        {"file:///a%zz.fxp", {}},
        {"file:///nul%00.fxp", {}},
        {"http://example.invalid/x.fxp\r\nfile:///ok.fxp", {"/ok.fxp"}},
        {"relative.fxp\nfile://", {}},
        {"  file:///spaced.fxp  \r\n\r\n", {"/spaced.fxp"}},
        {std::string("file:///z.fxp\r\n\0", 16), {"/z.fxp"}},
        {"", {}},
    };
    // The list text is streamed as the failure message, so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(parseUriList(c.list, "thisbox"), c.paths) << c.list;
}

// documentsFolder gets the file text and the home folder. $HOME is expanded only when a slash
// follows it: "$HOME" alone, "$HOMEWORK", relative or unterminated values and misspelt keys all
// fall back to home plus "/Documents". A trailing slash is trimmed, escaped quotes are unescaped,
// and the last assignment wins.
TEST(UserDirs, DocumentsFolder) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\nXDG_DOCUMENTS_DIR=\"/data/docs/\"\r\n",
         "/data/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", "/home/u/My \"Docs\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", "/home/u/Documents"}, // disabled: no Documents folder of its own
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIRS=\"/no\"", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"", "/second"},
        {"", "/home/u/Documents"},
    };
    for (const Case& c : cases) EXPECT_EQ(documentsFolder(c.text, "/home/u"), c.expected) << c.text;
}

// defaultPresetFolder reads user-dirs.dirs under XDG_CONFIG_HOME, appends "Tarvello5 Presets" to
// the documents folder and creates that folder. With HOME empty it returns an empty string instead
// of a path from the root.
TEST(UserDirs, DefaultPresetFolderIsCreatedUnderDocuments) {
    TempFolder home;
    ScopedEnv homeEnv("HOME", home.path);
    ScopedEnv config("XDG_CONFIG_HOME", home.path + "/cfg");
    fs::create_directories(home.path + "/cfg");
    // The literal is split after the escape because a hex escape would also swallow the following
    // "c", which is a hex digit.
    home.write("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/D\xC3\xB6"
                                     "cs\"\n");
    const std::string folder = defaultPresetFolder();
    // The literal is split for the same reason as the one written into the file.
    EXPECT_EQ(folder, home.path + "/D\xC3\xB6"
                                  "cs/Tarvello5 Presets");
    EXPECT_TRUE(fs::is_directory(folder));
    // HOME is emptied while homeEnv is still alive; the two guards unwind in reverse order.
    ScopedEnv noHome("HOME", "");
    EXPECT_EQ(defaultPresetFolder(), "");
}

// ".fxp" is appended only when the name has no extension and the result does not name an existing
// file. "new" becomes "new.fxp"; "taken" stays as it is because taken.fxp exists, so the chooser's
// own overwrite question is never skipped. "has.ext" is kept.
TEST(SavePath, DefaultExtensionNeverReplacesAFileUnasked) {
    TempFolder dir;
    dir.write("taken.fxp", "x");
    EXPECT_EQ(withDefaultExtension(dir.path + "/new"), dir.path + "/new.fxp");
    EXPECT_EQ(withDefaultExtension(dir.path + "/taken"), dir.path + "/taken");
    EXPECT_EQ(withDefaultExtension(dir.path + "/has.ext"), dir.path + "/has.ext");
}

// ---- the chooser program, played by a script ----------------------------------------------

struct FakeChooser {
    // The constructor writes an executable shell script named zenity into a private temporary
    // folder. The script records its arguments in "args" and its process id in "pid", then runs
    // the case's body, whose output and exit status form the chooser's answer.
    explicit FakeChooser(const std::string& body) {
        const std::string script = bin.path + "/zenity";
        // printf '%s\n' "$@" puts each argument on its own line, so tests can search for
        // "--flag\n" to match a whole argument. $$ is the shell's own process id.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << bin.path << "/args'\necho $$ > '"
                              << bin.path << "/pid'\n"
                              << body << "\n";
        // Mode 0755 makes the script executable, so a PATH lookup can run it.
        chmod(script.c_str(), 0755);
    }
    // The result is empty when the script never ran.
    std::string args() const {
        std::ifstream in(bin.path + "/args");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Returns 0 when the pid file is missing or holds no number; the tests read that as "the
    // program never started".
    int pid() const {
        std::ifstream in(bin.path + "/pid");
        int p = 0;
        in >> p;
        return p;
    }
    TempFolder bin;
};

// Polls up to 3000 times, 10 ms apart, for about 30 s in all, and returns the first state other
// than Open. It returns Open only on timeout, so a hung chooser fails the test instead of hanging
// it.
DialogState waitForAnswer(PresetDialog& dialog, std::string& path) {
    for (int i = 0; i < 3000; ++i) {
        const DialogState state = dialog.poll(path);
        if (state != DialogState::Open) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return DialogState::Open;
}

// Only exit status 0 with exactly one absolute path counts as Chosen. A non-zero exit (even with a
// path), relative text or two lines all give Cancelled. Every case also checks the arguments: a
// file selection, the start folder with a trailing slash so the dialog opens inside it, both
// extensions as the filter, and no --save.
TEST(ChooserProgram, AnswersAndArguments) {
    struct Case {
        const char* body;
        DialogState state;
        const char* path;
    };
    const Case cases[] = {
        {"echo '/p/Deep Pad.fxp'; exit 0", DialogState::Chosen, "/p/Deep Pad.fxp"},
        {"exit 1", DialogState::Cancelled, ""},
        {"echo '/p/x.fxp'; exit 5", DialogState::Cancelled, ""},
        {"echo 'not absolute'", DialogState::Cancelled, ""},
        {"printf '/a\\n/b\\n'", DialogState::Cancelled, ""},
    };
    for (const Case& c : cases) {
        FakeChooser chooser(c.body);
        // PATH holds only the script's folder, so the only zenity the dialog can find is this
        // script.
        ScopedEnv path("PATH", chooser.bin.path);
        // TRVL_FILE_DIALOG names the chooser program to run.
        ScopedEnv kind("TRVL_FILE_DIALOG", "zenity");
        auto dialog = startOpenPresetDialog(nullptr, "/start here");
        std::string chosen;
        EXPECT_EQ(waitForAnswer(*dialog, chosen), c.state) << c.body;
        if (c.state == DialogState::Chosen) {
            EXPECT_EQ(chosen, c.path);
        }
        const std::string args = chooser.args();
        EXPECT_NE(args.find("--file-selection\n"), std::string::npos) << args;
        EXPECT_NE(args.find("--filename=/start here/\n"), std::string::npos) << args;
        EXPECT_NE(args.find("*.fxp *.fxb"), std::string::npos) << args;
        EXPECT_EQ(args.find("--save"), std::string::npos) << args;
    }
}

// The script answers with a bare name, and ".fxp" is added because dir holds no typed.fxp. The
// arguments must propose the full suggested name inside the start folder and ask for overwrite
// confirmation, in exactly this order.
TEST(ChooserProgram, SaveProposesTheNameAndAsksBeforeReplacing) {
    TempFolder dir;
    FakeChooser chooser("echo '" + dir.path + "/typed'");
    ScopedEnv path("PATH", chooser.bin.path);
    ScopedEnv kind("TRVL_FILE_DIALOG", "zenity");
    auto dialog = startSavePresetDialog(nullptr, dir.path, "FLT BP_BR_ Sweep_.fxp");
    std::string chosen;
    ASSERT_EQ(waitForAnswer(*dialog, chosen), DialogState::Chosen);
    EXPECT_EQ(chosen, dir.path + "/typed.fxp");
    const std::string args = chooser.args();
    EXPECT_NE(args.find("--save\n--confirm-overwrite\n--filename=" + dir.path + "/FLT BP_BR_ Sweep_.fxp\n"),
              std::string::npos)
        << args;
}

// kdialog gets the start path and the filter as positional arguments, and each filter line is
// "patterns|label". Opening adds an "*|All files" line; saving offers only .fxp and proposes the
// start folder joined with the name.
TEST(ChooserProgram, KdialogArguments) {
    struct Case {
        bool saving;
        std::string expected;
    };
    const Case cases[] = {
        {false, "--getopenfilename\n/start\n*.fxp *.fxb|Tarvello5 presets (*.fxp, *.fxb)\n*|All files\n"},
        {true, "--getsavefilename\n/start/Deep Pad.fxp\n*.fxp|Tarvello5 preset (*.fxp)\n"},
    };
    for (const Case& c : cases) {
        FakeChooser chooser("echo /p/x.fxp");
        // The same script is renamed, so the only program on PATH is called kdialog.
        fs::rename(chooser.bin.path + "/zenity", chooser.bin.path + "/kdialog");
        ScopedEnv path("PATH", chooser.bin.path);
        ScopedEnv kind("TRVL_FILE_DIALOG", "kdialog");
        auto dialog = c.saving ? startSavePresetDialog(nullptr, "/start", "Deep Pad.fxp")
                               : startOpenPresetDialog(nullptr, "/start");
        std::string chosen;
        EXPECT_EQ(waitForAnswer(*dialog, chosen), DialogState::Chosen);
        EXPECT_EQ(chosen, "/p/x.fxp");
        const std::string args = chooser.args();
        EXPECT_NE(args.find(c.expected), std::string::npos) << args;
    }
}

// The body sleeps in the background and waits for it, so the script stays alive until it is
// killed. One poll while it runs still answers Open. Destroying the dialog must end the process
// and reap it.
TEST(ChooserProgram, ClosingTheDialogEndsTheProgram) {
    FakeChooser chooser("sleep 300 & wait");
    // /usr/bin and /bin are added because the script needs sleep; the zenity script still comes
    // first.
    ScopedEnv path("PATH", chooser.bin.path + ":/usr/bin:/bin");
    ScopedEnv kind("TRVL_FILE_DIALOG", "zenity");
    auto dialog = startOpenPresetDialog(nullptr, "");
    int pid = 0;
    // The program starts asynchronously, so the test waits up to about 30 s for the script to
    // write its pid.
    for (int i = 0; i < 3000 && pid == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid = chooser.pid();
    }
    ASSERT_GT(pid, 0);
    std::string chosen;
    EXPECT_EQ(dialog->poll(chosen), DialogState::Open);
    dialog.reset();
    // Signal 0 only tests that the process exists. A zombie still exists and would answer 0, so a
    // non-zero result shows the child was also reaped.
    EXPECT_NE(kill(pid, 0), 0); // gone and reaped, not a zombie
}

// With TRVL_FILE_DIALOG unset in the headless editor, the first poll answers Cancelled even with a
// zenity on PATH, and the pid file is never written.
TEST(ChooserProgram, HeadlessEditorStartsNoProgramUnlessAskedByName) {
    FakeChooser chooser("echo /p/x.fxp");
    ScopedEnv path("PATH", chooser.bin.path);
    unsetenv("TRVL_FILE_DIALOG");
    auto dialog = startOpenPresetDialog(nullptr, "");
    std::string chosen;
    EXPECT_EQ(dialog->poll(chosen), DialogState::Cancelled);
    EXPECT_EQ(chooser.pid(), 0);
}

// The working folder is the script's own folder. An empty PATH, ".", ":" (empty entries mean the
// current folder) and "bin:." (relative entries) must each be refused, so the first poll answers
// Cancelled.
TEST(ChooserProgram, NeverRunsFromTheWorkingFolder) {
    FakeChooser chooser("echo /p/x.fxp");
    const fs::path before = fs::current_path();
    fs::current_path(chooser.bin.path);
    for (const char* path : {"", ".", ":", "bin:."}) {
        ScopedEnv pathEnv("PATH", path);
        ScopedEnv kind("TRVL_FILE_DIALOG", "zenity");
        auto dialog = startOpenPresetDialog(nullptr, "");
        std::string chosen;
        EXPECT_EQ(dialog->poll(chosen), DialogState::Cancelled) << path;
    }
    // The working folder is restored before the chooser's destructor deletes the folder it points
    // at.
    fs::current_path(before);
    EXPECT_EQ(chooser.pid(), 0);
}

// ---- the editor's own browser ------------------------------------------------------------------

struct BrowserFixture : ::testing::Test {
    // Builds a folder with sub/deeper, a dot-named folder, two preset files, a text file and an
    // upper-case .FXB, giving the listing test something to filter. Members are built in
    // declaration order, so "builtin" is set before the editor exists.
    BrowserFixture() {
        fs::create_directories(dir.path + "/sub/deeper");
        fs::create_directories(dir.path + "/.hidden");
        PresetRecord a;
        a.name = "Alpha";
        writePresetFileAt(dir.path + "/a.fxp", a);
        PresetRecord b;
        b.name = "Beta";
        writePresetFileAt(dir.path + "/sub/b.fxp", b);
        dir.write("notes.txt", "text");
        dir.write("bank.FXB", "x");
    }
    // The action opens the dialog. dynamic_cast gives null when the opened dialog is not a
    // FileBrowser, and the tests assert against that.
    void openBrowser(bool saving) {
        if (saving)
            editor.ui->savePresetAction();
        else
            editor.ui->loadPresetAction();
        browser = dynamic_cast<FileBrowser*>(editor.ui->dialog.get());
    }
    // Runs one editor frame, then collects the dialog's answer the way the editor does.
    void frame() {
        editor.frame();
        editor.ui->pollPresetDialog();
    }
    TempFolder dir;
    ScopedEnv kind{"TRVL_FILE_DIALOG", "builtin"};
    HeadlessEditor editor;
    FileBrowser* browser = nullptr;
};

// The listing shows ".." first, then folders, then .fxp or .fxb files in either case; the
// dot-named folder and notes.txt are left out. Activating index 1 ("sub/") goes down and index 0
// ("..") goes back up. Entering a missing folder changes nothing.
TEST_F(BrowserFixture, ListsFoldersThenPresetFiles) {
    FileBrowser b(dir.path, false, "");
    std::vector<std::string> names;
    for (const auto& e : b.entries()) names.push_back(e.name + (e.folder ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"../", "sub/", "a.fxp", "bank.FXB"}));
    b.activate(1);
    EXPECT_EQ(b.folder(), dir.path + "/sub");
    b.activate(0);
    EXPECT_EQ(b.folder(), dir.path);
    b.enterFolder(dir.path + "/missing");
    EXPECT_EQ(b.folder(), dir.path); // stays where it was
}

// Typing a relative path into a subfolder and pressing Enter loads the file. The dialog closes,
// the preset name comes from the file, and lastFolder becomes the file's folder.
TEST_F(BrowserFixture, LoadsTypedNameWithRealInput) {
    editor.ui->lastFolder = dir.path;
    openBrowser(false);
    ASSERT_NE(browser, nullptr);
    frame();
    frame();
    editor.type("sub/b.fxp");
    editor.key(ImGuiKey_Enter);
    editor.ui->pollPresetDialog();
    EXPECT_EQ(editor.ui->dialog, nullptr);
    EXPECT_EQ(editor.plugin->presetName, "Beta");
    EXPECT_EQ(editor.ui->lastFolder, dir.path + "/sub");
}

TEST_F(BrowserFixture, DoubleClickOpensAFolderAndPicksAFile) {
    editor.ui->lastFolder = dir.path;
    openBrowser(false);
    frame();
    // Rows of the list (layout units): "..", then "sub/", then the files.
    const auto rowY = [](int row) { return 229.0f + 19.0f * static_cast<float>(row); };
    editor.doubleClick(400, rowY(1));
    editor.ui->pollPresetDialog();
    ASSERT_NE(editor.ui->dialog, nullptr);
    EXPECT_EQ(browser->folder(), dir.path + "/sub");
    // In sub: "..", "deeper/", "b.fxp".
    editor.doubleClick(400, rowY(2));
    editor.ui->pollPresetDialog();
    EXPECT_EQ(editor.ui->dialog, nullptr);
    EXPECT_EQ(editor.plugin->presetName, "Beta");
}

// Escape closes the dialog without loading: the preset keeps the default name "Empty Preset" and
// no status text is set.
TEST_F(BrowserFixture, EscapeCancels) {
    editor.ui->lastFolder = dir.path;
    openBrowser(false);
    frame();
    frame();
    editor.key(ImGuiKey_Escape);
    editor.ui->pollPresetDialog();
    EXPECT_EQ(editor.ui->dialog, nullptr);
    EXPECT_EQ(editor.plugin->presetName, "Empty Preset");
    EXPECT_EQ(editor.ui->statusText, "");
}

// A name without an extension gains ".fxp". "fresh" is chosen at once because no such file exists.
// "a" becomes a.fxp, which does exist, so the browser asks. Declining keeps the dialog Open with
// no path; accepting again and answering yes gives Chosen with the existing path.
TEST_F(BrowserFixture, SaveAddsExtensionAndAsksBeforeReplacing) {
    FileBrowser b(dir.path, true, "Empty Preset.fxp");
    EXPECT_EQ(b.name(), "Empty Preset.fxp");
    b.setName("fresh");
    b.accept();
    std::string path;
    EXPECT_EQ(b.poll(path), DialogState::Chosen);
    EXPECT_EQ(path, dir.path + "/fresh.fxp");

    // With the extension added, the name is that of an existing file: asked too.
    FileBrowser bare(dir.path, true, "a");
    bare.accept();
    EXPECT_TRUE(bare.askingToReplace());

    FileBrowser again(dir.path, true, "a.fxp");
    again.accept();
    EXPECT_TRUE(again.askingToReplace());
    EXPECT_EQ(again.poll(path), DialogState::Open);
    again.answerReplace(false);
    EXPECT_EQ(again.poll(path), DialogState::Open);
    again.accept();
    again.answerReplace(true);
    EXPECT_EQ(again.poll(path), DialogState::Chosen);
    EXPECT_EQ(path, dir.path + "/a.fxp");
}

// 1022 x's followed by a two-byte character: the 1023-byte field has room for only its first byte.
// The whole character and everything after it are dropped, so no half character is left.
TEST_F(BrowserFixture, LongNameIsCutAtACharacter) {
    std::string name(1022, 'x');
    name += "\xC3\xBC.fxp"; // the two bytes of u-umlaut straddle the field's 1023-byte limit
    FileBrowser b(dir.path, true, name);
    EXPECT_EQ(b.name(), std::string(1022, 'x'));
}

// A name that does not exist leaves the dialog Open. A typed folder path is resolved,
// "sub/deeper/.." becoming sub, and entered, and the name field is cleared.
TEST_F(BrowserFixture, OpenIgnoresMissingFilesAndEntersTypedFolders) {
    FileBrowser b(dir.path, false, "");
    b.setName("nothing.fxp");
    b.accept();
    std::string path;
    EXPECT_EQ(b.poll(path), DialogState::Open);
    b.setName("sub/deeper/..");
    b.accept();
    EXPECT_EQ(b.folder(), dir.path + "/sub");
    EXPECT_EQ(b.name(), "");
}

} // namespace
} // namespace trvl::test
#endif
