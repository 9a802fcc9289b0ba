/*
 * Runs a callback every 16 ms on the host's UI thread. On Windows it uses a windowless thread
 * timer, and the callback finds its instance by timer id in a static list. On Linux it registers a
 * timer handler with the run loop that it queries from the host context. start always stops any
 * running tick first. impl_ is null whenever nothing is ticking.
 */
#include "modules/vst3/ui_ticks.h"

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"
#endif

namespace trvl::vst3 {

#ifdef _WIN32
struct UiTicks::Impl {
    UINT_PTR timer = 0;
    std::function<void()> tick;
};

namespace {
// Thread timers carry no context: find the instance by timer id (UI thread only).
std::vector<UiTicks::Impl*>& liveTimers() {
    static std::vector<UiTicks::Impl*> timers;
    return timers;
}

void CALLBACK onTick(HWND, UINT, UINT_PTR id, DWORD) {
    for (UiTicks::Impl* impl : liveTimers())
        if (impl->timer == id) {
            impl->tick();
            return;
        }
}
} // namespace

void UiTicks::start(Steinberg::FUnknown*, std::function<void()> tick) {
    stop();
    // A null window makes the system choose the id. 0 means failure, and then nothing is kept.
    const UINT_PTR id = SetTimer(nullptr, 0, 16, onTick);
    if (!id) return;
    impl_ = new Impl{id, std::move(tick)};
    liveTimers().push_back(impl_);
}

void UiTicks::stop() {
    if (!impl_) return;
    // The timer is killed before the Impl is freed, so onTick can no longer reach it.
    KillTimer(nullptr, impl_->timer);
    auto& timers = liveTimers();
    timers.erase(std::remove(timers.begin(), timers.end(), impl_), timers.end());
    delete impl_;
    impl_ = nullptr;
}
#else
struct UiTicks::Impl {
    struct Handler : Steinberg::U::Implements<Steinberg::U::Directly<Steinberg::Linux::ITimerHandler>> {
        std::function<void()> tick;
        void PLUGIN_API onTimer() override {
            if (tick) tick();
        }
    };
    Steinberg::Linux::IRunLoop* loop = nullptr;
    Handler* handler = nullptr;
};

void UiTicks::start(Steinberg::FUnknown* hostContext, std::function<void()> tick) {
    stop();
    if (!hostContext) return;
    void* loop = nullptr;
    // A successful query hands back a reference, which stop or the failure path below releases.
    if (hostContext->queryInterface(Steinberg::Linux::IRunLoop::iid, &loop) != Steinberg::kResultOk || !loop)
        return;
    auto* impl = new Impl;
    impl->loop = static_cast<Steinberg::Linux::IRunLoop*>(loop);
    impl->handler = new Impl::Handler;
    impl->handler->tick = std::move(tick);
    if (impl->loop->registerTimer(impl->handler, 16) != Steinberg::kResultOk) {
        impl->handler->release();
        impl->loop->release();
        delete impl;
        return;
    }
    impl_ = impl;
}

void UiTicks::stop() {
    if (!impl_) return;
    impl_->loop->unregisterTimer(impl_->handler);
    // Clearing tick makes any late onTimer call a no-op while the host may still hold the handler.
    impl_->handler->tick = nullptr;
    impl_->handler->release();
    impl_->loop->release();
    delete impl_;
    impl_ = nullptr;
}
#endif

} // namespace trvl::vst3
