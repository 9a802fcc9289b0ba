#include "editor/frame_clock.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace trvl {

namespace {
// A catching-up frame counts as one of a 60 Hz display.
constexpr float kCatchUpSeconds = 1.0f / 60.0f;
} // namespace

float FrameClock::deltaTime(float elapsed) const {
    const float wall = elapsed > 0.0f ? elapsed : 1e-4f;
    return catchingUp_ ? std::min(wall, kCatchUpSeconds) : wall;
}

void FrameClock::frameBegun() {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    catchingUp_ = context != nullptr && context->InputEventsQueue.Size > 0;
}

} // namespace trvl
