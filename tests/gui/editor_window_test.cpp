// The platform window seen from inside the module: font rebuilds, the shared window class and
// keyboard hook, and the guard against a frame inside a frame. Real windows on the platform.
#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/editor_window.h"
#include "tests/gui/gui_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>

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
// Files dropped on the window go to the preset loader, which reports in the status line.
TEST(EditorWindow, DroppedFilesGoToThePresetLoader) {
    OpenEditor e;
    ASSERT_TRUE(e.opened);
    ASSERT_TRUE(e.frames(1));
    const std::vector<uint64_t> children = e.parent.children();
    ASSERT_EQ(children.size(), 1u);
    const wchar_t names[] = L"C:\\presets\\first.fxp\0C:\\second.fxb\0C:\\third.fxp\0";
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + sizeof names);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names, sizeof names);
    GlobalUnlock(memory);
    // The window frees the drop with DragFinish.
    ASSERT_TRUE(
        PostMessageW(reinterpret_cast<HWND>(children[0]), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0));
    EXPECT_TRUE(pumpUntil(
        {&e.host}, [&] { return !e.plugin.editor->ui()->statusText.empty(); }, 20000));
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
        plugin.editor.reset();
    }
    std::printf("opening an editor until its first frame: first %.1f ms, mean of %d %.1f ms\n", first * 1e3,
                runs, total * 1e3 / runs);
}

} // namespace
} // namespace trvl::test
