// Shared by the editor tests: a host that offers what an editor needs (thread check, timers,
// descriptors), parent windows of the platform, and a loop that serves them, as a DAW's GUI
// thread does. Real windows: Xvfb natively, Wine on Xvfb for the Windows build.
#pragma once

#include "core/plugin/clap_abi.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace trvl::test {

class GuiHost {
public:
    struct Options {
        bool timers = true;
        bool fds = true;
    };
    GuiHost() : GuiHost(Options{}) {}
    explicit GuiHost(Options options);
    GuiHost(const GuiHost&) = delete;
    GuiHost& operator=(const GuiHost&) = delete;

    const clap_host_t* clap() const { return &host_; }
    // The plug-in whose timer and descriptor callbacks the loop calls.
    void attach(const clap_plugin_t* plugin) { plugin_ = plugin; }
    // The thread check answers "not the main thread" while this is set.
    bool claimOtherThread = false;

    size_t timerCount() const { return timers_.size(); }
    size_t fdCount() const { return fds_.size(); }
    int flushRequests = 0;
    int dirtyNotices = 0;

    // One pass of the loop for this host: due timers and ready descriptors.
    void serve(int waitMs);
    // Calls every timer of the plug-in at once, due or not.
    void tickNow();

private:
    struct Timer {
        clap_id id;
        uint32_t periodMs;
        double due;
    };
    static const void* CLAP_ABI getExtension(const clap_host_t* host, const char* id);
    static GuiHost& self(const clap_host_t* host) { return *static_cast<GuiHost*>(host->host_data); }

    clap_host_t host_{};
    Options options_;
    const clap_plugin_t* plugin_ = nullptr;
    std::vector<Timer> timers_;
    std::vector<std::pair<int, clap_posix_fd_flags_t>> fds_;
    clap_id nextTimer_ = 1;
};

// A top-level window of the platform for the editor to live in.
class ParentWindow {
public:
    ParentWindow(int width, int height);
    ~ParentWindow();
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    clap_window_t clap() const;
    // The native handles of its child windows.
    std::vector<uint64_t> children() const;

private:
    uint64_t handle_ = 0;
};

// The platform's window API name.
const char* windowApi();

// Runs the GUI thread's loop for the hosts for about `ms` milliseconds.
void pumpFor(std::initializer_list<GuiHost*> hosts, int ms);
// Runs it until `done` says so; false on a time-out.
bool pumpUntil(std::initializer_list<GuiHost*> hosts, const std::function<bool()>& done, int timeoutMs);

double nowSeconds();

// The BMP the editor's screenshot mode writes, as top-down RGB.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool valid() const { return width > 0; }
    const uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};
// Checks the header fields exactly as written (bottom-up, 24 bits, sizes); invalid otherwise.
Picture readScreenshot(const std::string& path);

void setEnv(const char* name, const char* value);

#ifndef _WIN32
// Resources the X server holds for all its clients (windows, pixmaps, colormaps, GLX contexts...).
long xServerResources();
#endif
std::string tempPath(const std::string& name);

} // namespace trvl::test
