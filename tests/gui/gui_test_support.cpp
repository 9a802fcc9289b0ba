/*
 * Provides the test host, the platform parent windows and the loop helpers that stand in for a
 * host's GUI thread. GuiHost gives the plug-in static extension tables whose callbacks find the
 * host again through host_data; they record timers and descriptors in vectors, and serve and
 * tickNow later walk those vectors to call back the attached plug-in. pumpOnce is one pass of the
 * loop. On Windows it drains window messages and then serves each host without waiting; on X11 it
 * splits the wait among the hosts' poll calls. pumpFor and pumpUntil repeat that pass in 4 ms
 * steps against the steady clock, and readScreenshot turns a strictly checked 24-bit BMP into
 * top-down RGB.
 */
#include "tests/gui/gui_test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <poll.h>
#endif

namespace trvl::test {

// Seconds on the monotonic clock; only differences count, as timer deadlines and loop time-outs.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

GuiHost::GuiHost(Options options) : options_(options) {
    host_.clap_version = CLAP_VERSION_INIT;
    // The static callbacks reach this object through host_data via self(), so it must stay at this
    // address while a plug-in holds clap().
    host_.host_data = this;
    host_.name = "gui test host";
    host_.vendor = "tests";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = &GuiHost::getExtension;
    // Restart, process and callback requests are accepted and ignored.
    host_.request_restart = [](const clap_host_t*) {};
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t*) {};
}

// The tables are function-local statics shared by every GuiHost; each callback finds its own host
// through self(h).
const void* CLAP_ABI GuiHost::getExtension(const clap_host_t* host, const char* id) {
    static const clap_host_thread_check_t threadCheck = {
        [](const clap_host_t* h) { return !self(h).claimOtherThread; },
        [](const clap_host_t*) { return false; }};
    static const clap_host_timer_support_t timer = {
        [](const clap_host_t* h, uint32_t period, clap_id* id) {
            GuiHost& me = self(h);
            if (!id) return false;
            *id = me.nextTimer_++;
            // Ids start at 1, grow with each registration and are not reused; the first deadline
            // is one period away, e.g. 16 ms registered at 100.000 s falls due at 100.016 s.
            me.timers_.push_back({*id, period, nowSeconds() + period * 1e-3});
            return true;
        },
        [](const clap_host_t* h, clap_id id) {
            GuiHost& me = self(h);
            // Removes the first entry with that id; an unknown id returns false.
            for (size_t i = 0; i < me.timers_.size(); ++i)
                if (me.timers_[i].id == id) {
                    me.timers_.erase(me.timers_.begin() + static_cast<std::ptrdiff_t>(i));
                    return true;
                }
            return false;
        }};
    static const clap_host_posix_fd_support_t fd = {
        [](const clap_host_t* h, int f, clap_posix_fd_flags_t flags) {
            // Registration appends without checking for duplicates, and modify returns true
            // without changing the stored flags.
            self(h).fds_.push_back({f, flags});
            return true;
        },
        [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
        [](const clap_host_t* h, int f) {
            auto& fds = self(h).fds_;
            for (size_t i = 0; i < fds.size(); ++i)
                if (fds[i].first == f) {
                    fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                    return true;
                }
            return false;
        }};
    static const clap_host_params_t params = {[](const clap_host_t*, clap_param_rescan_flags) {},
                                              [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                              [](const clap_host_t* h) { ++self(h).flushRequests; }};
    static const clap_host_state_t state = {[](const clap_host_t* h) { ++self(h).dirtyNotices; }};
    if (!id) return nullptr;
    GuiHost& me = self(host);
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &threadCheck;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
    // With timers or fds switched off in Options, the query returns null, as from a host without
    // that extension.
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && me.options_.timers) return &timer;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0 && me.options_.fds) return &fd;
    return nullptr;
}

void GuiHost::serve(int waitMs) {
    // Without an attached plug-in nothing is called, and registered timers stay pending.
    if (!plugin_) return;
#ifndef _WIN32
    std::vector<pollfd> polled;
    // Every descriptor is polled for reading, whatever flags it was registered with.
    for (const auto& f : fds_) polled.push_back({f.first, POLLIN, 0});
    // Only blocks when there are descriptors; with none, serve returns at once.
    if (!polled.empty() && waitMs > 0) poll(polled.data(), polled.size(), waitMs);
    const auto* fdExt = static_cast<const clap_plugin_posix_fd_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_POSIX_FD_SUPPORT));
    for (const pollfd& p : polled)
        if (p.revents && fdExt) fdExt->on_fd(plugin_, p.fd, CLAP_POSIX_FD_READ);
#else
    (void)waitMs;
#endif
    const auto* timerExt = static_cast<const clap_plugin_timer_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    const double now = nowSeconds();
    std::vector<clap_id> due;
    // Ids are gathered first and called afterwards, because on_timer may register or unregister
    // timers and so change timers_.
    for (Timer& t : timers_)
        if (t.due <= now) {
            due.push_back(t.id);
            // Moves the deadline by one period but not behind now, so a late pass fires once
            // instead of catching up: due 1.000 s, period 10 ms, now 1.050 s gives 1.050 s.
            t.due = std::max(t.due + t.periodMs * 1e-3, now);
        }
    for (const clap_id id : due)
        if (timerExt) timerExt->on_timer(plugin_, id);
}

void GuiHost::tickNow() {
    if (!plugin_) return;
    const auto* timerExt = static_cast<const clap_plugin_timer_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    // Copied for the same reason; fires every timer without touching its deadline.
    std::vector<clap_id> ids;
    for (const Timer& t : timers_) ids.push_back(t.id);
    for (const clap_id id : ids)
        if (timerExt) timerExt->on_timer(plugin_, id);
}

#ifdef _WIN32

namespace {
LRESULT CALLBACK parentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
} // namespace

const char* windowApi() { return CLAP_WINDOW_API_WIN32; }

ParentWindow::ParentWindow(int width, int height) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = parentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Tarvello5TestParent";
    // The return value is ignored, so later windows reuse the class once it is registered.
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, L"Tarvello5TestParent", L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             width + 16, height + 39, nullptr, nullptr, wc.hInstance, nullptr);
    handle_ = reinterpret_cast<uint64_t>(w);
}

ParentWindow::~ParentWindow() { DestroyWindow(reinterpret_cast<HWND>(handle_)); }

clap_window_t ParentWindow::clap() const {
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_WIN32;
    w.win32 = reinterpret_cast<void*>(handle_);
    return w;
}

std::vector<uint64_t> ParentWindow::children() const {
    std::vector<uint64_t> out;
    // Only direct children, walked along their sibling chain.
    for (HWND c = GetWindow(reinterpret_cast<HWND>(handle_), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(reinterpret_cast<uint64_t>(c));
    return out;
}

void pumpOnce(std::initializer_list<GuiHost*> hosts, int waitMs) {
    // Waits up to waitMs for any input, or returns sooner when a message arrives.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(waitMs), QS_ALLINPUT);
    // Slow frames keep a timer message waiting: one frame per pass lets the caller look at the
    // clock and at what the last message changed before the next frame.
    MSG msg;
    for (int n = 0; n < 64 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (msg.message == WM_TIMER) break;
    }
    // Served with no wait, since the waiting was done above.
    for (GuiHost* h : hosts) h->serve(0);
}

// A null value sets the variable to empty here, while the X11 version unsets it.
void setEnv(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }

#else

namespace {
Display* testDisplay() {
    // One connection is opened on first use and shared by every window and query of the process.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}
} // namespace

const char* windowApi() { return CLAP_WINDOW_API_X11; }

ParentWindow::ParentWindow(int width, int height) {
    Display* d = testDisplay();
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(d, w);
    // The sync makes the window exist on the server before an editor is asked to live in it.
    XSync(d, False);
    handle_ = w;
}

ParentWindow::~ParentWindow() {
    XDestroyWindow(testDisplay(), handle_);
    XSync(testDisplay(), False);
}

clap_window_t ParentWindow::clap() const {
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = handle_;
    return w;
}

std::vector<uint64_t> ParentWindow::children() const {
    Display* d = testDisplay();
    // Flushes this connection's pending requests so the query sees them.
    XSync(d, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<uint64_t> out;
    if (XQueryTree(d, handle_, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) out.push_back(children[i]);
        // XQueryTree's list must be released with XFree.
        if (children) XFree(children);
    }
    return out;
}

void pumpOnce(std::initializer_list<GuiHost*> hosts, int waitMs) {
    // The wait is split evenly with at least 1 ms each: 4 ms over 3 hosts gives 1 ms apiece.
    int each = std::max(1, waitMs / static_cast<int>(std::max<size_t>(hosts.size(), 1)));
    for (GuiHost* h : hosts) h->serve(each);
    // With no hosts the pass just sleeps.
    if (hosts.size() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
}

long xServerResources() {
    Display* d = testDisplay();
    XSync(d, False);
    int count = 0;
    XResClient* clients = nullptr;
    // -1 tells a failed query apart from a count.
    if (!XResQueryClients(d, &count, &clients)) return -1;
    long total = 0;
    for (int i = 0; i < count; ++i) {
        int types = 0;
        XResType* resources = nullptr;
        if (XResQueryClientResources(d, clients[i].resource_base, &types, &resources)) {
            // Counts of every type for every client are summed, so other clients' resources are
            // included.
            for (int t = 0; t < types; ++t) total += resources[t].count;
            XFree(resources);
        }
    }
    XFree(clients);
    return total;
}

void setEnv(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

#endif

void pumpFor(std::initializer_list<GuiHost*> hosts, int ms) {
    // A pass may run past the end by one pumpOnce.
    const double end = nowSeconds() + ms * 1e-3;
    while (nowSeconds() < end) pumpOnce(hosts, 4);
}

bool pumpUntil(std::initializer_list<GuiHost*> hosts, const std::function<bool()>& done, int timeoutMs) {
    const double end = nowSeconds() + timeoutMs * 1e-3;
    while (nowSeconds() < end) {
        pumpOnce(hosts, 4);
        if (done()) return true;
    }
    // Checked once more so a condition met during the last pass still counts.
    return done();
}

Picture readScreenshot(const std::string& path) {
    Picture p;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return p;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    // Little-endian field readers; they index bytes unchecked, so the 54-byte length test below
    // must run before any use.
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return p;
    const uint32_t w = u32(18), h = u32(22);
    // Rows are padded to 4 bytes: width 5 needs 15 bytes, stride 16.
    const size_t stride = (3 * size_t{w} + 3) & ~size_t{3};
    // A negative height turns into a huge unsigned value and fails the 100000 limit, so only
    // bottom-up files with an exact size pass.
    if (u32(2) != bytes.size() || u32(10) != 54 || u32(14) != 40 || u16(26) != 1 || u16(28) != 24 ||
        u32(30) != 0 || w == 0 || h == 0 || h > 100000 || bytes.size() != 54 + stride * h)
        return p;
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    p.rgb.resize(size_t{w} * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so output row y reads file row h-1-y.
        const uint8_t* src = bytes.data() + 54 + (h - 1 - y) * stride;
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* dst = p.rgb.data() + (size_t{y} * w + x) * 3;
            // Pixels are stored as BGR and swapped to RGB.
            dst[0] = src[3 * x + 2];
            dst[1] = src[3 * x + 1];
            dst[2] = src[3 * x];
        }
    }
    return p;
}

std::string tempPath(const std::string& name) {
#ifdef _WIN32
    char dir[MAX_PATH + 1] = {};
    // GetTempPathA's result ends with a backslash, so the name is appended directly.
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + name;
#else
    const char* dir = std::getenv("TMPDIR");
    // TMPDIR when set and not empty, else /tmp.
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
#endif
}

} // namespace trvl::test
