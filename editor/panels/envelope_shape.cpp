/*
 * Converts an envelope between its 257 stored float values and a fixed array of whole-number
 * points, and implements the editor's point rules and shape operations on that array.
 * shapeFromValues and shapeValue use the same scales (count/128, x/16384, y/32768), so a written
 * shape reads back as the same whole numbers. The insert, delete, drag and shape operations change
 * an EnvelopeShape in place, and each of them leaves a shape sorted by x still sorted.
 * EnvelopeGraph maps points to screen pixels and back, which nearestPoint uses for hit testing.
 * envelopePhase places a song position within the envelope's cycle.
 */
#include "editor/panels/envelope_shape.h"

#include <algorithm>
#include <cmath>

namespace trvl {

// Indexed by the op number that applyShapeOp switches on, so the entries must keep the order of
// its cases.
const char* const kShapeOpNames[kShapeOpCount] = {"Reset",   "Invert",   "Reverse",
                                                  "Fade in", "Fade out", "Double"};

namespace {

// Bound for x read from storage: an x this large times a y of 32767 still fits int64 in the fades,
// and 16384 minus it still fits int32 in the reverse.
constexpr float kXLimit = 1073741824.0f; // 2^30

int32_t clampY(int64_t y) {
    return static_cast<int32_t>(std::clamp<int64_t>(y, -kEnvelopeYMax, kEnvelopeYMax));
}
int32_t clampX(int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, 0, kEnvelopeXMax)); }

// Whole numbers from stored floats; NaN reads as 0.
float wholeOf(float v, float scale, float limit) {
    const float r = std::rint(v * scale);
    // NaN fails both comparisons and r == r, so it becomes 0. Infinities and large values saturate
    // at ±limit. Example: v 0.25 with scale 16384 gives 4096.
    return r > -limit ? (r < limit ? r : limit) : (r == r ? -limit : 0.0f);
}

} // namespace

EnvelopeShape shapeFromValues(const float* stored) {
    EnvelopeShape shape;
    // A negative stored count saturates at -128 and is lifted to 0, so count always lands in
    // 0..128.
    shape.count = static_cast<int32_t>(std::max(0.0f, wholeOf(stored[0], 128.0f, 128.0f)));
    // All 128 slots are read, including those past count, so unused points keep their values
    // through a write-back.
    for (int i = 0; i < kEnvelopeMaxPoints; ++i) {
        EnvelopePoint& p = shape.points[static_cast<size_t>(i)];
        p.x = static_cast<int32_t>(wholeOf(stored[1 + 2 * i], 16384.0f, kXLimit));
        // A stored 1.0 gives 32768, one past the top, and is clamped to 32767.
        p.y = static_cast<int32_t>(wholeOf(stored[2 + 2 * i], 32768.0f, static_cast<float>(kEnvelopeYMax)));
    }
    return shape;
}

float shapeValue(const EnvelopeShape& shape, int index) {
    // Slot 0 holds count/128, so a shape of 2 points stores 0.015625.
    if (index <= 0) return static_cast<float>(shape.count) / 128.0f;
    // Slots 1 and 2 belong to point 0, and slots 3 and 4 to point 1. Odd slots hold x and even
    // slots hold y. Example: x 8192 stores 0.5.
    const EnvelopePoint& p = shape.points[static_cast<size_t>((index - 1) / 2)];
    return index % 2 == 1 ? static_cast<float>(p.x) / 16384.0f : static_cast<float>(p.y) / 32768.0f;
}

int insertPoint(EnvelopeShape& shape, int32_t x, int32_t y) {
    // When the shape is full nothing changes, and -1 tells the caller there is no index.
    if (shape.count >= kEnvelopeMaxPoints) return -1;
    const EnvelopePoint p{clampX(x), clampY(y)};
    // Scans for the first point with a larger x. With x {0, 8192, 16384}, inserting at 8192 gives
    // index 2, after the existing 8192.
    int at = 0;
    while (at < shape.count && shape.points[static_cast<size_t>(at)].x <= p.x) ++at;
    // Shifts from the end downwards so each slot is read before it is overwritten.
    for (int i = shape.count; i > at; --i)
        shape.points[static_cast<size_t>(i)] = shape.points[static_cast<size_t>(i - 1)];
    shape.points[static_cast<size_t>(at)] = p;
    ++shape.count;
    return at;
}

void deletePoint(EnvelopeShape& shape, int i) {
    // This call never takes a shape below two points. The left shift leaves the old last slot as a
    // copy beyond count.
    if (i < 0 || i >= shape.count || shape.count <= 2) return;
    for (int j = i; j + 1 < shape.count; ++j)
        shape.points[static_cast<size_t>(j)] = shape.points[static_cast<size_t>(j + 1)];
    --shape.count;
}

bool dragPoint(EnvelopeShape& shape, int i, int32_t x, int32_t y) {
    if (i < 0 || i >= shape.count) return false;
    EnvelopePoint& p = shape.points[static_cast<size_t>(i)];
    const bool last = i == shape.count - 1;
    int32_t nx;
    // An end point sitting exactly on its cycle edge is pinned there in x. An end point off the
    // edge moves freely between the edge and its neighbour.
    if (i == 0 && p.x == 0) {
        nx = 0;
    } else if (last && p.x == kEnvelopeXMax) {
        nx = kEnvelopeXMax;
    } else {
        // lo and hi are the neighbours' x, so a drag can reach them but not cross them, which
        // keeps the order by x.
        const int32_t lo = i > 0 ? shape.points[static_cast<size_t>(i - 1)].x : 0;
        const int32_t hi = last ? kEnvelopeXMax : shape.points[static_cast<size_t>(i + 1)].x;
        // Neighbours out of order (hand-made data) pin the point to the left one.
        nx = std::max(lo, std::min(hi, clampX(x)));
    }
    const EnvelopePoint moved{nx, clampY(y)};
    // Returns false when clamping leaves the point where it was, for example when a pinned end
    // point is dragged only sideways.
    if (moved == p) return false;
    p = moved;
    return true;
}

void applyShapeOp(EnvelopeShape& shape, int op) {
    // The count is clamped so that a count out of range never indexes past the array.
    const auto n = static_cast<size_t>(std::clamp(shape.count, 0, kEnvelopeMaxPoints));
    auto* pts = shape.points.data();
    switch (op) {
    case 0:
        shape.count = 2;
        pts[0] = {0, 0};
        pts[1] = {kEnvelopeXMax, 0};
        break;
    case 1:
        for (size_t i = 0; i < n; ++i) pts[i].y = -pts[i].y;
        break;
    case 2:
        // Reversing the array and mirroring x keeps the points in ascending x: x {0, 4000, 16384}
        // becomes {0, 12384, 16384}.
        std::reverse(pts, pts + n);
        for (size_t i = 0; i < n; ++i) pts[i].x = kEnvelopeXMax - pts[i].x;
        break;
    case 3:
        // Scales y by x/16384 in int64 and truncates toward zero. Example: x 8192 with y 32767
        // gives 16383, and any point at x 0 goes to 0.
        for (size_t i = 0; i < n; ++i) pts[i].y = clampY(int64_t{pts[i].x} * pts[i].y / kEnvelopeXMax);
        break;
    case 4:
        for (size_t i = 0; i < n; ++i)
            pts[i].y = clampY((int64_t{kEnvelopeXMax} - pts[i].x) * pts[i].y / kEnvelopeXMax);
        break;
    case 5:
        // A shape of more than 64 points would not fit twice, so the op does nothing.
        if (n > kEnvelopeMaxPoints / 2) break;
        for (size_t i = 0; i < n; ++i) {
            // Each copy is taken before pts[i].x is halved, and slots n and above are never read
            // as sources, so every copy sees the original x. Two points at 0 and 16384 become 0,
            // 8192, 8192 and 16384.
            pts[n + i] = {pts[i].x / 2 + kEnvelopeXMax / 2, pts[i].y};
            pts[i].x /= 2;
        }
        shape.count = static_cast<int32_t>(2 * n);
        break;
    default:
        break;
    }
}

// x 0..16384 spans x0..x0+width. y 32767 maps to top, -32767 to bottom and 0 to the middle. The
// layout scale and origin then turn layout units into screen pixels.
ImVec2 EnvelopeGraph::pixelOf(EnvelopePoint p) const {
    const float x = static_cast<float>(p.x) * width / 16384.0f + x0;
    const float y = (0.5f - static_cast<float>(p.y) / 65534.0f) * (bottom - top) + top;
    return ImVec2(x * scale + originX, y * scale + originY);
}

EnvelopePoint EnvelopeGraph::pointAt(ImVec2 pixel) const {
    // Undoes pixelOf's transform in double: fx is the fraction across the width and fy the
    // fraction down from top.
    const double fx = (static_cast<double>(pixel.x) - x0 * scale - originX) / (width * scale);
    const double fy = (static_cast<double>(pixel.y) - top * scale - originY) / ((bottom - top) * scale);
    const auto whole = [](double v) {
        // The clamp to ±2^30 keeps the int32 conversion defined for pixels far off the graph.
        // insertPoint and dragPoint clamp to the envelope range.
        return static_cast<int32_t>(std::clamp(std::round(v), -1073741824.0, 1073741824.0));
    };
    // Example: fx 0.25 gives x 4096, and fy 0.5 gives y 0.
    return {whole(fx * 16384.0), whole(32767.0 - fy * 65534.0)};
}

int nearestPoint(const EnvelopeShape& shape, const EnvelopeGraph& graph, ImVec2 pixel) {
    int best = -1;
    // 8 layout units in pixels. Only a point strictly closer than this can win, and the strict
    // comparison keeps the first of equal distances.
    float bestDistance = 8.0f * graph.scale;
    const int n = std::clamp(shape.count, 0, kEnvelopeMaxPoints);
    for (int i = 0; i < n; ++i) {
        const ImVec2 c = graph.pixelOf(shape.points[static_cast<size_t>(i)]);
        const float d = std::hypot(c.x - pixel.x, c.y - pixel.y);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

double envelopePhase(double beats, double cyclesFactor) {
    // Example: beats 8 with factor 1 gives y 4.5 and phase 0.5.
    const double y = beats * cyclesFactor * 0.0625 + 4.0;
    const double phase = y - std::trunc(y);
    // trunc keeps the sign, so a negative y leaves a negative fraction, which is returned as 0.
    return phase >= 0.0 ? phase : 0.0; // NaN too
}

} // namespace trvl
