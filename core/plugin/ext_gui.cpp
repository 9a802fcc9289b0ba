// The gui extension: one embedded editor window per instance, 1280 x 800 times the host's scale,
// never floating, not resizable. Every call belongs to the main thread; where the host offers a
// thread check, a call from elsewhere is refused. On Linux the host's timer support paces the
// editor, so a host without it is told the x11 API is not supported.
#include "core/plugin/plugin_calls.h"
#include "core/plugin/plugin_instance.h"
#include "editor/editor_window.h"

#include <cmath>
#include <cstring>
#include <new>

namespace trvl {
namespace {

// Every gui entry point starts here: a handle that from() cannot resolve, or a call that
// onMainThread rejects, gives null, and the caller then fails or does nothing.
PluginInstance* mainThreadInstance(const clap_plugin_t* p) {
    PluginInstance* self = PluginInstance::from(p);
    return self && self->onMainThread() ? self : nullptr;
}

// Adding 0.5 before truncating rounds half up; for example, scale 1.001 gives 1280 * 1.001 + 0.5 =
// 1281.78, so the width is 1281, and for the height 800.8 + 0.5 gives 801.
uint32_t baseWidth(const PluginInstance& self) {
    return static_cast<uint32_t>(std::trunc(1280.0 * self.guiScale + 0.5));
}
uint32_t baseHeight(const PluginInstance& self) {
    return static_cast<uint32_t>(std::trunc(800.0 * self.guiScale + 0.5));
}

// Only the one embedded API that editorWindowApi names is accepted, and only while
// editorHostSupported accepts the host; guiCreate applies this same test, so it can never build
// what guiIsApiSupported would deny.
bool apiUsable(const PluginInstance& self, const char* api, bool floating) {
    return !floating && api && std::strcmp(api, editorWindowApi()) == 0 && editorHostSupported(self.host);
}

bool CLAP_ABI guiIsApiSupported(const clap_plugin_t* p, const char* api, bool floating) {
    const PluginInstance* self = mainThreadInstance(p);
    return self && apiUsable(*self, api, floating);
}

bool CLAP_ABI guiGetPreferredApi(const clap_plugin_t* p, const char** api, bool* floating) {
    if (!mainThreadInstance(p) || !api || !floating) return false;
    *api = editorWindowApi();
    *floating = false;
    return true;
}

bool CLAP_ABI guiCreate(const clap_plugin_t* p, const char* api, bool floating) {
    PluginInstance* self = mainThreadInstance(p);
    if (!self || !apiUsable(*self, api, floating)) return false;
    // A second create while an editor exists succeeds without building another, so an instance
    // holds at most one window.
    if (self->editor) return true;
    try {
        self->editor = createEditorWindow(*self, static_cast<int>(baseWidth(*self)),
                                          static_cast<int>(baseHeight(*self)), self->guiScale);
    } catch (...) {
        return false;
    }
    // A null result from createEditorWindow is reported as failure, the same as an exception.
    return self->editor != nullptr;
}

void CLAP_ABI guiDestroy(const clap_plugin_t* p) {
    PluginInstance* self = mainThreadInstance(p);
    if (!self) return;
    // The window is moved out first, so self->editor is already empty while the window is being
    // destroyed.
    std::unique_ptr<EditorWindow> window = std::move(self->editor);
    window.reset();
}

bool CLAP_ABI guiSetScale(const clap_plugin_t* p, double scale) {
    PluginInstance* self = mainThreadInstance(p);
    // Beyond 1000 the window size would not fit its 32-bit fields.
    if (!self || !(scale > 0.0) || !(scale <= 1000.0)) return false;
    // The scale is stored even when there is no editor yet, so the next guiCreate and guiGetSize
    // use it; NaN never gets here because it fails both of the negated comparisons.
    self->guiScale = scale;
    if (self->editor) self->editor->setScale(scale);
    return true;
}

// The size always comes from the stored scale and never from the live window, so it is the same
// before and after guiCreate.
bool CLAP_ABI guiGetSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
    const PluginInstance* self = mainThreadInstance(p);
    if (!self || !width || !height) return false;
    *width = baseWidth(*self);
    *height = baseHeight(*self);
    return true;
}

bool CLAP_ABI guiCanResize(const clap_plugin_t*) { return false; }

bool CLAP_ABI guiGetResizeHints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
    if (!mainThreadInstance(p) || !hints) return false;
    // All-zero hints go with guiCanResize returning false.
    std::memset(hints, 0, sizeof *hints);
    return true;
}

// Whatever size is asked for is replaced by the fixed scaled size, which steers the host back to
// it.
bool CLAP_ABI guiAdjustSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
    return guiGetSize(p, width, height);
}

// The requested size is ignored: an existing editor is set back to the scaled size, and the call
// succeeds even when there is no editor.
bool CLAP_ABI guiSetSize(const clap_plugin_t* p, uint32_t, uint32_t) {
    PluginInstance* self = mainThreadInstance(p);
    if (!self) return false;
    if (self->editor) self->editor->setSize(baseWidth(*self), baseHeight(*self));
    return true;
}

bool CLAP_ABI guiSetParent(const clap_plugin_t* p, const clap_window_t* window) {
    PluginInstance* self = mainThreadInstance(p);
    // Needs a successful guiCreate first; without an editor the call fails.
    if (!self || !self->editor) return false;
    try {
        return self->editor->setParent(window);
    } catch (...) {
        return false;
    }
}

// Transient windows are refused, in line with floating windows never being accepted.
bool CLAP_ABI guiSetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }
void CLAP_ABI guiSuggestTitle(const clap_plugin_t*, const char*) {}

// Shared by guiShow and guiHide; without an editor both report failure.
bool showEditor(const clap_plugin_t* p, bool visible) {
    PluginInstance* self = mainThreadInstance(p);
    if (!self || !self->editor) return false;
    self->editor->show(visible);
    return true;
}

bool CLAP_ABI guiShow(const clap_plugin_t* p) { return showEditor(p, true); }
bool CLAP_ABI guiHide(const clap_plugin_t* p) { return showEditor(p, false); }

#ifndef _WIN32
// Exceptions are swallowed because none may propagate across the C ABI into the host; a timer that
// arrives after guiDestroy is ignored.
void CLAP_ABI timerTick(const clap_plugin_t* p, clap_id timerId) {
    PluginInstance* self = mainThreadInstance(p);
    if (!self || !self->editor) return;
    try {
        self->editor->onTimer(timerId);
    } catch (...) {}
}

void CLAP_ABI fdReady(const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags) {
    PluginInstance* self = mainThreadInstance(p);
    if (!self || !self->editor) return;
    try {
        self->editor->onFd(fd, flags);
    } catch (...) {}
}
#endif

} // namespace

const clap_plugin_gui_t* guiExtension() {
    // The function-local static is built on the first call. Its initialisers fill the fields in
    // declaration order, so this list must follow the struct's member order.
    static const clap_plugin_gui_t gui = {
        guiIsApiSupported, guiGetPreferredApi, guiCreate,         guiDestroy,    guiSetScale,
        guiGetSize,        guiCanResize,       guiGetResizeHints, guiAdjustSize, guiSetSize,
        guiSetParent,      guiSetTransient,    guiSuggestTitle,   guiShow,       guiHide};
    return &gui;
}

#ifdef _WIN32
// On Windows both getters return null, and the timerTick and fdReady callbacks are not compiled.
const clap_plugin_timer_support_t* timerSupportExtension() { return nullptr; }
const clap_plugin_posix_fd_support_t* posixFdSupportExtension() { return nullptr; }
#else
const clap_plugin_timer_support_t* timerSupportExtension() {
    static const clap_plugin_timer_support_t timer = {timerTick};
    return &timer;
}
const clap_plugin_posix_fd_support_t* posixFdSupportExtension() {
    static const clap_plugin_posix_fd_support_t fd = {fdReady};
    return &fd;
}
#endif

} // namespace trvl
