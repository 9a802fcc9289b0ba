#include "editor/frame_clock.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace trvl {
namespace {

// A bare ImGui context whose frames each take `seconds` of wall-clock time.
struct Frames {
    Frames() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(200, 200);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.AddMousePosEvent(50, 50);
    }
    ~Frames() { ImGui::DestroyContext(context); }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    // One frame; true when it saw a double-click of the left button.
    bool frame(float seconds, bool withClock) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = withClock ? clock.deltaTime(seconds) : seconds;
        ImGui::NewFrame();
        if (withClock) clock.frameBegun();
        const bool doubled = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        ImGui::EndFrame();
        return doubled;
    }
    // Frames until nothing is left queued (and one more); true when any saw a double-click.
    bool drain(float seconds, bool withClock) {
        bool doubled = false;
        for (int i = 0; i < 6; ++i) doubled |= frame(seconds, withClock);
        return doubled;
    }
    static void click() {
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        ImGui::GetIO().AddMouseButtonEvent(0, false);
    }

    ImGuiContext* context;
    FrameClock clock;
};

TEST(FrameClock, ADoubleClickThatCameTogetherSurvivesSlowFrames) {
    struct Case {
        bool withClock;
        float frameSeconds;
        bool expected;
    };
    // ImGui takes the four events over four frames; on the wall clock alone two slow frames pass
    // between the presses, more than its 0.3 s.
    const Case cases[] = {
        {true, 0.5f, true}, {false, 0.5f, false}, {true, 0.016f, true}, {false, 0.016f, true}};
    for (const Case& c : cases) {
        Frames f;
        f.frame(c.frameSeconds, c.withClock);
        Frames::click();
        Frames::click();
        EXPECT_EQ(f.drain(c.frameSeconds, c.withClock), c.expected)
            << "clock " << c.withClock << ", frames of " << c.frameSeconds << " s";
    }
}

TEST(FrameClock, ClicksInFramesFarApartStaySingle) {
    // Each click taken before the next arrives: the frames between them are timed by the wall
    // clock, so the user-facing double-click time still holds.
    Frames f;
    f.frame(0.5f, true);
    Frames::click();
    EXPECT_FALSE(f.drain(0.5f, true));
    Frames::click();
    EXPECT_FALSE(f.drain(0.5f, true));
    // And two clicks 0.2 s apart on quick frames are one double-click.
    Frames g;
    g.frame(0.1f, true);
    Frames::click();
    bool doubled = g.frame(0.1f, true) | g.frame(0.1f, true);
    Frames::click();
    doubled |= g.drain(0.1f, true);
    EXPECT_TRUE(doubled);
}

} // namespace
} // namespace trvl
