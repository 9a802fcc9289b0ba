// The time Dear ImGui is told each frame took.
//
// ImGui takes at most one change of each mouse button a frame and leaves the rest queued for the
// next frames, so the four events of a double-click that came in together are taken over four
// frames. Timed by the wall clock alone, slow frames (software rendering on a busy machine) would
// stretch the gap between the two presses past the double-click time although the user clicked
// well within it. A frame that only catches up with input already queued when the last frame
// began therefore counts as a short one; every other frame gets its wall-clock time.
#pragma once

namespace trvl {

class FrameClock {
public:
    // Before ImGui::NewFrame: the DeltaTime for a frame `elapsed` wall-clock seconds after the last.
    float deltaTime(float elapsed) const;
    // Right after ImGui::NewFrame, on the same context: notes whether it left input queued.
    void frameBegun();

private:
    bool catchingUp_ = false;
};

} // namespace trvl
