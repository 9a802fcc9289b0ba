// EditorWindowX11: the editor as an X11 child window of the host's window, drawn with Dear ImGui's
// OpenGL 3 back-end on a GLX context, paced by the host's timer support. The input layer (mouse,
// wheel, keys with text, modifiers, focus) is our own. Each window has its own GL and ImGui
// contexts, so several editors live side by side on the host's GUI thread; they share one X
// connection, which reads and hands out the events of all of them.
#ifndef _WIN32

#include "editor/editor_window.h"

#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/frame_clock.h"
#include "editor/keyboard_gate.h"
#include "editor/screenshot.h"
#include "editor/xdnd.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trvl {
namespace {

EditorWindowCounters counters;
class EditorWindowX11;

// Setting up GLX on a connection starts the GL driver (about a third of a second with llvmpipe),
// so the module makes one connection when the first editor opens and keeps it until it unloads.
struct SharedConnection {
    Display* display = nullptr;
    XIM inputMethod = nullptr;
    std::vector<EditorWindowX11*> windows;
    // ImGui's mouse cursors as X font cursors, made on first use and freed with the last editor.
    Cursor cursors[ImGuiMouseCursor_COUNT] = {};
    void freeCursors() {
        for (Cursor& c : cursors) {
            if (c && display) XFreeCursor(display, c);
            c = 0;
        }
    }
    ~SharedConnection() {
        freeCursors();
        if (inputMethod) XCloseIM(inputMethod);
        if (display) XCloseDisplay(display);
    }
};
SharedConnection shared;

unsigned int fontCursorShape(ImGuiMouseCursor cursor) {
    switch (cursor) {
    case ImGuiMouseCursor_TextInput:
        return XC_xterm;
    case ImGuiMouseCursor_ResizeAll:
        return XC_fleur;
    case ImGuiMouseCursor_ResizeNS:
        return XC_sb_v_double_arrow;
    case ImGuiMouseCursor_ResizeEW:
        return XC_sb_h_double_arrow;
    case ImGuiMouseCursor_ResizeNESW:
        return XC_bottom_left_corner;
    case ImGuiMouseCursor_ResizeNWSE:
        return XC_bottom_right_corner;
    case ImGuiMouseCursor_Hand:
        return XC_hand2;
    case ImGuiMouseCursor_NotAllowed:
        return XC_X_cursor;
    default:
        return XC_left_ptr;
    }
}

// The X cursor for one of ImGui's; None (the parent's, the host's arrow) for the arrow and for
// none at all.
Cursor xCursor(ImGuiMouseCursor cursor) {
    if (cursor <= ImGuiMouseCursor_Arrow || cursor >= ImGuiMouseCursor_COUNT || !shared.display) return None;
    Cursor& c = shared.cursors[cursor];
    if (!c) c = XCreateFontCursor(shared.display, fontCursorShape(cursor));
    return c;
}

Display* sharedDisplay() {
    if (!shared.display) {
        shared.display = XOpenDisplay(nullptr);
        if (!shared.display) return nullptr;
        // Held keys repeat as presses without releases in between.
        XkbSetDetectableAutoRepeat(shared.display, True, nullptr);
        shared.inputMethod = XOpenIM(shared.display, nullptr, nullptr, nullptr);
    }
    return shared.display;
}

// GLX_ARB_create_context and GLX_ARB_create_context_profile.
constexpr int kGlxContextMajor = 0x2091;
constexpr int kGlxContextMinor = 0x2092;
constexpr int kGlxContextProfileMask = 0x9126;
constexpr int kGlxContextCoreProfileBit = 0x0001;
using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned int);

// X reports errors asynchronously, possibly for a request made long before (a map of our window
// whose parent the host destroyed meanwhile on its own connection), and Xlib's default handler ends
// the process. So every entry point that talks to our connection runs with our handler installed:
// errors on our connection are noted, those of the host's connections go on to its handler.
bool trappedError = false;
int handlerDepth = 0;
XErrorHandler hostHandler = nullptr;
void noteWindowGone(XID window);

int recordError(Display* display, XErrorEvent* error) {
    if (display != shared.display) return hostHandler ? hostHandler(display, error) : 0;
    trappedError = true;
    if (error->error_code == BadWindow) noteWindowGone(error->resourceid);
    return 0;
}

class OurErrorHandler {
public:
    OurErrorHandler() {
        if (handlerDepth++ == 0) hostHandler = XSetErrorHandler(recordError);
    }
    ~OurErrorHandler() {
        if (--handlerDepth == 0) XSetErrorHandler(hostHandler);
    }
    OurErrorHandler(const OurErrorHandler&) = delete;
    OurErrorHandler& operator=(const OurErrorHandler&) = delete;
};

// Tells whether calls that may fail for reasons outside our control (a host window gone, a GL
// context refused) failed; what was pending before belongs to earlier calls.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);
        trappedError = false;
    }
    ~ErrorTrap() { release(); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // True when a call inside the trap failed.
    bool release() {
        if (display_) {
            XSync(display_, False);
            display_ = nullptr;
            failed_ = trappedError;
        }
        return failed_;
    }

private:
    OurErrorHandler handler_;
    Display* display_;
    bool failed_ = false;
};

// Whatever GL context the host had current on this thread comes back after each of our calls.
class GlContextGuard {
public:
    GlContextGuard()
        : display_(glXGetCurrentDisplay()), draw_(glXGetCurrentDrawable()),
          read_(glXGetCurrentReadDrawable()), context_(glXGetCurrentContext()) {}
    ~GlContextGuard() {
        if (context_ && display_) glXMakeContextCurrent(display_, draw_, read_, context_);
    }
    GlContextGuard(const GlContextGuard&) = delete;
    GlContextGuard& operator=(const GlContextGuard&) = delete;
    void releaseCurrent(Display* ours) {
        if (!context_) glXMakeContextCurrent(ours, 0, 0, nullptr);
    }

private:
    Display* display_;
    GLXDrawable draw_, read_;
    GLXContext context_;
};

class ImGuiContextGuard {
public:
    explicit ImGuiContextGuard(ImGuiContext* ours) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(ours);
    }
    ~ImGuiContextGuard() { ImGui::SetCurrentContext(previous_); }
    ImGuiContextGuard(const ImGuiContextGuard&) = delete;
    ImGuiContextGuard& operator=(const ImGuiContextGuard&) = delete;
    // The previous context was destroyed meanwhile (it was ours).
    void forget(ImGuiContext* destroyed) {
        if (previous_ == destroyed) previous_ = nullptr;
    }

private:
    ImGuiContext* previous_;
};

ImGuiKey keyFromKeysym(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return static_cast<ImGuiKey>(ImGuiKey_A + static_cast<int>(sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return static_cast<ImGuiKey>(ImGuiKey_A + static_cast<int>(sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9) return static_cast<ImGuiKey>(ImGuiKey_0 + static_cast<int>(sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F12)
        return static_cast<ImGuiKey>(ImGuiKey_F1 + static_cast<int>(sym - XK_F1));
    switch (sym) {
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return ImGuiKey_Tab;
    case XK_Left:
        return ImGuiKey_LeftArrow;
    case XK_Right:
        return ImGuiKey_RightArrow;
    case XK_Up:
        return ImGuiKey_UpArrow;
    case XK_Down:
        return ImGuiKey_DownArrow;
    case XK_Page_Up:
        return ImGuiKey_PageUp;
    case XK_Page_Down:
        return ImGuiKey_PageDown;
    case XK_Home:
        return ImGuiKey_Home;
    case XK_End:
        return ImGuiKey_End;
    case XK_Insert:
        return ImGuiKey_Insert;
    case XK_Delete:
        return ImGuiKey_Delete;
    case XK_BackSpace:
        return ImGuiKey_Backspace;
    case XK_space:
        return ImGuiKey_Space;
    case XK_Return:
        return ImGuiKey_Enter;
    case XK_KP_Enter:
        return ImGuiKey_KeypadEnter;
    case XK_Escape:
        return ImGuiKey_Escape;
    case XK_Shift_L:
        return ImGuiKey_LeftShift;
    case XK_Shift_R:
        return ImGuiKey_RightShift;
    case XK_Control_L:
        return ImGuiKey_LeftCtrl;
    case XK_Control_R:
        return ImGuiKey_RightCtrl;
    case XK_Alt_L:
        return ImGuiKey_LeftAlt;
    case XK_Alt_R:
        return ImGuiKey_RightAlt;
    case XK_Super_L:
        return ImGuiKey_LeftSuper;
    case XK_Super_R:
        return ImGuiKey_RightSuper;
    default:
        return ImGuiKey_None;
    }
}

// Latin-1 (what XLookupString gives without an input method) to UTF-8.
std::string latin1ToUtf8(const char* text, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class EditorWindowX11 final : public EditorWindow {
public:
    EditorWindowX11(PluginInstance& plugin, int width, int height, double scale)
        : plugin_(plugin), width_(width), height_(height), scale_(static_cast<float>(scale)) {}
    ~EditorWindowX11() override { close(); }
    EditorWindowX11(const EditorWindowX11&) = delete;
    EditorWindowX11& operator=(const EditorWindowX11&) = delete;

    bool setParent(const clap_window_t* parent) override;
    void setSize(uint32_t width, uint32_t height) override;
    void setScale(double scale) override;
    bool show(bool visible) override;
    void onTimer(clap_id timerId) override;
    void onFd(int fd, clap_posix_fd_flags_t flags) override;
    EditorUi* ui() const override { return ui_.get(); }

    Window window() const { return window_; }
    // Whether an event of the shared connection is this editor's.
    bool owns(const XEvent& event) const {
        if (event.xany.window == window_) return true;
        const Window proxied = dropTarget_.proxiedWindow();
        return event.type == ClientMessage && proxied != 0 && event.xclient.window == proxied;
    }
    void handleEvent(XEvent& event);
    void markWindowGone() { windowGone_ = true; }

private:
    bool open(Window parent);
    bool createGl();
    void close();
    void frame();
    void handleKey(XKeyEvent& key, bool down);
    void updateModifiers(unsigned int state, KeySym changing, bool down);
    void updateKeyboardFocus();
    void updateCursor(ImGuiMouseCursor cursor);
    void writeScreenshot();

    PluginInstance& plugin_;
    int width_, height_;
    float scale_;
    bool fontsDirty_ = false;
    bool inFrame_ = false;
    long frameCount_ = 0;

    Display* display_ = nullptr;
    Window window_ = 0;
    Window parent_ = 0;
    Colormap colormap_ = 0;
    GLXFBConfig fbConfig_ = nullptr;
    GLXContext gl_ = nullptr;
    XIC inputContext_ = nullptr;
    XdndTarget dropTarget_;
    bool windowGone_ = false;
    ImGuiContext* imgui_ = nullptr;
    bool rendererReady_ = false;
    std::unique_ptr<EditorUi> ui_;

    const clap_host_timer_support_t* hostTimer_ = nullptr;
    const clap_host_posix_fd_support_t* hostFd_ = nullptr;
    clap_id timerId_ = CLAP_INVALID_ID;
    int fd_ = -1;
    bool fdRegistered_ = false;

    ImGuiMouseCursor cursor_ = ImGuiMouseCursor_Arrow;
    bool keyboardTaken_ = false;
    Window focusBefore_ = 0;
    int revertBefore_ = RevertToParent;
    bool opened_ = false;
    bool firstFrameDue_ = false;
    bool deviceObjectsDue_ = true;
    ImTextureID fontTexture_ = nullptr;
    std::chrono::steady_clock::time_point lastFrame_{};
    FrameClock frameClock_;
    KeyboardGate keyboardGate_;
};

void noteWindowGone(XID window) {
    for (EditorWindowX11* w : shared.windows)
        if (w->window() == window) w->markWindowGone();
}

// Hands each event of the shared connection to the editor whose window it concerns.
void readEvents() {
    if (!shared.display) return;
    while (XPending(shared.display) > 0) {
        XEvent event;
        XNextEvent(shared.display, &event);
        if (XFilterEvent(&event, None)) continue;
        for (EditorWindowX11* w : shared.windows)
            if (w->owns(event)) {
                w->handleEvent(event);
                break;
            }
    }
}

bool EditorWindowX11::setParent(const clap_window_t* parent) {
    if (!parent || !parent->api || std::strcmp(parent->api, CLAP_WINDOW_API_X11) != 0 || parent->x11 == 0)
        return false;
    const auto parentWindow = static_cast<Window>(parent->x11);
    OurErrorHandler handler;
    if (opened_) {
        ErrorTrap trap(display_);
        XReparentWindow(display_, window_, parentWindow, 0, 0);
        if (trap.release()) return false;
        parent_ = parentWindow;
        ErrorTrap dropTrap(display_);
        dropTarget_.attach(display_, window_);
        return true;
    }
    if (open(parentWindow)) return true;
    close();
    return false;
}

bool EditorWindowX11::open(Window parent) {
    const clap_host_t* host = plugin_.host;
    if (!host || !host->get_extension) return false;
    hostTimer_ =
        static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    if (!hostTimer_ || !hostTimer_->register_timer || !hostTimer_->unregister_timer) return false;
    hostFd_ = static_cast<const clap_host_posix_fd_support_t*>(
        host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));

    counters.lastOpen = {};
    StepTimer windowTime(counters.lastOpen.window);
    display_ = sharedDisplay();
    if (!display_) return false;
    opened_ = true;
    ++counters.openWindows;
    shared.windows.push_back(this);
    parent_ = parent;

    const int screen = XDefaultScreen(display_);
    const int fbAttributes[] = {GLX_X_RENDERABLE,
                                True,
                                GLX_DRAWABLE_TYPE,
                                GLX_WINDOW_BIT,
                                GLX_RENDER_TYPE,
                                GLX_RGBA_BIT,
                                GLX_RED_SIZE,
                                8,
                                GLX_GREEN_SIZE,
                                8,
                                GLX_BLUE_SIZE,
                                8,
                                GLX_DOUBLEBUFFER,
                                True,
                                None};
    int configCount = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display_, screen, fbAttributes, &configCount);
    if (!configs || configCount < 1) {
        if (configs) XFree(configs);
        return false;
    }
    fbConfig_ = configs[0];
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(display_, fbConfig_);
    if (!visual) return false;

    // A parent the host has just made on its own connection may not be known to the server yet:
    // our requests can overtake the host's, so a missing parent gets a few short retries.
    bool created = false;
    for (int attempt = 0; attempt < 20 && !created; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ErrorTrap trap(display_);
        XWindowAttributes parentAttributes{};
        if (!XGetWindowAttributes(display_, parent, &parentAttributes) || trap.release()) continue;
        ErrorTrap createTrap(display_);
        colormap_ = XCreateColormap(display_, parent, visual->visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap_;
        attributes.border_pixel = 0;
        attributes.background_pixmap = None;
        // Keys are selected only while a text field holds the keyboard (updateKeyboardFocus), so
        // otherwise they travel on to the host's window and its shortcuts.
        attributes.event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                                ButtonReleaseMask | FocusChangeMask | EnterWindowMask | LeaveWindowMask;
        window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(std::max(width_, 1)),
                                static_cast<unsigned>(std::max(height_, 1)), 0, visual->depth, InputOutput,
                                visual->visual, CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask,
                                &attributes);
        if (!createTrap.release()) {
            created = true;
            break;
        }
        // The parent went away between the two calls: nothing of ours survived it.
        ErrorTrap cleanup(display_);
        XDestroyWindow(display_, window_);
        XFreeColormap(display_, colormap_);
        window_ = 0;
        colormap_ = 0;
        break;
    }
    XFree(visual);
    if (!created) return false;
    XStoreName(display_, window_, "Tarvello5");
    dropTarget_.attach(display_, window_);
    if (shared.inputMethod) {
        inputContext_ = XCreateIC(shared.inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                  XNClientWindow, window_, XNFocusWindow, window_, nullptr);
    }

    windowTime.stop();
    if (!createGl()) return false;

    XMapWindow(display_, window_);
    XFlush(display_);

    if (!hostTimer_->register_timer(host, 16, &timerId_)) {
        timerId_ = CLAP_INVALID_ID;
        return false;
    }
    fd_ = XConnectionNumber(display_);
    if (hostFd_ && hostFd_->register_fd && hostFd_->unregister_fd)
        fdRegistered_ = hostFd_->register_fd(host, fd_, CLAP_POSIX_FD_READ);
    lastFrame_ = std::chrono::steady_clock::now();
    firstFrameDue_ = true;
    deviceObjectsDue_ = true;
    ++counters.opens;
    return true;
}

bool EditorWindowX11::createGl() {
    StepTimer contextTime(counters.lastOpen.context);
    const auto createContext = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (!createContext) return false;
    const int contextAttributes[] = {
        kGlxContextMajor, 3, kGlxContextMinor, 3, kGlxContextProfileMask, kGlxContextCoreProfileBit, None};
    {
        ErrorTrap trap(display_);
        gl_ = createContext(display_, fbConfig_, nullptr, True, contextAttributes);
        if (trap.release() || !gl_) {
            gl_ = nullptr;
            return false;
        }
    }

    GlContextGuard glGuard;
    if (!glXMakeContextCurrent(display_, window_, window_, gl_)) return false;
    // Frames are paced by the host's timer; a swap must never wait for the display.
    const char* extensions = glXQueryExtensionsString(display_, XDefaultScreen(display_));
    if (extensions && std::strstr(extensions, "GLX_EXT_swap_control")) {
        if (auto swap = reinterpret_cast<SwapIntervalExt>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT"))))
            swap(display_, window_, 0);
    } else if (extensions && std::strstr(extensions, "GLX_MESA_swap_control")) {
        if (auto swap = reinterpret_cast<SwapIntervalMesa>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
            swap(0);
    }

    contextTime.stop();
    StepTimer backendTime(counters.lastOpen.backend);
    imgui_ = ImGui::CreateContext();
    ImGuiContextGuard imguiGuard(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.BackendPlatformName = "trvl_x11";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
    rendererReady_ = ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!rendererReady_) {
        glGuard.releaseCurrent(display_);
        return false;
    }
    ui_ = std::make_unique<EditorUi>(plugin_, reinterpret_cast<void*>(window_));
    backendTime.stop();
    StepTimer fontsTime(counters.lastOpen.fonts);
    // Built for the scale of now: a scale set before the window opened needs no second build.
    fontsDirty_ = false;
    ui_->useSharedFonts(scale_);
    ++counters.fontBuilds;
    fontsTime.stop();
    glGuard.releaseCurrent(display_);
    return true;
}

void EditorWindowX11::close() {
    if (!opened_) return;
    OurErrorHandler handler;
    const clap_host_t* host = plugin_.host;
    if (fdRegistered_) hostFd_->unregister_fd(host, fd_);
    fdRegistered_ = false;
    if (timerId_ != CLAP_INVALID_ID) hostTimer_->unregister_timer(host, timerId_);
    timerId_ = CLAP_INVALID_ID;
    if (keyboardTaken_) {
        keyboardTaken_ = false;
        ErrorTrap trap(display_);
        XSetInputFocus(display_, focusBefore_, revertBefore_, CurrentTime);
    }

    // The host may have destroyed its window, and ours with it, before closing the editor.
    ErrorTrap trap(display_);
    if (imgui_) {
        GlContextGuard glGuard;
        const bool current = gl_ && (windowGone_ ? glXMakeContextCurrent(display_, None, None, gl_)
                                                 : glXMakeContextCurrent(display_, window_, window_, gl_));
        ImGuiContextGuard imguiGuard(imgui_);
        ui_.reset();
        if (rendererReady_ && current) ImGui_ImplOpenGL3_Shutdown();
        rendererReady_ = false;
        ImGui::DestroyContext(imgui_);
        imguiGuard.forget(imgui_);
        imgui_ = nullptr;
        if (current) glGuard.releaseCurrent(display_);
    }
    if (gl_) glXDestroyContext(display_, gl_);
    gl_ = nullptr;
    if (inputContext_) XDestroyIC(inputContext_);
    inputContext_ = nullptr;
    dropTarget_.detach();
    if (window_ && !windowGone_) XDestroyWindow(display_, window_);
    window_ = 0;
    if (colormap_) XFreeColormap(display_, colormap_);
    colormap_ = 0;
    trap.release();
    // Whatever is still queued for the window is of no use to anyone.
    XSync(display_, False);
    std::erase(shared.windows, this);
    if (shared.windows.empty()) shared.freeCursors();
    display_ = nullptr;
    opened_ = false;
    --counters.openWindows;
}

void EditorWindowX11::setSize(uint32_t width, uint32_t height) {
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    if (!opened_) return;
    OurErrorHandler handler;
    XResizeWindow(display_, window_, std::max(width, 1u), std::max(height, 1u));
    XFlush(display_);
}

void EditorWindowX11::setScale(double scale) {
    const auto s = static_cast<float>(scale);
    if (s == scale_) return;
    scale_ = s;
    fontsDirty_ = true;
}

bool EditorWindowX11::show(bool visible) {
    if (!opened_) return true;
    OurErrorHandler handler;
    if (visible)
        XMapWindow(display_, window_);
    else
        XUnmapWindow(display_, window_);
    XFlush(display_);
    return true;
}

void EditorWindowX11::onTimer(clap_id timerId) {
    if (!opened_ || timerId != timerId_) return;
    OurErrorHandler handler;
    frame();
}

void EditorWindowX11::onFd(int fd, clap_posix_fd_flags_t) {
    if (!opened_ || fd != fd_) return;
    OurErrorHandler handler;
    readEvents();
}

void EditorWindowX11::handleEvent(XEvent& event) {
    if (event.type == DestroyNotify && event.xdestroywindow.window == window_) {
        windowGone_ = true;
        return;
    }
    if (!imgui_) return;
    ImGuiContextGuard imguiGuard(imgui_);
    std::string dropped;
    bool hasDrop = false;
    if (dropTarget_.handleEvent(event, dropped, hasDrop)) {
        // Events are read between frames, never inside one.
        if (hasDrop && ui_) ui_->loadPresetFile(dropped);
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case MotionNotify:
        io.AddMousePosEvent(static_cast<float>(event.xmotion.x), static_cast<float>(event.xmotion.y));
        break;
    case EnterNotify:
        io.AddMousePosEvent(static_cast<float>(event.xcrossing.x), static_cast<float>(event.xcrossing.y));
        break;
    case LeaveNotify:
        // A button still held keeps the last position, so a drag can run past the edge.
        if (!ImGui::IsAnyMouseDown()) io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        break;
    case ButtonPress:
    case ButtonRelease: {
        const bool down = event.type == ButtonPress;
        updateModifiers(event.xbutton.state, NoSymbol, false);
        io.AddMousePosEvent(static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y));
        switch (event.xbutton.button) {
        case Button1:
            io.AddMouseButtonEvent(0, down);
            break;
        case Button2:
            io.AddMouseButtonEvent(2, down);
            break;
        case Button3:
            io.AddMouseButtonEvent(1, down);
            break;
        case Button4:
            if (down) io.AddMouseWheelEvent(0.0f, 1.0f);
            break;
        case Button5:
            if (down) io.AddMouseWheelEvent(0.0f, -1.0f);
            break;
        case 6:
            if (down) io.AddMouseWheelEvent(1.0f, 0.0f);
            break;
        case 7:
            if (down) io.AddMouseWheelEvent(-1.0f, 0.0f);
            break;
        default:
            break;
        }
        break;
    }
    case KeyPress:
        handleKey(event.xkey, true);
        break;
    case KeyRelease:
        handleKey(event.xkey, false);
        break;
    case FocusIn:
        if (inputContext_) XSetICFocus(inputContext_);
        io.AddFocusEvent(true);
        break;
    case FocusOut:
        if (inputContext_) XUnsetICFocus(inputContext_);
        io.AddFocusEvent(false);
        break;
    case ConfigureNotify:
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
        break;
    default:
        break; // Expose: every tick draws anyway
    }
}

void EditorWindowX11::updateModifiers(unsigned int state, KeySym changing, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    bool ctrl = (state & ControlMask) != 0, shift = (state & ShiftMask) != 0;
    bool alt = (state & Mod1Mask) != 0, super = (state & Mod4Mask) != 0;
    // The event's state is the one before this key changed it.
    if (changing == XK_Control_L || changing == XK_Control_R) ctrl = down;
    if (changing == XK_Shift_L || changing == XK_Shift_R) shift = down;
    if (changing == XK_Alt_L || changing == XK_Alt_R) alt = down;
    if (changing == XK_Super_L || changing == XK_Super_R) super = down;
    io.AddKeyEvent(ImGuiMod_Ctrl, ctrl);
    io.AddKeyEvent(ImGuiMod_Shift, shift);
    io.AddKeyEvent(ImGuiMod_Alt, alt);
    io.AddKeyEvent(ImGuiMod_Super, super);
}

void EditorWindowX11::handleKey(XKeyEvent& key, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    const KeySym sym = XLookupKeysym(&key, 0);
    updateModifiers(key.state, sym, down);
    const ImGuiKey imguiKey = keyFromKeysym(sym);
    if (imguiKey != ImGuiKey_None) io.AddKeyEvent(imguiKey, down);
    if (!down || (key.state & (ControlMask | Mod1Mask)) != 0) return;

    char buffer[64];
    std::string text;
    if (inputContext_) {
        Status status = 0;
        KeySym ignored = NoSymbol;
        const int length =
            Xutf8LookupString(inputContext_, &key, buffer, sizeof buffer - 1, &ignored, &status);
        if (length > 0 && (status == XLookupChars || status == XLookupBoth))
            text.assign(buffer, static_cast<size_t>(length));
    } else {
        const int length = XLookupString(&key, buffer, sizeof buffer - 1, nullptr, nullptr);
        if (length > 0) text = latin1ToUtf8(buffer, length);
    }
    // Control characters (Enter, Backspace, Escape, Tab) arrive as keys, not text.
    std::string printable;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) printable += c;
    if (!printable.empty()) io.AddInputCharactersUTF8(printable.c_str());
}

void EditorWindowX11::frame() {
    if (inFrame_ || !imgui_ || !rendererReady_ || windowGone_) return;
    inFrame_ = true;
    readEvents();
    {
        GlContextGuard glGuard;
        ImGuiContextGuard imguiGuard(imgui_);
        if (glXMakeContextCurrent(display_, window_, window_, gl_)) {
            ImGuiIO& io = ImGui::GetIO();
            if (fontsDirty_) {
                fontsDirty_ = false;
                ui_->useSharedFonts(scale_);
                ++counters.fontBuilds;
                ImGui_ImplOpenGL3_DestroyDeviceObjects();
                deviceObjectsDue_ = true;
            }
            const auto now = std::chrono::steady_clock::now();
            const float elapsed = std::chrono::duration<float>(now - lastFrame_).count();
            lastFrame_ = now;
            io.DeltaTime = frameClock_.deltaTime(elapsed > 0.0f ? elapsed : 1e-4f);
            io.DisplaySize =
                ImVec2(static_cast<float>(std::max(width_, 1)), static_cast<float>(std::max(height_, 1)));

            const bool first = firstFrameDue_;
            firstFrameDue_ = false;
            if (deviceObjectsDue_) {
                // Shaders and the font texture, which NewFrame would make anyway: made here, the
                // texture the back-end uploads is known to be this context's.
                std::optional<StepTimer> deviceTime;
                if (first) deviceTime.emplace(counters.lastOpen.deviceObjects);
                deviceObjectsDue_ = false;
                ImGui_ImplOpenGL3_CreateDeviceObjects();
                fontTexture_ = io.Fonts->TexID;
            }
            // The atlas is shared with the editors of other contexts: draw with our texture of it.
            io.Fonts->SetTexID(fontTexture_);
            std::optional<StepTimer> frameTime;
            if (first) frameTime.emplace(counters.lastOpen.firstFrame);
            ImGui_ImplOpenGL3_NewFrame();
            keyboardGate_.beforeNewFrame(ui_->textFieldAsked());
            ImGui::NewFrame();
            frameClock_.frameBegun();
            ui_->drawFrame();
            ImGui::Render();
            keyboardGate_.afterRender(ui_->textFieldAsked());
            updateCursor(ImGui::GetMouseCursor());
            glViewport(0, 0, std::max(width_, 1), std::max(height_, 1));
            glClearColor(0.72f, 0.72f, 0.72f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            writeScreenshot();
            glXSwapBuffers(display_, window_);
            ++counters.frames;
            frameTime.reset();
            glGuard.releaseCurrent(display_);

            // After the frame, so a modal wait inside an action cannot start another one.
            for (auto& action : ui_->takePendingActions())
                if (action) action();
            ui_->pollPresetDialog();
            updateKeyboardFocus();
        }
    }
    XFlush(display_);
    inFrame_ = false;
}

// A text field takes the keyboard from the frame that asks for it until it ends, and hands it back
// after, so the host's shortcuts keep working whenever nobody is typing into the editor.
void EditorWindowX11::updateKeyboardFocus() {
    const bool wanted = keyboardGate_.wantsKeys();
    if (wanted == keyboardTaken_) return;
    ErrorTrap trap(display_);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    long mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask |
                FocusChangeMask | EnterWindowMask | LeaveWindowMask;
    if (wanted) {
        XGetInputFocus(display_, &focusBefore_, &revertBefore_);
        if (focusBefore_ == window_ || focusBefore_ == None) focusBefore_ = parent_;
        XSelectInput(display_, window_, mask | KeyPressMask | KeyReleaseMask);
        if (attributes.map_state == IsViewable)
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    } else {
        XSelectInput(display_, window_, mask);
        XSetInputFocus(display_, focusBefore_, revertBefore_, CurrentTime);
    }
    if (trap.release() && !wanted && !windowGone_) {
        // The window that had the keyboard is gone; the host's window gets it.
        ErrorTrap retry(display_);
        XSetInputFocus(display_, parent_, RevertToParent, CurrentTime);
    }
    keyboardTaken_ = wanted;
}

void EditorWindowX11::updateCursor(ImGuiMouseCursor cursor) {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    XDefineCursor(display_, window_, xCursor(cursor));
}

void EditorWindowX11::writeScreenshot() {
    ++frameCount_;
    if (frameCount_ != screenshotFrame()) return;
    const std::string path = screenshotPath();
    if (path.empty()) return;
    const int w = std::max(width_, 1), h = std::max(height_, 1);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const std::vector<uint8_t> bmp = encodeBmp(w, h, pixels.data(), static_cast<size_t>(w) * 4, true);
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bmp.data(), 1, bmp.size(), file);
        std::fclose(file);
    }
}

} // namespace

std::unique_ptr<EditorWindow> createEditorWindow(PluginInstance& plugin, int width, int height,
                                                 double scale) {
    return std::make_unique<EditorWindowX11>(plugin, width, height, scale);
}

const char* editorWindowApi() { return CLAP_WINDOW_API_X11; }

bool editorHostSupported(const clap_host_t* host) {
    if (!host || !host->get_extension) return false;
    const auto* timer =
        static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    return timer && timer->register_timer && timer->unregister_timer;
}

EditorWindowCounters editorWindowCounters() { return counters; }

unsigned long topLevelWindowOf(void* editorWindow) {
    auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(editorWindow));
    if (window == 0 || !shared.display) return 0;
    ErrorTrap trap(shared.display);
    const Window top = clientTopLevel(shared.display, window);
    return trap.release() ? 0 : top;
}

} // namespace trvl

#endif
