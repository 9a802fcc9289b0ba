// The editor embedded through the VST3 view in a real parent window (Xvfb natively, Wine on
// Xvfb for Windows), driven by a host frame whose run loop serves the editor's timers and X
// connection, as a DAW's GUI thread does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/test_support.h"
#include "tests/vst3/vst3_harness.h"

#ifndef _WIN32
#include <poll.h>
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace trvl::test;

namespace {

// The host's window frame: resize requests, and on Linux the run loop of the GUI thread.
struct TestFrame : IPlugFrame
#ifndef _WIN32
    ,
                   Linux::IRunLoop
#endif
{
    std::vector<ViewRect> resizes;
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override {
        if (!view || !rect) return kInvalidArgument;
        resizes.push_back(*rect);
        return view->onSize(rect);
    }
#ifndef _WIN32
    struct Timer {
        Linux::ITimerHandler* handler;
        double period, due;
    };
    std::vector<Timer> timers;
    std::vector<std::pair<Linux::IEventHandler*, int>> fds;
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override {
        fds.push_back({h, fd});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override {
        fds.erase(std::remove_if(fds.begin(), fds.end(), [&](auto& f) { return f.first == h; }), fds.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override {
        timers.push_back({h, ms * 1e-3, nowSeconds() + ms * 1e-3});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override {
        timers.erase(std::remove_if(timers.begin(), timers.end(), [&](auto& t) { return t.handler == h; }),
                     timers.end());
        return kResultOk;
    }
#endif
    // One turn of the GUI thread: ready descriptors, then due timers.
    void serve() {
#ifndef _WIN32
        std::vector<pollfd> polled;
        for (auto& f : fds) polled.push_back({f.second, POLLIN, 0});
        if (!polled.empty()) poll(polled.data(), polled.size(), 5);
        const auto ready = fds;
        for (size_t i = 0; i < polled.size(); ++i)
            if (polled[i].revents) ready[i].first->onFDIsSet(polled[i].fd);
        const double now = nowSeconds();
        std::vector<Linux::ITimerHandler*> due;
        for (Timer& t : timers)
            if (t.due <= now) {
                due.push_back(t.handler);
                t.due = std::max(t.due + t.period, now);
            }
        for (auto* h : due)
            if (std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == h; }))
                h->onTimer();
#endif
    }
    // Serves the GUI thread until `done` holds or `ms` passed.
    bool serveUntil(const std::function<bool()>& done, int ms) {
        return pumpUntil(
            {},
            [&] {
                serve();
                return done();
            },
            ms);
    }
    void serveFor(int ms) {
        serveUntil([] { return false; }, ms);
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
#ifndef _WIN32
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
#endif
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

#ifdef _WIN32
const FIDString kPlatform = kPlatformTypeHWND;
#else
const FIDString kPlatform = kPlatformTypeX11EmbedWindowID;
#endif

void* nativeHandle(const ParentWindow& parent) {
    const clap_window_t w = parent.clap();
#ifdef _WIN32
    return w.win32;
#else
    return reinterpret_cast<void*>(static_cast<uintptr_t>(w.x11));
#endif
}

} // namespace

TEST(Vst3View, EmbedsTheEditorInTheHostWindowAndDrawsIt) {
    const std::string shot = tempPath("vst3-view.bmp");
    std::remove(shot.c_str());
    setEnv("TRVL_EDITOR_SCREENSHOT", shot.c_str());
    setEnv("TRVL_EDITOR_SCREENSHOT_FRAME", "5");

    Vst3Instance v(true);
    IPlugView* view = v.controller->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->isPlatformTypeSupported(kPlatform), kResultTrue);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 1280);
    EXPECT_EQ(size.getHeight(), 800);

    ParentWindow parent(size.getWidth(), size.getHeight());
    TestFrame frame;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(nativeHandle(parent), kPlatform), kResultOk);
    EXPECT_FALSE(parent.children().empty());

    // Frames come from the host's loop (Linux: the frame's run loop; Windows: the window's timer).
    auto fileExists = [&] {
        FILE* f = std::fopen(shot.c_str(), "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    };
    ASSERT_TRUE(frame.serveUntil(fileExists, 20000)) << "no frame was drawn";
    pumpFor({}, 200); // the file is complete once the frame after it ran
    const Picture picture = readScreenshot(shot);
    ASSERT_TRUE(picture.valid());
    EXPECT_EQ(picture.width, 1280);
    EXPECT_EQ(picture.height, 800);
    // Something was drawn: many different colours, not a cleared window.
    std::vector<uint32_t> colours;
    for (int y = 0; y < picture.height; y += 7)
        for (int x = 0; x < picture.width; x += 7) {
            const uint8_t* p = picture.at(x, y);
            colours.push_back(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
        }
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 20);

#ifndef _WIN32
    // An edit made in the editor with real input reaches the host as a whole gesture.
    const std::string window = std::to_string(parent.clap().x11);
    // The header's bypass button, in layout units of the 1280 x 800 canvas.
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 1107 24").c_str()), 0);
    frame.serveFor(300);
    v.handler.edits.clear();
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 1107 24 click 1").c_str()), 0);
    // The edit reaches the audio thread first; its output goes to the host on the UI thread's tick.
    frame.serveUntil(
        [&] {
            v.process(256);
            v.tick();
            return !v.handler.edits.empty() && v.handler.edits.back().kind == 'e';
        },
        10000);
    ASSERT_GE(v.handler.edits.size(), 3u);
    EXPECT_EQ(v.handler.edits.front().kind, 'b');
    EXPECT_EQ(v.handler.edits[1].kind, 'p');
    EXPECT_EQ(v.handler.edits[1].value, 1.0);
    EXPECT_EQ(v.handler.edits.back().kind, 'e');
    for (const auto& e : v.handler.edits) EXPECT_EQ(e.id, v.handler.edits.front().id);
#endif

    // The host's content scale resizes the view through the frame.
    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)),
              kResultOk);
    EXPECT_EQ(scale->setContentScaleFactor(1.25f), kResultOk);
    scale->release();
    ASSERT_FALSE(frame.resizes.empty());
    EXPECT_EQ(frame.resizes.back().getWidth(), 1600);
    EXPECT_EQ(frame.resizes.back().getHeight(), 1000);
    frame.serveFor(100);

    EXPECT_EQ(view->removed(), kResultOk);
    frame.serveUntil([&] { return parent.children().empty(); }, 5000);
    EXPECT_TRUE(parent.children().empty());

    // Attached again, the same view draws again.
    ASSERT_EQ(view->attached(nativeHandle(parent), kPlatform), kResultOk);
    EXPECT_EQ(parent.children().size(), 1u);
    frame.serveFor(300);
    EXPECT_EQ(view->removed(), kResultOk);
    frame.serveUntil([&] { return parent.children().empty(); }, 5000);
    EXPECT_TRUE(parent.children().empty());
    view->setFrame(nullptr);
    view->release();
    setEnv("TRVL_EDITOR_SCREENSHOT", nullptr);
    setEnv("TRVL_EDITOR_SCREENSHOT_FRAME", nullptr);
    std::remove(shot.c_str());
}
