// The noise sources draw from a generator that every thread starts afresh from one seed, also a
// thread that already existed when the module was loaded (hosts load plug-ins into running
// processes). Watched through the Signal Generator's noise, which is nothing but those draws.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace trvl::test;

namespace {

// A thread started while the test program starts up, long before any test loads the module,
// that runs one job on request.
class EarlyThread {
public:
    EarlyThread() : thread_([this] { loop(); }) {}
    ~EarlyThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void run(std::function<void()> job) {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = std::move(job);
        wake_.notify_all();
        wake_.wait(lock, [this] { return !job_; });
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || job_; });
            if (quit_) return;
            job_();
            job_ = nullptr;
            wake_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool quit_ = false;
    std::thread thread_;
};

EarlyThread earlyThread;

// A fresh instance playing Signal Generator noise in slot 1, rendered for a few blocks.
std::vector<float> renderNoise() {
    TestHost host;
    PluginHarness h(host);
    if (!h.activate(48000.0, 256)) return {};
    InputEvents in;
    in.add(paramEvent(3, 28.0 / 32.0)); // FX1 Type: Signal Generator
    in.add(paramEvent(18, 1.0));        // Vol
    in.add(paramEvent(27, 0.75));       // Waveform: noise
    std::vector<float> out;
    for (int block = 0; block < 8; ++block) {
        h.process(256, block == 0 ? &in : nullptr);
        out.insert(out.end(), h.outLeft.begin(), h.outLeft.begin() + 256);
    }
    return out;
}

std::vector<float> renderOnNewThread() {
    std::vector<float> out;
    std::thread([&] { out = renderNoise(); }).join();
    return out;
}

} // namespace

TEST(RandomThreads, EveryThreadStartsTheSameSequence) {
    const std::vector<float> first = renderOnNewThread();
    ASSERT_EQ(first.size(), 8u * 256);
    float peak = 0.0f;
    for (float x : first) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.1f); // noise, not silence

    EXPECT_EQ(renderOnNewThread(), first);
    std::vector<float> early;
    earlyThread.run([&] { early = renderNoise(); });
    EXPECT_EQ(early, first);
    // The early thread has drawn now; a second render goes on with its sequence.
    std::vector<float> again;
    earlyThread.run([&] { again = renderNoise(); });
    EXPECT_NE(again, first);
}
