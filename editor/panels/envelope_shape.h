// A drawn envelope as the editor edits it: up to 128 points in whole numbers, the conversion
// from and to its 257 stored values, the point rules and the shape operations.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>

namespace trvl {

inline constexpr int kEnvelopeMaxPoints = 128;
inline constexpr int kEnvelopeValues = 1 + 2 * kEnvelopeMaxPoints;
inline constexpr int32_t kEnvelopeXMax = 16384; // the cycle's end
inline constexpr int32_t kEnvelopeYMax = 32767; // the top; the bottom is -32767
inline constexpr int kShapeOpCount = 6;

// The menu's texts, in op order.
extern const char* const kShapeOpNames[kShapeOpCount];

struct EnvelopePoint {
    int32_t x = 0, y = 0;
    bool operator==(const EnvelopePoint&) const = default;
};

struct EnvelopeShape {
    std::array<EnvelopePoint, kEnvelopeMaxPoints> points{}; // sorted by x
    int32_t count = 0;                                      // points in use
};

// From the stored values: count rint(128v) clamped to 0..128, x rint(16384v) (kept within
// ±2^30 so the integer rules below cannot overflow), y rint(32768v) clamped to ±32767.
EnvelopeShape shapeFromValues(const float* stored);
// The stored value of slot `index` (0..256) of a shape.
float shapeValue(const EnvelopeShape& shape, int index);

// Inserts after any points at the same x; x and y are clamped. -1 when the shape is full.
int insertPoint(EnvelopeShape& shape, int32_t x, int32_t y);
// Removes point i; nothing when i is out of range or only two points are left.
void deletePoint(EnvelopeShape& shape, int i);
// Moves point i towards (x, y) within its neighbours' x; an end point at its cycle edge moves
// only up and down. True when the point changed.
bool dragPoint(EnvelopeShape& shape, int i, int32_t x, int32_t y);
// 0 "Reset", 1 "Invert", 2 "Reverse", 3 "Fade in", 4 "Fade out", 5 "Double".
void applyShapeOp(EnvelopeShape& shape, int op);

// Where a graph sits on screen: its area in layout units and the layout transform.
struct EnvelopeGraph {
    float x0 = 0, width = 1, top = 0, bottom = 1; // the curve runs from top to bottom
    float scale = 1, originX = 0, originY = 0;

    ImVec2 pixelOf(EnvelopePoint p) const;
    // The point under a pixel, rounded half away from zero (not clamped).
    EnvelopePoint pointAt(ImVec2 pixel) const;
};

// The point whose drawn centre lies nearest the pixel and closer than 8 layout units; -1 when
// none. The lower index wins a tie.
int nearestPoint(const EnvelopeShape& shape, const EnvelopeGraph& graph, ImVec2 pixel);

// Where in its cycle (0..1) an envelope is at song position `beats`, as the engine evaluates
// it; a position before the cycles it can reach gives 0, where the engine holds the first point.
double envelopePhase(double beats, double cyclesFactor);

} // namespace trvl
