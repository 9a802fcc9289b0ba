// Which keys belong to the editor, and keeping typed keys for a text field that is still opening.
//
// A double-click on the preset name asks for its text field in one frame; ImGui gives the field
// the keyboard one or two frames later. On a busy machine those frames take a tenth of a second
// or more, and keys typed meanwhile would be taken by frames with no active field (their text
// thrown away at the end of the frame) or, routed by a flag one frame late, reach the host. The
// gate counts the field as the keyboard's owner from the frame it is asked for, and while it is
// not active yet, keeps the queued key and text events out of ImGui's frames and hands them back
// in order, so the field receives them all once active.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace trvl {

class KeyboardGate {
public:
    // Around each frame, with the editor's ImGui context current. fieldAsked: the editor has asked
    // for a text field (EditorUi::textFieldAsked) as of the last frame.
    void beforeNewFrame(bool fieldAsked);
    // After ImGui::Render, before anything adds input again.
    void afterRender(bool fieldAsked);
    // Whether keys now belong to the editor's text field: one was active in the last frame, or
    // one was asked for and is about to take them.
    bool wantsKeys() const { return wantsKeys_; }

private:
    ImVector<ImGuiInputEvent> held_;
    int heldFrames_ = 0;
    bool wantsKeys_ = false;
};

} // namespace trvl
