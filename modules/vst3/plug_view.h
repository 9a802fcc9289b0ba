// The editor as a VST3 view: the core's CLAP gui placed in the host's window ("HWND" on Windows,
// "X11EmbedWindowID" on Linux). On Linux the host frame's run loop drives the core's timers and
// file descriptors; on both, a 16 ms tick hands the core's edits to the host.
#pragma once

#include <vector>

#include "core/plugin/clap_abi.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace trvl::vst3 {

class Vst3Plugin;

class PlugView : public Steinberg::U::Implements<
                     Steinberg::U::Directly<Steinberg::IPlugView, Steinberg::IPlugViewContentScaleSupport>> {
public:
    explicit PlugView(Vst3Plugin* owner);
    ~PlugView() override;

    static const char* clapApi();
    static Steinberg::FIDString platformType();

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // Host services for the core, while the view lives.
    bool requestResize(uint32_t width, uint32_t height);
    bool registerTimer(uint32_t periodMs, clap_id& id);
    bool unregisterTimer(clap_id id);
    bool registerFd(int fd, clap_posix_fd_flags_t flags);
    bool unregisterFd(int fd);
    // The instance was terminated under an open view: forget the core.
    void pluginGone();
    // The edit pump: hands the core's edits to the host.
    void tick();

private:
    struct Timer;
    struct FdWatch;
    void stopPump();
    void dropRunLoopClients();

    Vst3Plugin* owner_;
    Steinberg::IPlugFrame* frame_ = nullptr;
    Steinberg::FUnknown* runLoop_ = nullptr; // Linux::IRunLoop
    std::vector<Timer*> timers_;
    std::vector<FdWatch*> fds_;
    clap_id nextTimerId_ = 1;
    Timer* pump_ = nullptr;
    void* parent_ = nullptr;
    bool created_ = false;
    double scale_ = 0.0;
};

} // namespace trvl::vst3
