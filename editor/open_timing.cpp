/*
 * Measures how long each step of opening an editor takes, in wall time and in this thread's CPU
 * time; a StepTimer reads both clocks when it is built and adds the difference to its step's
 * totals once, on stop() or when it is destroyed.
 */
#include "editor/open_timing.h"

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace trvl {
namespace {

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double threadCpuMs() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    // If the thread's times cannot be read, the CPU reading is 0 and that step's CPU figure comes
    // out wrong.
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // FILETIME counts 100 ns ticks, so one tick is 1e-4 ms.
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-4; // 100 ns units
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
#endif
}

} // namespace

StepTimer::StepTimer(EditorOpenStep& step) : step_(&step), wall_(wallMs()), cpu_(threadCpuMs()) {}

void StepTimer::stop() {
    // stop() clears step_, so the destructor's call after an explicit stop adds nothing.
    if (!step_) return;
    // The times are added, not assigned, so several timers on one step add up.
    step_->wallMs += wallMs() - wall_;
    step_->cpuMs += threadCpuMs() - cpu_;
    step_ = nullptr;
}

} // namespace trvl
