// The host's own top-level window that the plug-in's editor is embedded in (X11 on Linux,
// Win32 on Windows), and the loop that waits for its events, the plug-in's timers and the
// descriptors it asked the host to watch.
#pragma once

#include "core/plugin/clap_abi.h"
#include "tools/tarvello5/clap_host.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace trvl::tool {

// What the user did in the host's window since the last wait.
struct HostInput {
    bool quit = false;        // the window was closed, or Ctrl+Q
    int transportToggles = 0; // Space: the host's play/stop shortcut
};

class HostWindow {
public:
    // Throws a runtime failure when no window can be made (no display).
    static std::unique_ptr<HostWindow> create(uint32_t width, uint32_t height, const std::string& title);
    virtual ~HostWindow() = default;

    // The handle handed to the plug-in's set_parent.
    virtual clap_window_t clapWindow() const = 0;
    virtual const char* api() const = 0;

    // Waits at most `timeout` for window events or a watched descriptor, handles what came and
    // calls fdReady for each descriptor of the host's list that is ready.
    virtual HostInput wait(std::chrono::milliseconds timeout, const HostRecord& host,
                           const std::function<void(int, clap_posix_fd_flags_t)>& fdReady) = 0;

    // Called inside wait around each timer message handed to a window of the plug-in (Win32,
    // where the editor keeps its own timer: each one is a chance for it to draw a frame). On X11
    // the host calls the plug-in's timers itself and nothing calls these.
    std::function<void()> beforePluginTimer, afterPluginTimer;
};

// CPU time the calling thread has used, in seconds.
double threadCpuSeconds();

} // namespace trvl::tool
