// The rotary control every panel uses, and the formulas it draws by. The widget itself is
// EditorUi::knob (knob.cpp): one call per knob and frame draws it, handles its mouse input and
// sends every change to the plug-in through the edit operations, so the host records gestures.
//
// Mouse: left-drag turns it (200 layout units of vertical travel for the whole range, ten times
// that with Shift), double-click resets it to the parameter's default. On a modulatable knob a
// right-drag or Ctrl+left-drag sets the modulation depth, and a right-click opens the "modsrc"
// popup that picks one of the nine modulators.
#pragma once

namespace trvl {

enum class KnobStyle {
    Body = 0, // lit knob with ticks, modulation ring and caption
    Ring = 1, // flat arc with optional value text; never modulatable
};

// Pointer angle in radians, clockwise on screen from +x: 270 degrees from lower left (n = 0)
// over the top to lower right (n = 1).
constexpr float knobAngle(float n) { return 2.3561945f + n * 4.712389f; }

// Below this signed depth a modulation counts as absent (no ring, no percentage).
inline constexpr float kDepthDeadZone = 0.004f;

// Where the modulation of a knob lies, as normalised positions on its sweep.
struct KnobModulation {
    float depth = 0.0f; // signed, -1..+1
    int source = 0;     // 0..8
    bool shown = false; // |depth| > kDepthDeadZone
    float low = 0.0f, high = 0.0f, live = 0.0f;
};

// value and maximum of the knob (value already clamped to [0, maximum]); depthValue and
// sourceValue as stored (d and v), outputs the engine's nine modulator outputs. With
// modulatable false the depth is 0 and the source 0.
KnobModulation knobModulation(float value, float maximum, bool modulatable, float depthValue,
                              float sourceValue, const float* outputs);

} // namespace trvl
