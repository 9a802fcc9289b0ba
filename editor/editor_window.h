// The plug-in's own editor window inside the host's window; one implementation per platform
// (EditorWindowWin32 on Windows, EditorWindowX11 on Linux). Everything runs on the host's GUI thread.
#pragma once

#include "core/plugin/clap_abi.h"
#include "editor/open_timing.h"

#include <cstdint>
#include <memory>

namespace trvl {

struct PluginInstance;
class EditorUi;

class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    // Opens the editor inside the host's window, or only re-parents an open one. False when the
    // window is missing, of another API, or the window or its graphics cannot be created; a failed
    // open leaves nothing behind, so the host may try again.
    virtual bool setParent(const clap_window_t* parent) = 0;
    virtual void setSize(uint32_t width, uint32_t height) = 0;
    // A changed scale rebuilds the fonts before the next frame; the same scale changes nothing.
    virtual void setScale(double scale) = 0;
    virtual bool show(bool visible) = 0;
    // The user interface of the open window; null before setParent opens it and after a failure.
    virtual EditorUi* ui() const = 0;

    // Ticks from the host where the platform has no timer of its own (X11: clap.timer-support at
    // 16 ms and clap.posix-fd-support on the X connection). The Win32 window draws from its own
    // WM_TIMER and ignores both.
    virtual void onTimer(clap_id /*timerId*/) {}
    virtual void onFd(int /*fd*/, clap_posix_fd_flags_t /*flags*/) {}
};

// Nothing is opened until setParent.
std::unique_ptr<EditorWindow> createEditorWindow(PluginInstance& plugin, int width, int height, double scale);

// The window API of this platform: "win32" or "x11".
const char* editorWindowApi();

// Whether the host offers what this platform's window needs: X11 draws only from the host's
// timer support; Win32 needs nothing of the host.
bool editorHostSupported(const clap_host_t* host);

// What the editors of this module hold right now, and how often they built fonts and frames:
// the tests' view of sharing and leaks.
struct EditorWindowCounters {
    int openWindows = 0;     // opened and not yet closed
    int classReferences = 0; // Win32: windows holding the module's window class
    int hookUsers = 0;       // Win32: windows of this thread holding its keyboard hook
    bool hookInstalled = false;
    long fontBuilds = 0;
    long frames = 0;
    long opens = 0;           // successful opens since the module loaded
    EditorOpenTimes lastOpen; // the steps of the latest open, up to its first frame
};
EditorWindowCounters editorWindowCounters();

#ifndef _WIN32
// The host's top-level window that holds an editor's X11 window, for dialogs of other programs to
// stay above; 0 when it cannot be found.
unsigned long topLevelWindowOf(void* editorWindow);
#endif

} // namespace trvl
