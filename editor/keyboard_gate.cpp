#include "editor/keyboard_gate.h"

namespace trvl {

namespace {
// A field asked for but never activated (its request lost to a click elsewhere) stops holding the
// keyboard after this many frames.
constexpr int kMaxHeldFrames = 12;

bool fieldActiveLastFrame(const ImGuiContext& g) { return g.WantTextInputNextFrame == 1; }
} // namespace

void KeyboardGate::beforeNewFrame(bool fieldAsked) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!fieldAsked || fieldActiveLastFrame(g) || heldFrames_ >= kMaxHeldFrames) return;
    ++heldFrames_;
    ImVector<ImGuiInputEvent>& queue = g.InputEventsQueue;
    int kept = 0;
    for (const ImGuiInputEvent& e : queue) {
        if (e.Type == ImGuiInputEventType_Key || e.Type == ImGuiInputEventType_Text)
            held_.push_back(e);
        else
            queue[kept++] = e;
    }
    queue.resize(kept);
}

void KeyboardGate::afterRender(bool fieldAsked) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!held_.empty()) {
        // Held keys are older than anything queued since: they go first.
        for (const ImGuiInputEvent& e : g.InputEventsQueue) held_.push_back(e);
        g.InputEventsQueue.swap(held_);
        held_.resize(0);
    }
    const bool active = fieldActiveLastFrame(g);
    if (active || !fieldAsked) heldFrames_ = 0;
    wantsKeys_ = active || (fieldAsked && heldFrames_ < kMaxHeldFrames);
}

} // namespace trvl
