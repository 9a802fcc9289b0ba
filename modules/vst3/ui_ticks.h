// A 16 ms tick on the host's UI thread, for notices the adapter cannot give from inside a host
// call. Windows: a thread timer (the host's UI thread pumps messages). Linux: the host's run
// loop when the host context offers one; otherwise only an open view ticks.
#pragma once

#include <functional>

#include "pluginterfaces/base/funknown.h"

namespace trvl::vst3 {

class UiTicks {
public:
    UiTicks() = default;
    UiTicks(const UiTicks&) = delete;
    UiTicks& operator=(const UiTicks&) = delete;
    ~UiTicks() { stop(); }

    void start(Steinberg::FUnknown* hostContext, std::function<void()> tick);
    void stop();

    struct Impl; // the platform's timer

private:
    Impl* impl_ = nullptr;
};

} // namespace trvl::vst3
