// The platform window seen from inside the module: font rebuilds, the shared window class and
// keyboard hook, and the guard against a frame inside a frame. Real windows on the platform.
#include "core/plugin/plugin_instance.h"
#include "core/presets/preset_files.h"
#include "editor/editor_ui.h"
#include "editor/editor_window.h"
#include "editor/font_cache.h"
#include "editor/preset_dialog.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>
#include <shellapi.h>
#include <shlobj.h>
#endif

namespace trvl::test {
namespace {

struct OpenEditor {
    explicit OpenEditor(double scale = 1.0) : plugin(host.clap()) {
        host.attach(&plugin.plugin);
        plugin.guiScale = scale;
        plugin.editor =
            createEditorWindow(plugin, static_cast<int>(1280 * scale), static_cast<int>(800 * scale), scale);
        const clap_window_t w = parent.clap();
        opened = plugin.editor->setParent(&w);
    }
    ~OpenEditor() { close(); }
    void close() { plugin.editor.reset(); }
    // Runs the loop until the editor has drawn `count` more frames.
    bool frames(long count) {
        const long target = editorWindowCounters().frames + count;
        return pumpUntil(
            {&host}, [&] { return editorWindowCounters().frames >= target; }, 20000);
    }
    GuiHost host;
    PluginInstance plugin;
    ParentWindow parent{1280, 800};
    bool opened = false;
};

TEST(EditorWindow, NewScaleRebuildsFontsBeforeTheNextFrameOnly) {
    const long before = editorWindowCounters().fontBuilds;
    OpenEditor e;
    ASSERT_TRUE(e.opened);
    EXPECT_EQ(editorWindowCounters().fontBuilds, before + 1) << "fonts built once when opening";
    ASSERT_TRUE(e.frames(2));

    e.plugin.editor->setScale(1.0);
    ASSERT_TRUE(e.frames(3));
    EXPECT_EQ(editorWindowCounters().fontBuilds, before + 1) << "same scale";

    e.plugin.editor->setScale(1.25);
    e.plugin.editor->setScale(1.25);
    EXPECT_EQ(editorWindowCounters().fontBuilds, before + 1) << "not before the frame";
    ASSERT_TRUE(e.frames(1));
    EXPECT_EQ(editorWindowCounters().fontBuilds, before + 2);
    EXPECT_FLOAT_EQ(e.plugin.editor->ui()->fontScale, 1.25f);
    ASSERT_TRUE(e.frames(3));
    EXPECT_EQ(editorWindowCounters().fontBuilds, before + 2);
}

TEST(EditorWindow, EditorsOfTwoInstancesShareOneClassAndOneHook) {
    const EditorWindowCounters start = editorWindowCounters();
    auto a = std::make_unique<OpenEditor>();
    auto b = std::make_unique<OpenEditor>();
    ASSERT_TRUE(a->opened && b->opened);
    EditorWindowCounters now = editorWindowCounters();
    EXPECT_EQ(now.openWindows, start.openWindows + 2);
#ifdef _WIN32
    EXPECT_EQ(now.classReferences, 2);
    EXPECT_EQ(now.hookUsers, 2);
    EXPECT_TRUE(now.hookInstalled);
#endif
    ASSERT_TRUE(a->frames(2));

    a->close();
    now = editorWindowCounters();
    EXPECT_EQ(now.openWindows, start.openWindows + 1);
#ifdef _WIN32
    EXPECT_EQ(now.classReferences, 1);
    EXPECT_EQ(now.hookUsers, 1);
    EXPECT_TRUE(now.hookInstalled);
#endif
    // The other one keeps drawing.
    EXPECT_TRUE(b->frames(3));

    b->close();
    now = editorWindowCounters();
    EXPECT_EQ(now.openWindows, start.openWindows);
#ifdef _WIN32
    EXPECT_EQ(now.classReferences, 0);
    EXPECT_EQ(now.hookUsers, 0);
    EXPECT_FALSE(now.hookInstalled);
#endif
}

// The picture the screenshot mode writes at the frame TRVL_EDITOR_SCREENSHOT_FRAME names.
Picture shotOf(std::initializer_list<GuiHost*> hosts, const std::string& name) {
    const std::string path = tempPath(name);
    std::remove(path.c_str());
    setEnv("TRVL_EDITOR_SCREENSHOT", path.c_str());
    pumpUntil(
        hosts, [&] { return readScreenshot(path).valid(); }, 60000);
    setEnv("TRVL_EDITOR_SCREENSHOT", nullptr);
    Picture picture = readScreenshot(path);
    std::remove(path.c_str());
    return picture;
}

// Editors at one scale rasterize one font atlas between them, and each draws its text from its
// own texture of it, whichever editor drew last. The set used last outlives its editors.
TEST(EditorWindow, EditorsAtOneScaleRasterizeOneFontAtlas) {
    const double scale = 0.75; // a scale no other test opens, so nothing is cached yet
    const long before = sharedFontSetsBuilt();
    setEnv("TRVL_EDITOR_SCREENSHOT_FRAME", "3");
    auto a = std::make_unique<OpenEditor>(scale);
    ASSERT_TRUE(a->opened);
    const Picture alone = shotOf({&a->host}, "trvl-shared-fonts-a.bmp");
    auto b = std::make_unique<OpenEditor>(scale);
    ASSERT_TRUE(b->opened);
    EXPECT_EQ(sharedFontSetsBuilt(), before + 1);
    EXPECT_EQ(a->plugin.editor->ui()->regular13, b->plugin.editor->ui()->regular13);
    // b's third frame, drawn between frames of a.
    const Picture together = shotOf({&a->host, &b->host}, "trvl-shared-fonts-b.bmp");
    setEnv("TRVL_EDITOR_SCREENSHOT_FRAME", nullptr);
    ASSERT_TRUE(alone.valid() && together.valid());
    ASSERT_EQ(alone.width, together.width);
    ASSERT_EQ(alone.height, together.height);
    size_t differing = 0;
    for (int y = 0; y < alone.height; ++y)
        for (int x = 0; x < alone.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(alone.at(x, y)[c] - together.at(x, y)[c]) > 8) {
                    ++differing;
                    break;
                }
    EXPECT_EQ(differing, 0u) << "pixels that differ between an editor alone and one beside another";

    a->close();
    EXPECT_TRUE(b->frames(2));
    b->close();
    OpenEditor again(scale);
    ASSERT_TRUE(again.opened);
    EXPECT_TRUE(again.frames(1));
    EXPECT_EQ(sharedFontSetsBuilt(), before + 1) << "the set used last is kept for the next open";
    EXPECT_FLOAT_EQ(again.plugin.editor->ui()->fontScale, 0.75f);
}

// A deferred action that waits modally (a file dialog) keeps the loop running; its timer ticks
// must not start a frame inside the frame that runs the action.
TEST(EditorWindow, ModalWaitInsideAnActionStartsNoFrame) {
    OpenEditor e;
    ASSERT_TRUE(e.opened);
    ASSERT_TRUE(e.frames(2));
    long framesBefore = -1, framesAfter = -1;
    e.plugin.editor->ui()->pendingActions.push_back([&] {
        framesBefore = editorWindowCounters().frames;
        pumpFor({&e.host}, 250);
        framesAfter = editorWindowCounters().frames;
    });
    ASSERT_TRUE(pumpUntil(
        {&e.host}, [&] { return framesAfter >= 0; }, 20000));
    EXPECT_EQ(framesAfter, framesBefore);
    EXPECT_TRUE(e.frames(2)) << "frames go on after the action";
}

#ifdef _WIN32
// The GUI loop of a DAW whose Space plays and stops: it looks at each message after the editor's
// keyboard hook has seen it and keeps Space for itself.
struct ShortcutLoop {
    GuiHost& host;
    int spaces = 0;
    bool until(const std::function<bool()>& done, int timeoutMs) {
        const double end = nowSeconds() + timeoutMs * 1e-3;
        while (!done() && nowSeconds() < end) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 4, QS_ALLINPUT);
            MSG msg;
            for (int n = 0; n < 64 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
                if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE) {
                    ++spaces;
                    continue;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                // One frame at a time, so the test acts between any two.
                if (msg.message == WM_TIMER) break;
            }
            host.serve(0);
        }
        return done();
    }
};

void postKey(HWND window, UINT vk, bool down) {
    const auto scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    LPARAM flags = 1 | (scan << 16);
    if (!down) flags |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    PostMessageW(window, down ? WM_KEYDOWN : WM_KEYUP, vk, flags);
}

// The keys of a name typed right after the double-click that opens the name field, before the
// field is active (its frames still to come), all reach the field, Space included, and none the
// host's shortcuts; once Return has closed the field, Space is the host's again.
TEST(EditorWindow, KeysTypedWhileTheNameFieldOpensGoToItNotToTheHost) {
    OpenEditor e;
    ASSERT_TRUE(e.opened);
    ASSERT_TRUE(e.frames(2));
    const std::vector<uint64_t> children = e.parent.children();
    ASSERT_EQ(children.size(), 1u);
    const HWND window = reinterpret_cast<HWND>(children[0]);
    EditorUi& ui = *e.plugin.editor->ui();
    ShortcutLoop loop{e.host};

    const ImVec2 at = ui.toPixels(400, 24);
    POINT screen{static_cast<LONG>(at.x), static_cast<LONG>(at.y)};
    ClientToScreen(window, &screen);
    SetCursorPos(screen.x, screen.y);
    SetFocus(window);
    const LPARAM where = MAKELPARAM(static_cast<int>(at.x), static_cast<int>(at.y));
    PostMessageW(window, WM_MOUSEMOVE, 0, where);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageW(window, WM_LBUTTONUP, 0, where);
    PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, where);
    PostMessageW(window, WM_LBUTTONUP, 0, where);
    ASSERT_TRUE(loop.until([&] { return ui.renaming; }, 20000));

    for (const char c : std::string("night drive")) {
        const UINT vk = c == ' ' ? VK_SPACE : static_cast<UINT>(c - 'a' + 'A');
        postKey(window, vk, true);
        // Wine's TranslateMessage makes no character of a posted key: it comes as a keyboard's would.
        PostMessageW(window, WM_CHAR, static_cast<WPARAM>(c), 1);
        postKey(window, vk, false);
    }
    postKey(window, VK_RETURN, true);
    postKey(window, VK_RETURN, false);
    EXPECT_TRUE(loop.until([&] { return !ui.renaming; }, 20000));
    EXPECT_EQ(e.plugin.presetName, "night drive");
    EXPECT_EQ(loop.spaces, 0);

    postKey(window, VK_SPACE, true);
    postKey(window, VK_SPACE, false);
    EXPECT_TRUE(loop.until([&] { return loop.spaces == 1; }, 20000));
}

// Posts a shell drop of the given files (a double-zero-terminated list) to the window.
bool postDrop(HWND window, const std::wstring& names) {
    const size_t bytes = (names.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.c_str(), bytes);
    GlobalUnlock(memory);
    // The window frees the drop with DragFinish.
    return PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

// Files dropped on the window go to the preset loader, which reports in the status line; of
// several files only the first is loaded.
TEST(EditorWindow, DroppedFilesGoToThePresetLoader) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("trvl drop " + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    PresetRecord first, second;
    first.name = "First Dropped";
    second.name = "Second Dropped";
    const std::wstring firstPath = (dir / L"first \u0451.fxp").wstring();
    const std::wstring secondPath = (dir / L"second.fxp").wstring();
    const std::wstring textPath = (dir / L"notes.txt").wstring();
    ASSERT_TRUE(writePresetFileAt(toNarrow(firstPath), first));
    ASSERT_TRUE(writePresetFileAt(toNarrow(secondPath), second));
    std::FILE* text = _wfopen(textPath.c_str(), L"wb");
    ASSERT_NE(text, nullptr);
    std::fputs("hello\n", text);
    std::fclose(text);

    OpenEditor e;
    ASSERT_TRUE(e.opened);
    ASSERT_TRUE(e.frames(1));
    const std::vector<uint64_t> children = e.parent.children();
    ASSERT_EQ(children.size(), 1u);
    const HWND window = reinterpret_cast<HWND>(children[0]);
    EditorUi& ui = *e.plugin.editor->ui();

    ASSERT_TRUE(postDrop(window, firstPath + L'\0' + secondPath + L'\0' + textPath + L'\0'));
    EXPECT_TRUE(pumpUntil(
        {&e.host}, [&] { return !ui.statusText.empty(); }, 20000));
    EXPECT_EQ(ui.statusText, "Loaded First Dropped");
    EXPECT_EQ(e.plugin.presetName, "First Dropped");
    EXPECT_EQ(ui.lastFolder, toNarrow(dir.wstring()));

    // A text file dropped first is refused, and the files after it are not tried.
    ui.statusText.clear();
    ASSERT_TRUE(postDrop(window, textPath + L'\0' + secondPath + L'\0'));
    EXPECT_TRUE(pumpUntil(
        {&e.host}, [&] { return !ui.statusText.empty(); }, 20000));
    EXPECT_EQ(ui.statusText, "Cannot load: not an .fxp / .fxb file");
    EXPECT_EQ(e.plugin.presetName, "First Dropped");

    e.close();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
#endif

#ifdef _WIN32
// What a file dialog of this process showed, read from another thread while it was open.
struct DialogSeen {
    std::atomic<bool> done{false};
    std::wstring folder, name;
    HWND owner = nullptr;
};

// Answers the next file dialog as a person would: looks at its folder and file name, then
// enters `answer` as the file name and confirms, or cancels when `answer` is empty.
std::thread answerFileDialog(DialogSeen& seen, std::wstring answer) {
    return std::thread([&seen, answer] {
        for (int i = 0; i < 600; ++i) {
            HWND dialog = findFileDialog();
            if (!dialog) {
                Sleep(50);
                continue;
            }
            Sleep(300); // let it fill its controls
            std::vector<wchar_t> text(2048);
            SendMessageW(dialog, CDM_GETFOLDERPATH, text.size(), reinterpret_cast<LPARAM>(text.data()));
            seen.folder = text.data();
            std::fill(text.begin(), text.end(), L'\0');
            SendMessageW(dialog, CDM_GETSPEC, text.size(), reinterpret_cast<LPARAM>(text.data()));
            seen.name = text.data();
            seen.owner = GetWindow(dialog, GW_OWNER);
            if (answer.empty()) {
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            } else {
                for (int control : {edt1, cmb13})
                    SendMessageW(dialog, CDM_SETCONTROLTEXT, control,
                                 reinterpret_cast<LPARAM>(answer.c_str()));
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            }
            break;
        }
        seen.done = true;
    });
}

// The header's Load and Save open the system's file dialogs, owned by the host's window, in the
// last folder or the default one, proposing the preset's name; what is chosen there is loaded or
// written.
TEST(EditorWindow, FileDialogsLoadAndSaveWhatIsChosen) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("trvl dialogs " + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    PresetRecord deep;
    deep.name = "Deep Pad";
    ASSERT_TRUE(writePresetFileAt(toNarrow((dir / L"deep.fxp").wstring()), deep));

    OpenEditor e;
    ASSERT_TRUE(e.opened);
    ASSERT_TRUE(e.frames(1));
    EditorUi& ui = *e.plugin.editor->ui();
    // Runs an action as the header's button does and answers its dialog.
    auto run = [&](void (EditorUi::*action)(), const std::wstring& answer, DialogSeen& seen) {
        std::thread person = answerFileDialog(seen, answer);
        ui.statusText.clear();
        ui.pendingActions.push_back([&ui, action] { (ui.*action)(); });
        const bool answered = pumpUntil(
            {&e.host}, [&] { return seen.done.load() && !ui.dialog; }, 30000);
        person.join();
        e.frames(1);
        return answered;
    };

    // The first dialog of an editor opens in the default folder, which it creates.
    DialogSeen first;
    ASSERT_TRUE(run(&EditorUi::loadPresetAction, L"", first));
    EXPECT_EQ(toNarrow(first.folder), defaultPresetFolder());
    EXPECT_EQ(first.owner, reinterpret_cast<HWND>(e.parent.clap().win32));
    EXPECT_EQ(ui.statusText, "") << "a cancelled dialog says nothing";

    DialogSeen load;
    ASSERT_TRUE(run(&EditorUi::loadPresetAction, (dir / L"deep.fxp").wstring(), load));
    EXPECT_EQ(ui.statusText, "Loaded Deep Pad");
    EXPECT_EQ(e.plugin.presetName, "Deep Pad");
    EXPECT_EQ(e.plugin.factoryIndex, -1);

    // Save starts in the folder of the load, proposes the name, and adds the extension.
    e.plugin.setPresetName("FLT BP/BR: Sweep?");
    DialogSeen save;
    ASSERT_TRUE(run(&EditorUi::savePresetAction, (dir / L"sweep \u0451").wstring(), save));
    EXPECT_EQ(fs::path(save.folder), dir);
    EXPECT_EQ(save.name, L"FLT BP_BR_ Sweep_.fxp");
    EXPECT_EQ(ui.statusText, "Saved sweep \xD1\x91.fxp");
    std::vector<PresetRecord> back;
    std::string error;
    ASSERT_TRUE(readPresetFileAt(toNarrow((dir / L"sweep \u0451.fxp").wstring()), back, error)) << error;
    EXPECT_EQ(back.at(0).name, "FLT BP/BR: Sweep?");

    // A name longer than the dialog's buffer is cut to fit it.
    e.plugin.setPresetName(std::string(1100, 'a'));
    DialogSeen cut;
    ASSERT_TRUE(run(&EditorUi::savePresetAction, L"", cut));
    EXPECT_EQ(cut.name, std::wstring(1039, L'a'));

    e.close();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
#endif

TEST(EditorWindow, FailedOpenLeavesNothingAndMayBeTriedAgain) {
    GuiHost host;
    PluginInstance plugin(host.clap());
    host.attach(&plugin.plugin);
    const int openBefore = editorWindowCounters().openWindows;
    auto window = createEditorWindow(plugin, 1280, 800, 1.0);
    clap_window_t bad{};
    bad.api = windowApi();
    EXPECT_FALSE(window->setParent(nullptr));
    EXPECT_FALSE(window->setParent(&bad));
    bad.api = "cocoa";
    bad.ptr = reinterpret_cast<void*>(1);
    EXPECT_FALSE(window->setParent(&bad));
    EXPECT_EQ(window->ui(), nullptr);
    EXPECT_EQ(editorWindowCounters().openWindows, openBefore);
    ParentWindow parent(1280, 800);
    const clap_window_t good = parent.clap();
    EXPECT_TRUE(window->setParent(&good));
    EXPECT_NE(window->ui(), nullptr);
}

} // namespace
} // namespace trvl::test

namespace trvl::test {
namespace {

// Orientation for the opening budget: from createEditorWindow to the first frame on screen
// (window, graphics context, fonts, the back-end's shaders and font texture). Printed, not asserted.
TEST(EditorWindow, OpeningTimeToTheFirstFrame) {
    GuiHost host;
    PluginInstance plugin(host.clap());
    host.attach(&plugin.plugin);
    ParentWindow parent(1280, 800);
    const clap_window_t w = parent.clap();
    double total = 0.0, first = 0.0;
    const int runs = 10;
    EditorOpenTimes firstSteps, laterSteps;
    for (int i = 0; i < runs; ++i) {
        const double start = nowSeconds();
        plugin.editor = createEditorWindow(plugin, 1280, 800, 1.0);
        ASSERT_TRUE(plugin.editor->setParent(&w));
        const long target = editorWindowCounters().frames + 1;
        // The first frame comes with the first timer tick; the tick itself is not counted.
        ASSERT_TRUE(pumpUntil(
            {&host}, [&] { return editorWindowCounters().frames >= target; }, 20000));
        const double took = nowSeconds() - start - 0.016;
        if (i == 0) first = took;
        total += took;
        const EditorOpenTimes& t = editorWindowCounters().lastOpen;
        EditorOpenTimes& sum = i == 0 ? firstSteps : laterSteps;
        for (auto step :
             {&EditorOpenTimes::window, &EditorOpenTimes::context, &EditorOpenTimes::backend,
              &EditorOpenTimes::fonts, &EditorOpenTimes::deviceObjects, &EditorOpenTimes::firstFrame}) {
            (sum.*step).wallMs += (t.*step).wallMs;
            (sum.*step).cpuMs += (t.*step).cpuMs;
        }
        plugin.editor.reset();
    }
    std::printf("opening an editor until its first frame: first %.1f ms, mean of %d %.1f ms\n", first * 1e3,
                runs, total * 1e3 / runs);
    const auto print = [](const char* what, const EditorOpenTimes& t, int n) {
        std::printf(
            "  %s, wall/CPU ms: window %.1f/%.1f, context %.1f/%.1f, back-end %.1f/%.1f, fonts %.1f/%.1f, "
            "device objects %.1f/%.1f, first frame %.1f/%.1f\n",
            what, t.window.wallMs / n, t.window.cpuMs / n, t.context.wallMs / n, t.context.cpuMs / n,
            t.backend.wallMs / n, t.backend.cpuMs / n, t.fonts.wallMs / n, t.fonts.cpuMs / n,
            t.deviceObjects.wallMs / n, t.deviceObjects.cpuMs / n, t.firstFrame.wallMs / n,
            t.firstFrame.cpuMs / n);
    };
    print("first", firstSteps, 1);
    print("the others (mean)", laterSteps, runs - 1);
}

} // namespace
} // namespace trvl::test
