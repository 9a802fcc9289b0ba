// The host window on Linux: a plain X11 top-level window; its loop polls the X connection and
// the plug-in's descriptors.
#ifndef _WIN32

#include "tools/tarvello5/gui_window.h"
#include "tools/tarvello5/tool_error.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>

#include <vector>

namespace trvl::tool {
namespace {

// Owns one Xlib connection and its window. The connection's descriptor is polled together with the
// descriptors the plug-in registered with the host.
class HostWindowX11 final : public HostWindow {
public:
    HostWindowX11(uint32_t width, uint32_t height, const std::string& title) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw failure("cannot open the X display (is DISPLAY set?)");
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0,
                                      BlackPixel(display_, screen), BlackPixel(display_, screen));
        // Only key presses and structure changes are selected; StructureNotifyMask is what
        // delivers the DestroyNotify that wait checks.
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        XStoreName(display_, window_, title.c_str());
        XSizeHints hints{};
        // Equal minimum and maximum sizes ask the window manager to keep the window at the
        // editor's fixed size.
        hints.flags = PMinSize | PMaxSize;
        hints.min_width = hints.max_width = static_cast<int>(width);
        hints.min_height = hints.max_height = static_cast<int>(height);
        XSetWMNormalHints(display_, window_, &hints);
        // With WM_DELETE_WINDOW registered, closing the window makes the window manager send a
        // ClientMessage that wait turns into quit, instead of cutting the connection.
        deleteAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &deleteAtom_, 1);
        XMapWindow(display_, window_);
        // The window must exist on the server before another connection makes a child of it.
        XSync(display_, False);
    }
    // The window is destroyed before the display connection that owns it is closed.
    ~HostWindowX11() override {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    HostWindowX11(const HostWindowX11&) = delete;
    HostWindowX11& operator=(const HostWindowX11&) = delete;

    clap_window_t clapWindow() const override {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = window_;
        return w;
    }
    const char* api() const override { return CLAP_WINDOW_API_X11; }

    HostInput wait(std::chrono::milliseconds timeout, const HostRecord& host,
                   const std::function<void(int, clap_posix_fd_flags_t)>& fdReady) override {
        HostInput input;
        // Index 0 is always the X connection. Entries from 1 on follow host.fds() in order, which
        // is why the ready loop starts at 1.
        std::vector<pollfd> fds;
        fds.push_back({ConnectionNumber(display_), POLLIN, 0});
        for (const auto& w : host.fds()) {
            short events = 0;
            if (w.flags & CLAP_POSIX_FD_READ) events |= POLLIN;
            if (w.flags & CLAP_POSIX_FD_WRITE) events |= POLLOUT;
            fds.push_back({w.fd, events, 0});
        }
        // Events Xlib has already buffered do not make the socket readable, so poll is skipped
        // when any are pending. Every revents then stays 0, and fdReady is not called this round.
        if (XPending(display_) == 0) poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
        // Drains the whole queue; XPending also reads whatever has arrived on the socket, so
        // events that come during the drain are handled too.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom_)
                input.quit = true;
            if (event.type == DestroyNotify && event.xdestroywindow.window == window_) input.quit = true;
            if (event.type == KeyPress) {
                // Index 0 gives the unshifted keysym, so the checks match space and lower-case q
                // whatever the modifiers.
                const KeySym sym = XLookupKeysym(&event.xkey, 0);
                if (sym == XK_space) ++input.transportToggles;
                if (sym == XK_q && (event.xkey.state & ControlMask)) input.quit = true;
            }
        }
        // Maps poll's results back to CLAP flags. An error, hangup or invalid descriptor is
        // reported as CLAP_POSIX_FD_ERROR alongside any read or write bit, and descriptors with no
        // events are skipped.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            clap_posix_fd_flags_t flags = 0;
            if (fds[i].revents & POLLIN) flags |= CLAP_POSIX_FD_READ;
            if (fds[i].revents & POLLOUT) flags |= CLAP_POSIX_FD_WRITE;
            if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) flags |= CLAP_POSIX_FD_ERROR;
            fdReady(fds[i].fd, flags);
        }
        return input;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom deleteAtom_ = 0;
};

} // namespace

std::unique_ptr<HostWindow> HostWindow::create(uint32_t width, uint32_t height, const std::string& title) {
    return std::make_unique<HostWindowX11>(width, height, title);
}

// CLOCK_THREAD_CPUTIME_ID counts only the calling thread's CPU time: 2 s and 500,000,000 ns give
// 2.5.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace trvl::tool

#endif
