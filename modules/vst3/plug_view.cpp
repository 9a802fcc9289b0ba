/*
 * Wraps the core's CLAP GUI extension as a VST3 editor view for a Vst3Plugin, holding a reference
 * to that owner. attached creates the CLAP window inside the host's parent window and starts an
 * edit pump about every 16 ms that calls the owner's deliverEdits; removed stops the pump and
 * destroys the window. On Windows the pump is a window timer; elsewhere it, and the timers and
 * file-descriptor watches the core asks for, run on the host's IRunLoop, which setFrame takes from
 * the plug frame. Timer and FdWatch objects are reference counted and have their view pointer
 * cleared before release, so a callback after removal does nothing.
 */
#include "modules/vst3/plug_view.h"

#include <cstring>

#include "modules/vst3/component.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace Steinberg;

namespace trvl::vst3 {

#if defined(_WIN32)
// On Windows the run-loop helpers are empty types, as no timers or descriptor watches are served
// there.
struct PlugView::Timer {};
struct PlugView::FdWatch {};
#else
// A core timer (or the edit pump, id 0) served by the host's run loop.
struct PlugView::Timer : U::Implements<U::Directly<Linux::ITimerHandler>> {
    Timer(PlugView* v, clap_id i) : view(v), id(i) {}
    // Id 0 is the edit pump; other ids go to the core's timer-support extension, looked up again
    // on each tick.
    void PLUGIN_API onTimer() override {
        if (!view) return;
        if (id == 0) {
            view->tick();
            return;
        }
        const clap_plugin_t* plugin = view->owner_->clapPlugin();
        if (!plugin) return;
        auto* ext = static_cast<const clap_plugin_timer_support_t*>(
            plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
        if (ext) ext->on_timer(plugin, id);
    }
    PlugView* view;
    clap_id id;
};

struct PlugView::FdWatch : U::Implements<U::Directly<Linux::IEventHandler>> {
    FdWatch(PlugView* v, int f, clap_posix_fd_flags_t fl) : view(v), fd(f), flags(fl) {}
    // The descriptor argument is ignored; the core gets the watched fd with the registered flags
    // narrowed to read and error, the write flag dropped.
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override {
        if (!view) return;
        const clap_plugin_t* plugin = view->owner_->clapPlugin();
        if (!plugin) return;
        auto* ext = static_cast<const clap_plugin_posix_fd_support_t*>(
            plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        if (ext) ext->on_fd(plugin, fd, flags & (CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR));
    }
    PlugView* view;
    int fd;
    clap_posix_fd_flags_t flags;
};
#endif

// The owner learns of the view here and of its removal in the destructor.
PlugView::PlugView(Vst3Plugin* owner) : owner_(owner) {
    owner_->addRef(); // the instance outlives its view
    owner_->viewAttached(this);
}

// The window and pump go first and the run-loop clients with the frame, and only then the owner
// reference, because the steps before still call into the owner.
PlugView::~PlugView() {
    removed();
    setFrame(nullptr);
    owner_->viewRemoved(this);
    owner_->release();
}

const char* PlugView::clapApi() {
#ifdef _WIN32
    return CLAP_WINDOW_API_WIN32;
#else
    return CLAP_WINDOW_API_X11;
#endif
}

FIDString PlugView::platformType() {
#ifdef _WIN32
    return kPlatformTypeHWND;
#else
    return kPlatformTypeX11EmbedWindowID;
#endif
}

// Needs both this build's VST3 platform string and the core's agreement to embed, not float, with
// the matching CLAP window API.
tresult PLUGIN_API PlugView::isPlatformTypeSupported(FIDString type) {
    const clap_plugin_gui_t* gui = owner_->clapGui();
    if (!type || !gui || std::strcmp(type, platformType()) != 0) return kResultFalse;
    return gui->is_api_supported(owner_->clapPlugin(), clapApi(), false) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API PlugView::attached(void* parent, FIDString type) {
    const clap_plugin_gui_t* gui = owner_->clapGui();
    const clap_plugin_t* plugin = owner_->clapPlugin();
    if (!parent || !gui || !plugin || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    // A second attach without removed is refused, as a view has one CLAP window at a time.
    if (created_) return kResultFalse;
    if (!gui->create(plugin, clapApi(), false)) return kResultFalse;
    created_ = true;
    // A content scale set before attach is applied to the new window, but only when positive.
    if (scale_ > 0.0) gui->set_scale(plugin, scale_);
    clap_window_t window{};
    window.api = clapApi();
#ifdef _WIN32
    window.win32 = parent;
#else
    // An X11 window id travels in the pointer-sized parent argument, so the pointer's value is the
    // id.
    window.x11 = static_cast<clap_xwnd>(reinterpret_cast<uintptr_t>(parent));
#endif
    // On failure the window is destroyed and created_ cleared, so a later attach can try again.
    if (!gui->set_parent(plugin, &window)) {
        gui->destroy(plugin);
        created_ = false;
        return kResultFalse;
    }
    gui->show(plugin);
    // parent_ is set before the pump starts: on Windows the timer id is this view's address, cast
    // back in the callback, and stopPump needs parent_ to kill that timer.
    parent_ = parent;
    // The edit pump.
#ifdef _WIN32
    SetTimer(static_cast<HWND>(parent_), reinterpret_cast<UINT_PTR>(this), 16,
             [](HWND, UINT, UINT_PTR id, DWORD) { reinterpret_cast<PlugView*>(id)->tick(); });
#else
    // Without a run loop from the frame no pump runs on this platform.
    if (runLoop_) {
        pump_ = new Timer(this, 0);
        // If registration fails the pump is released at once and the view runs without one.
        if (static_cast<Linux::IRunLoop*>(runLoop_)->registerTimer(pump_, 16) != kResultOk) {
            pump_->view = nullptr;
            pump_->release();
            pump_ = nullptr;
        }
    }
#endif
    return kResultOk;
}

// Also called from the destructor, so every step checks its own state and a call with nothing
// attached does no harm.
tresult PLUGIN_API PlugView::removed() {
    stopPump();
    if (created_) {
        if (const clap_plugin_gui_t* gui = owner_->clapGui()) {
            gui->hide(owner_->clapPlugin());
            gui->destroy(owner_->clapPlugin());
        }
        created_ = false;
    }
    dropRunLoopClients();
    parent_ = nullptr;
    return kResultOk;
}

// On Windows KillTimer uses the same window and id as SetTimer; elsewhere the pump is unregistered
// and its view cleared before release, in case the loop still holds it.
void PlugView::stopPump() {
#ifdef _WIN32
    if (parent_) KillTimer(static_cast<HWND>(parent_), reinterpret_cast<UINT_PTR>(this));
#else
    if (pump_) {
        if (runLoop_) static_cast<Linux::IRunLoop*>(runLoop_)->unregisterTimer(pump_);
        pump_->view = nullptr;
        pump_->release();
        pump_ = nullptr;
    }
#endif
}

// With no run loop only the references are dropped; the vectors are cleared on every platform.
void PlugView::dropRunLoopClients() {
#ifndef _WIN32
    auto* loop = static_cast<Linux::IRunLoop*>(runLoop_);
    for (Timer* t : timers_) {
        if (loop) loop->unregisterTimer(t);
        t->view = nullptr;
        t->release();
    }
    for (FdWatch* f : fds_) {
        if (loop) loop->unregisterEventHandler(f);
        f->view = nullptr;
        f->release();
    }
#endif
    timers_.clear();
    fds_.clear();
}

void PlugView::tick() { owner_->deliverEdits(); }

// Used when the core instance is gone while the view lives: all callbacks into the core stop, and
// the window is forgotten without calling the GUI extension.
void PlugView::pluginGone() {
    stopPump();
    dropRunLoopClients();
    created_ = false;
}

// Keys and wheel are declined so the host handles them; focus changes are accepted.
tresult PLUGIN_API PlugView::onWheel(float) { return kResultFalse; }
tresult PLUGIN_API PlugView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult PLUGIN_API PlugView::onKeyUp(char16, int16, int16) { return kResultFalse; }
tresult PLUGIN_API PlugView::onFocus(TBool) { return kResultOk; }

// The size is the core's own, unscaled here; fails with no GUI extension or when the core reports
// none.
tresult PLUGIN_API PlugView::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    const clap_plugin_gui_t* gui = owner_->clapGui();
    uint32_t w = 0, h = 0;
    if (!gui || !gui->get_size(owner_->clapPlugin(), &w, &h)) return kResultFalse;
    *size = ViewRect(0, 0, static_cast<int32>(w), static_cast<int32>(h));
    return kResultOk;
}

tresult PLUGIN_API PlugView::onSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    const clap_plugin_gui_t* gui = owner_->clapGui();
    if (!gui) return kResultFalse;
    // Before attach there is no window, so the call succeeds without effect; negative widths and
    // heights clamp to 0.
    if (!created_) return kResultOk;
    return gui->set_size(owner_->clapPlugin(), static_cast<uint32_t>(std::max(size->getWidth(), 0)),
                         static_cast<uint32_t>(std::max(size->getHeight(), 0)))
               ? kResultOk
               : kResultFalse;
}

tresult PLUGIN_API PlugView::setFrame(IPlugFrame* frame) {
    // The same frame again is a no-op, keeping its run-loop clients; a new frame drops every
    // client of the old loop, since they cannot move to another loop.
    if (frame == frame_) return kResultOk;
    if (runLoop_) {
        dropRunLoopClients();
        runLoop_->release();
        runLoop_ = nullptr;
    }
    frame_ = frame; // not owned: the host keeps its frame alive while it is set
#ifndef _WIN32
    // The run loop is the only frame interface used; its reference is held in runLoop_ until the
    // frame changes.
    void* loop = nullptr;
    if (frame_ && frame_->queryInterface(Linux::IRunLoop::iid, &loop) == kResultOk)
        runLoop_ = static_cast<Linux::IRunLoop*>(loop);
#endif
    return kResultOk;
}

tresult PLUGIN_API PlugView::canResize() {
    const clap_plugin_gui_t* gui = owner_->clapGui();
    return gui && gui->can_resize(owner_->clapPlugin()) ? kResultTrue : kResultFalse;
}

// The rect keeps its left and top and takes the width and height the core adjusted, a negative
// width or height being sent as 0.
tresult PLUGIN_API PlugView::checkSizeConstraint(ViewRect* rect) {
    if (!rect) return kInvalidArgument;
    const clap_plugin_gui_t* gui = owner_->clapGui();
    uint32_t w = static_cast<uint32_t>(std::max(rect->getWidth(), 0));
    uint32_t h = static_cast<uint32_t>(std::max(rect->getHeight(), 0));
    if (!gui || !gui->adjust_size(owner_->clapPlugin(), &w, &h)) return kResultFalse;
    rect->right = rect->left + static_cast<int32>(w);
    rect->bottom = rect->top + static_cast<int32>(h);
    return kResultTrue;
}

// NaN and non-positive factors are rejected; a valid one is stored even before attach, and after a
// change the host is asked to resize to the core's new size.
tresult PLUGIN_API PlugView::setContentScaleFactor(ScaleFactor factor) {
    if (!(factor > 0.0f)) return kInvalidArgument;
    scale_ = factor;
    const clap_plugin_gui_t* gui = owner_->clapGui();
    if (!gui) return kResultFalse;
    if (!created_) return kResultOk;
    if (!gui->set_scale(owner_->clapPlugin(), factor)) return kResultFalse;
    uint32_t w = 0, h = 0;
    if (frame_ && gui->get_size(owner_->clapPlugin(), &w, &h)) {
        ViewRect r(0, 0, static_cast<int32>(w), static_cast<int32>(h));
        frame_->resizeView(this, &r);
    }
    return kResultOk;
}

// Passes the core's resize request to the host frame; false when no frame is set.
bool PlugView::requestResize(uint32_t width, uint32_t height) {
    if (!frame_) return false;
    ViewRect r(0, 0, static_cast<int32>(width), static_cast<int32>(height));
    return frame_->resizeView(this, &r) == kResultOk;
}

// Each timer takes the next value of nextTimerId_, and a period of 0 is registered as 1 ms; on
// Windows every request fails.
bool PlugView::registerTimer(uint32_t periodMs, clap_id& id) {
#ifdef _WIN32
    (void)periodMs;
    (void)id;
    return false;
#else
    if (!runLoop_) return false;
    auto* t = new Timer(this, nextTimerId_++);
    if (static_cast<Linux::IRunLoop*>(runLoop_)->registerTimer(t, periodMs ? periodMs : 1) != kResultOk) {
        t->release();
        return false;
    }
    timers_.push_back(t);
    id = t->id;
    return true;
#endif
}

// Linear search by id; an unknown id returns false.
bool PlugView::unregisterTimer(clap_id id) {
#ifndef _WIN32
    for (size_t i = 0; i < timers_.size(); ++i) {
        if (timers_[i]->id != id) continue;
        Timer* t = timers_[i];
        if (runLoop_) static_cast<Linux::IRunLoop*>(runLoop_)->unregisterTimer(t);
        t->view = nullptr;
        t->release();
        timers_.erase(timers_.begin() + static_cast<ptrdiff_t>(i));
        return true;
    }
#endif
    (void)id;
    return false;
}

// One watch per descriptor: a second registration of the same fd fails rather than replacing the
// first, and negative descriptors are refused.
bool PlugView::registerFd(int fd, clap_posix_fd_flags_t flags) {
#ifdef _WIN32
    (void)fd;
    (void)flags;
    return false;
#else
    if (!runLoop_ || fd < 0) return false;
    for (FdWatch* f : fds_)
        if (f->fd == fd) return false;
    auto* w = new FdWatch(this, fd, flags);
    if (static_cast<Linux::IRunLoop*>(runLoop_)->registerEventHandler(w, fd) != kResultOk) {
        w->release();
        return false;
    }
    fds_.push_back(w);
    return true;
#endif
}

// Linear search by descriptor; an unwatched fd returns false.
bool PlugView::unregisterFd(int fd) {
#ifndef _WIN32
    for (size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i]->fd != fd) continue;
        FdWatch* f = fds_[i];
        if (runLoop_) static_cast<Linux::IRunLoop*>(runLoop_)->unregisterEventHandler(f);
        f->view = nullptr;
        f->release();
        fds_.erase(fds_.begin() + static_cast<ptrdiff_t>(i));
        return true;
    }
#endif
    (void)fd;
    return false;
}

} // namespace trvl::vst3
