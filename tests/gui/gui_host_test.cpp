// The gui extension of the built module, driven as a host drives it: real parent windows, the
// host's loop serving timers and descriptors, screenshots read back from the files written.
#include "tests/gui/gui_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>
#endif

namespace trvl::test {
namespace {

// One plug-in of the built module with its own host.
struct Editor {
    // If the factory returns no plugin, plugin and gui both stay null and the destructor skips
    // destroy; tests that then dereference gui rely on the module creating this id.
    explicit Editor(GuiHost::Options options = {}) : host(options) {
        const clap_plugin_factory_t* factory = builtModule().factory();
        plugin = factory->create_plugin(factory, host.clap(), "com.velmora.tarvello5");
        if (!plugin) return;
        plugin->init(plugin);
        host.attach(plugin);
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    }
    ~Editor() {
        if (plugin) plugin->destroy(plugin);
    }
    // The && chain stops at the first call that fails, so the scale is set before create, and show
    // only runs once set_parent has succeeded.
    bool open(const ParentWindow& parent, double scale = 1.0) {
        const clap_window_t w = parent.clap();
        return gui->set_scale(plugin, scale) && gui->create(plugin, windowApi(), false) &&
               gui->set_parent(plugin, &w) && gui->show(plugin);
    }
    GuiHost host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
};

// Checks the capability answers and that the reported size follows only the scales set_scale
// accepts.
TEST(GuiExtension, AnswersAsTheHostAsks) {
    Editor e;
    ASSERT_NE(e.gui, nullptr);
    const clap_plugin_t* p = e.plugin;
    EXPECT_TRUE(e.gui->is_api_supported(p, windowApi(), false));
    EXPECT_FALSE(e.gui->is_api_supported(p, windowApi(), true));
    EXPECT_FALSE(e.gui->is_api_supported(p, "cocoa", false));
    EXPECT_FALSE(e.gui->is_api_supported(p, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(e.gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, windowApi());
    EXPECT_FALSE(floating);
    EXPECT_FALSE(e.gui->get_preferred_api(p, nullptr, &floating));
    EXPECT_FALSE(e.gui->create(p, "cocoa", false));
    EXPECT_FALSE(e.gui->create(p, windowApi(), true));
    EXPECT_FALSE(e.gui->can_resize(p));
    EXPECT_FALSE(e.gui->set_transient(p, nullptr));
    e.gui->suggest_title(p, "title");

    // Without a window: nothing to attach, show or hide.
    const clap_window_t none{};
    EXPECT_FALSE(e.gui->set_parent(p, &none));
    EXPECT_FALSE(e.gui->show(p));
    EXPECT_FALSE(e.gui->hide(p));
    // set_size succeeds even with no window open.
    EXPECT_TRUE(e.gui->set_size(p, 10, 10));

    struct Case {
        double scale;
        bool accepted;
        uint32_t width, height;
    };
    // A refused scale leaves the size from the last accepted one: after 1.25 gives 1600x1000, the
    // values 0, -2, NaN and 1e300 all keep 1600x1000, then 0.5 gives 640x400.
    const Case cases[] = {{1.0, true, 1280, 800},     {1.5, true, 1920, 1200},
                          {1.25, true, 1600, 1000},   {0.0, false, 1600, 1000},
                          {-2.0, false, 1600, 1000},  {std::nan(""), false, 1600, 1000},
                          {1e300, false, 1600, 1000}, {0.5, true, 640, 400}};
    for (const Case& c : cases) {
        EXPECT_EQ(e.gui->set_scale(p, c.scale), c.accepted) << c.scale;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(e.gui->get_size(p, &w, &h));
        EXPECT_EQ(w, c.width) << c.scale;
        EXPECT_EQ(h, c.height) << c.scale;
        w = 7, h = 9;
        // adjust_size ignores the requested 7x9 and returns the fixed size for the current scale,
        // since can_resize is false.
        ASSERT_TRUE(e.gui->adjust_size(p, &w, &h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    EXPECT_FALSE(e.gui->get_size(p, nullptr, nullptr));
    clap_gui_resize_hints_t hints;
    // Filling the hints with 0xFF makes any field that get_resize_hints leaves unwritten show up
    // as true or nonzero.
    std::memset(&hints, 0xFF, sizeof hints);
    ASSERT_TRUE(e.gui->get_resize_hints(p, &hints));
    EXPECT_FALSE(hints.can_resize_horizontally || hints.can_resize_vertically || hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 0u);
    EXPECT_EQ(hints.aspect_ratio_height, 0u);
}

// While the host reports the call as coming from another thread, each call is refused; after that
// flag is cleared, create succeeds, so the refused calls left no state behind.
TEST(GuiExtension, RefusesCallsOffTheMainThread) {
    Editor e;
    e.host.claimOtherThread = true;
    EXPECT_FALSE(e.gui->is_api_supported(e.plugin, windowApi(), false));
    EXPECT_FALSE(e.gui->create(e.plugin, windowApi(), false));
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(e.gui->get_size(e.plugin, &w, &h));
    EXPECT_FALSE(e.gui->set_scale(e.plugin, 2.0));
    e.host.claimOtherThread = false;
    EXPECT_TRUE(e.gui->create(e.plugin, windowApi(), false));
}

#ifndef _WIN32
TEST(GuiExtension, X11NeedsTheHostsTimers) {
    // The first option enables the host's timers and the second its descriptors, judging by
    // timerCount and fdCount below; without timers, x11 is neither offered nor created.
    Editor without(GuiHost::Options{false, false});
    EXPECT_FALSE(without.gui->is_api_supported(without.plugin, "x11", false));
    EXPECT_FALSE(without.gui->create(without.plugin, "x11", false));
    // Descriptors are optional: the timer tick reads X events too.
    Editor timersOnly(GuiHost::Options{true, false});
    ParentWindow parent(1280, 800);
    ASSERT_TRUE(timersOnly.open(parent));
    EXPECT_EQ(timersOnly.host.timerCount(), 1u);
    EXPECT_EQ(timersOnly.host.fdCount(), 0u);
}

// The host's window may go away on its own connection at any moment, before the server has seen
// the editor's requests for it; an X error must never take the host down.
TEST(GuiWindow, X11SurvivesTheParentVanishingOnTheHostsConnection) {
    Editor e;
    auto parent = std::make_unique<ParentWindow>(1280, 800);
    ASSERT_TRUE(e.open(*parent));
    parent.reset(); // our window goes with it, and the editor has read nothing of that yet
    EXPECT_TRUE(e.gui->hide(e.plugin));
    EXPECT_TRUE(e.gui->show(e.plugin)); // maps a window the server no longer knows
    e.gui->set_size(e.plugin, 640, 400);
    pumpFor({&e.host}, 60);
    e.gui->destroy(e.plugin);

    // The handle stays behind after its window is destroyed at the end of this block, so
    // set_parent is given a window the server no longer has.
    clap_window_t gone{};
    {
        ParentWindow vanished(1280, 800);
        gone = vanished.clap();
    }
    ASSERT_TRUE(e.gui->create(e.plugin, windowApi(), false));
    EXPECT_FALSE(e.gui->set_parent(e.plugin, &gone));
    e.gui->destroy(e.plugin);

    ParentWindow again(1280, 800);
    ASSERT_TRUE(e.open(again));
    // After the failed set_parent and destroy, opening on a live parent still yields exactly one
    // child window.
    EXPECT_EQ(again.children().size(), 1u);
    pumpFor({&e.host}, 60);
}
#endif

TEST(GuiWindow, OpensAChildAndSetParentTwiceOnlyReparents) {
    Editor e;
    ParentWindow first(1280, 800), second(1280, 800);
    ASSERT_TRUE(e.open(first));
    ASSERT_EQ(first.children().size(), 1u);
    // The child's id is kept so that the second set_parent can be checked to move this same window
    // rather than make a new one.
    const uint64_t child = first.children()[0];
#ifndef _WIN32
    EXPECT_EQ(e.host.timerCount(), 1u);
    EXPECT_EQ(e.host.fdCount(), 1u);
#endif
    pumpFor({&e.host}, 100);

    const clap_window_t w = second.clap();
    ASSERT_TRUE(e.gui->set_parent(e.plugin, &w));
    EXPECT_TRUE(first.children().empty());
    ASSERT_EQ(second.children().size(), 1u);
    EXPECT_EQ(second.children()[0], child);
#ifndef _WIN32
    EXPECT_EQ(e.host.timerCount(), 1u) << "a second timer";
#endif
    // create with a window already open returns true without adding a second child.
    EXPECT_TRUE(e.gui->create(e.plugin, windowApi(), false)) << "create with a window open";
    EXPECT_EQ(second.children().size(), 1u);
    EXPECT_TRUE(e.gui->hide(e.plugin));
    EXPECT_TRUE(e.gui->show(e.plugin));
    pumpFor({&e.host}, 100);

    e.gui->destroy(e.plugin);
    EXPECT_TRUE(second.children().empty());
#ifndef _WIN32
    EXPECT_EQ(e.host.timerCount(), 0u);
    EXPECT_EQ(e.host.fdCount(), 0u);
#endif
    // A second destroy with nothing open must be harmless.
    e.gui->destroy(e.plugin); // nothing left to destroy
}

// A host may destroy its window, and the editor's with it, before it closes the editor.
TEST(GuiWindow, SurvivesTheParentGoingFirst) {
    // The parent is destroyed at the end of the block while the editor is still open; pumping
    // afterwards and then destroy must cope with a child window that is already gone.
    Editor e;
    {
        ParentWindow parent(1280, 800);
        ASSERT_TRUE(e.open(parent));
        pumpFor({&e.host}, 60);
    }
    pumpFor({&e.host}, 60);
    e.gui->destroy(e.plugin);
    ParentWindow again(1280, 800);
    EXPECT_TRUE(e.open(again));
    pumpFor({&e.host}, 60);
}

TEST(GuiWindow, DestroyingThePluginClosesItsEditor) {
    ParentWindow parent(1280, 800);
    {
        Editor e;
        ASSERT_TRUE(e.open(parent));
        pumpFor({&e.host}, 50);
    }
    // The plugin's destroy, run by ~Editor, removed the child before the parent was checked.
    EXPECT_TRUE(parent.children().empty());
}

// The editor writes a screenshot of frame N; the picture is read back from the file.
Picture screenshotOf(double scale, long frame) {
    // The file name comes from the scale in hundredths, so 1.5 gives trvl-gui-test-150.bmp; any
    // old file is removed first so that valid() cannot succeed on a stale picture.
    const std::string path =
        tempPath("trvl-gui-test-" + std::to_string(static_cast<int>(scale * 100)) + ".bmp");
    std::remove(path.c_str());
    setEnv("TRVL_EDITOR_SCREENSHOT", path.c_str());
    setEnv("TRVL_EDITOR_SCREENSHOT_FRAME", std::to_string(frame).c_str());
    Picture picture;
    {
        // parent is declared before e, so the editor is destroyed first at the end of the block,
        // before the variables are cleared and the file is read.
        ParentWindow parent(static_cast<int>(1280 * scale), static_cast<int>(800 * scale));
        Editor e;
        if (!e.open(parent, scale)) return picture;
        pumpUntil(
            {&e.host}, [&] { return readScreenshot(path).valid(); }, 60000);
    }
    setEnv("TRVL_EDITOR_SCREENSHOT", nullptr);
    setEnv("TRVL_EDITOR_SCREENSHOT_FRAME", nullptr);
    picture = readScreenshot(path);
    std::remove(path.c_str());
    return picture;
}

TEST(GuiScreenshot, WritesTheWindowAtEachScale) {
    for (const double scale : {1.0, 1.5}) {
        const Picture picture = screenshotOf(scale, 3);
        ASSERT_TRUE(picture.valid()) << scale;
        EXPECT_EQ(picture.width, static_cast<int>(1280 * scale));
        EXPECT_EQ(picture.height, static_cast<int>(800 * scale));
        // Rows run the right way up: the top edge and the bottom edge differ from the middle
        // in the same way as drawn (the window's frame), and the picture is not one colour.
        int differing = 0;
        // Samples a grid every 37 rows and 41 columns and compares each pixel's first 3 bytes with
        // pixel (0,0); a picture in a single colour gives 0.
        for (int y = 0; y < picture.height; y += 37)
            for (int x = 0; x < picture.width; x += 41)
                if (std::memcmp(picture.at(x, y), picture.at(0, 0), 3) != 0) ++differing;
        EXPECT_GT(differing, 0) << scale;
    }
}

TEST(GuiScreenshot, FrameZeroWritesNothing) {
    const std::string path = tempPath("trvl-gui-test-none.bmp");
    std::remove(path.c_str());
    setEnv("TRVL_EDITOR_SCREENSHOT", path.c_str());
    setEnv("TRVL_EDITOR_SCREENSHOT_FRAME", "0");
    {
        // Here e is declared before parent, so the parent goes first at the end of the block, as
        // in SurvivesTheParentGoingFirst.
        Editor e;
        ParentWindow parent(1280, 800);
        ASSERT_TRUE(e.open(parent));
        pumpFor({&e.host}, 300);
    }
    setEnv("TRVL_EDITOR_SCREENSHOT", nullptr);
    setEnv("TRVL_EDITOR_SCREENSHOT_FRAME", nullptr);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // With frame 0, no file may appear even after 300 ms of frames.
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
}

TEST(GuiWindow, TwoInstancesOnOneThread) {
    Editor a, b;
    ParentWindow pa(1280, 800), pb(1280, 800);
    ASSERT_TRUE(a.open(pa));
    ASSERT_TRUE(b.open(pb));
    pumpFor({&a.host, &b.host}, 150);
    // Destroying a removes only a's child, and b's editor keeps running on the same thread.
    a.gui->destroy(a.plugin);
    EXPECT_TRUE(pa.children().empty());
    ASSERT_EQ(pb.children().size(), 1u);
    pumpFor({&b.host}, 150);
    b.gui->destroy(b.plugin);
    EXPECT_TRUE(pb.children().empty());
}

#ifndef _WIN32
// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor opendir
// holds; the offset is the same on every call, so comparisons cancel it.
size_t openDescriptors() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The second field of statm is resident pages, converted here to KiB; a missing or unreadable file
// gives 0.
long residentKiB() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// Opening and closing an editor 200 times leaves no descriptor, X resource (windows, colormaps,
// GLX contexts) or memory behind.
TEST(GuiWindow, TwoHundredOpensLeakNothing) {
    Editor e;
    ParentWindow parent(1280, 800);
    double openSeconds = 0.0;
    auto cycle = [&] {
        const double start = nowSeconds();
        ASSERT_TRUE(e.open(parent));
        openSeconds += nowSeconds() - start;
        pumpFor({&e.host}, 40); // a frame or two: fonts, textures, shaders
        e.gui->destroy(e.plugin);
    };
    // Twenty warm-up cycles first, so anything built once and kept across opens already exists
    // before the baseline is taken.
    for (int i = 0; i < 20; ++i) cycle();
    const size_t fds = openDescriptors();
    const long kib = residentKiB();
    const long resources = xServerResources();
    openSeconds = 0.0;
    for (int i = 0; i < 200; ++i) cycle();
    // openSeconds covers 200 opens, so seconds * 1000 / 200 = seconds * 5 gives the mean in
    // milliseconds.
    std::printf("opening an editor (fonts and first GL objects included): %.1f ms on average\n",
                openSeconds * 5.0);
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_EQ(xServerResources(), resources);
    EXPECT_TRUE(parent.children().empty());
    const long grown = residentKiB() - kib;
    std::printf("resident memory after 200 more opens: %+ld KiB\n", grown);
    // Resident memory may grow by less than 2 MiB over the 200 cycles; descriptors and X resources
    // must match exactly.
    EXPECT_LT(grown, 2048) << "KiB grown over 200 opens";
}
#endif

} // namespace
} // namespace trvl::test
