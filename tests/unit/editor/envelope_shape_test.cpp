// The drawn envelope's rules: stored values, point insertion, deletion and dragging, the shape
// operations as a table, the hit test and the playhead's phase.
#include "core/engine/modulators.h"
#include "editor/panels/envelope_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace trvl {
namespace {

// Tests the envelope editor's point rules by building EnvelopeShape fixtures, running one editing
// or conversion function on them and comparing the resulting point lists, stored values or indices
// with expected tables. shapeOf writes points in order and advances count, so a fixture holds
// exactly its listed points; pointsOf and storedOf turn a shape back into comparable vectors. The
// tables cover the shape operations, insertion, deletion, dragging, the round trip through stored
// floats, the engine's reading of those floats, the hit test and the playhead phase.
EnvelopeShape shapeOf(std::initializer_list<EnvelopePoint> points) {
    EnvelopeShape s;
    for (const EnvelopePoint& p : points) s.points[static_cast<size_t>(s.count++)] = p;
    return s;
}

// Only the first count slots are compared, so stale points past count never affect a result.
std::vector<EnvelopePoint> pointsOf(const EnvelopeShape& s) {
    return {s.points.begin(), s.points.begin() + s.count};
}

// Reads every stored value through shapeValue, giving the float layout that shapeFromValues and
// envelopeValue consume.
std::vector<float> storedOf(const EnvelopeShape& s) {
    std::vector<float> v(kEnvelopeValues);
    for (int i = 0; i < kEnvelopeValues; ++i) v[static_cast<size_t>(i)] = shapeValue(s, i);
    return v;
}

TEST(EnvelopeShape, OperationsFollowTheirRules) {
    struct Case {
        int op;
        EnvelopeShape in;
        std::vector<EnvelopePoint> out;
    };
    const EnvelopeShape reset = shapeOf({{0, 0}, {16384, 0}});
    const EnvelopeShape three = shapeOf({{0, 100}, {4000, 200}, {16384, 300}});
    const EnvelopeShape tilted = shapeOf({{0, -32767}, {8192, 32767}, {12288, -1000}, {16384, 32767}});
    // Worked numbers: op 2 mirrors x (16384 − 4000 = 12384) and reverses the order; op 3 scales y
    // by x / 16384 (32767 · 8192 / 16384 = 16383.5, truncated to 16383); op 4 scales by (16384 −
    // x) / 16384 (−1000 · 0.25 = −250); op 5 halves x and repeats the copy shifted by 8192.
    const Case cases[] = {
        {0, three, {{0, 0}, {16384, 0}}},
        {1, three, {{0, -100}, {4000, -200}, {16384, -300}}},
        {1, tilted, {{0, 32767}, {8192, -32767}, {12288, 1000}, {16384, -32767}}},
        {2, three, {{0, 300}, {12384, 200}, {16384, 100}}},
        {3, tilted, {{0, 0}, {8192, 16383}, {12288, -750}, {16384, 32767}}},
        {4, tilted, {{0, -32767}, {8192, 16383}, {12288, -250}, {16384, 0}}},
        {3, shapeOf({{8191, -3}}), {{8191, -1}}}, // truncation toward zero
        {5, reset, {{0, 0}, {8192, 0}, {8192, 0}, {16384, 0}}},
        {5, three, {{0, 100}, {2000, 200}, {8192, 300}, {8192, 100}, {10192, 200}, {16384, 300}}},
        {5, shapeOf({{-3, 5}}), {{-1, 5}, {8191, 5}}},
        {6, three, {{0, 100}, {4000, 200}, {16384, 300}}}, // not an operation
    };
    for (const Case& c : cases) {
        EnvelopeShape s = c.in;
        applyShapeOp(s, c.op);
        EXPECT_EQ(pointsOf(s), c.out) << "op " << c.op;
    }

    // Double squeezes 64 points into 128; one more point and nothing happens.
    EnvelopeShape many;
    // Slot 64 is filled too but stays outside count until the second run sets count to 65.
    for (int i = 0; i < 65; ++i) many.points[static_cast<size_t>(i)] = {i * 256, i};
    many.count = 64;
    applyShapeOp(many, 5);
    EXPECT_EQ(many.count, 128);
    // The last copy's x is 63 · 256 / 2 + 8192, its y unchanged at 63.
    EXPECT_EQ(many.points[127], (EnvelopePoint{63 * 128 + 8192, 63}));
    // Doubling 65 points would need 130 slots, so the operation must refuse and leave every point
    // untouched.
    many.count = 65;
    const EnvelopeShape before = many;
    applyShapeOp(many, 5);
    EXPECT_EQ(pointsOf(many), pointsOf(before));
}

TEST(EnvelopeShape, InsertKeepsTheOrderAndTheLimits) {
    EnvelopeShape s = shapeOf({{0, 0}, {8000, 5}, {16384, 0}});
    EXPECT_EQ(insertPoint(s, 8000, 9), 2); // after the point with the same x
    EXPECT_EQ(pointsOf(s), (std::vector<EnvelopePoint>{{0, 0}, {8000, 5}, {8000, 9}, {16384, 0}}));
    // x −50 clamps to 0 and y 99999 to 32767; the returned index is where the point landed.
    EXPECT_EQ(insertPoint(s, -50, 99999), 1); // clamped, after the point at 0
    EXPECT_EQ(s.points[1], (EnvelopePoint{0, 32767}));
    EXPECT_EQ(insertPoint(s, 20000, -99999), 5);
    EXPECT_EQ(s.points[5], (EnvelopePoint{16384, -32767}));

    while (s.count < kEnvelopeMaxPoints) ASSERT_GE(insertPoint(s, 100, 1), 0);
    const EnvelopeShape full = s;
    // A full shape returns −1 and keeps its points.
    EXPECT_EQ(insertPoint(s, 100, 1), -1);
    EXPECT_EQ(pointsOf(s), pointsOf(full));
}

TEST(EnvelopeShape, DeleteKeepsTwoPoints) {
    EnvelopeShape s = shapeOf({{0, 1}, {5, 2}, {16384, 3}});
    // Out-of-range indices are ignored rather than shifting the array.
    for (int bad : {-1, 3, 100}) {
        deletePoint(s, bad);
        EXPECT_EQ(s.count, 3);
    }
    deletePoint(s, 1);
    EXPECT_EQ(pointsOf(s), (std::vector<EnvelopePoint>{{0, 1}, {16384, 3}}));
    // At two points deletion is refused, whichever index is asked for.
    deletePoint(s, 0);
    EXPECT_EQ(s.count, 2);
}

TEST(EnvelopeShape, DraggedPointsStayBetweenTheirNeighbours) {
    struct Case {
        EnvelopeShape in;
        int point;
        EnvelopePoint to, result;
        bool changed;
    };
    const EnvelopeShape s = shapeOf({{0, 0}, {4000, 0}, {9000, 0}, {16384, 0}});
    const Case cases[] = {
        {s, 2, {100, 500}, {4000, 500}, true}, // stops at the left neighbour: a vertical step
        {s, 1, {12000, -40000}, {9000, -32767}, true},
        {s, 1, {4500, 70000}, {4500, 32767}, true},
        {s, 0, {3000, 100}, {0, 100}, true},     // pinned at the cycle start
        {s, 3, {10, -100}, {16384, -100}, true}, // pinned at the cycle end
        {s, 1, {4000, 0}, {4000, 0}, false},     // nothing moved
        {s, 4, {1, 1}, {0, 0}, false},           // no such point
        {shapeOf({{300, 0}, {9000, 0}}),
         0,
         {-70, 9},
         {0, 9},
         true}, // a first point off the edge may reach it
        {shapeOf({{300, 0}, {9000, 0}}), 1, {20000, 9}, {16384, 9}, true},
    };
    for (const Case& c : cases) {
        EnvelopeShape moved = c.in;
        EXPECT_EQ(dragPoint(moved, c.point, c.to.x, c.to.y), c.changed) << c.point;
        // Skips the point check for an index past count, where dragPoint only had to report no
        // change.
        if (c.point < moved.count) {
            EXPECT_EQ(moved.points[static_cast<size_t>(c.point)], c.result) << c.point;
        }
    }
}

TEST(EnvelopeShape, StoredValuesRoundTripAndClamp) {
    EnvelopeShape s = shapeOf({{0, -32767}, {1, 32767}, {8192, 0}, {16383, -1}, {16384, 12345}});
    // Unused slots get distinct values so the round trip proves they are stored as well.
    for (int i = s.count; i < kEnvelopeMaxPoints; ++i) s.points[static_cast<size_t>(i)] = {i * 100, -i};
    const std::vector<float> stored = storedOf(s);
    // Value 0 holds count / 128: five points give 5 / 128.
    EXPECT_EQ(stored[0], 5.0f / 128.0f);
    const EnvelopeShape back = shapeFromValues(stored.data());
    EXPECT_EQ(back.count, s.count);
    EXPECT_EQ(back.points, s.points); // every slot, in use or not

    struct Case {
        int index;
        float stored;
        int count, x, y; // -1: not checked
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Index 0 is the count, index 1 the first x (scaled by 16384: 2.0 gives 32768) and index 2 the
    // first y (1.5 clamps to 32767). Counts round to the nearest even on ties, 5 / 256 · 128 = 2.5
    // giving 2, clamp to 0..128, and NaN reads as 0.
    const Case cases[] = {
        {0, 2.0f, 128, -1, -1},
        {0, -0.5f, 0, -1, -1},
        {0, 3.0f / 256, 2, -1, -1}, // 1.5 ties to even
        {0, 5.0f / 256, 2, -1, -1},
        {0, nan, 0, -1, -1},
        {2, 1.5f, -1, -1, 32767},
        {2, -1.0f, -1, -1, -32767},
        {2, nan, -1, -1, 0},
        {1, 2.0f, -1, 32768, -1}, // x is not clamped
        {1, -1e30f, -1, -1073741824, -1},
    };
    for (const Case& c : cases) {
        std::vector<float> v = stored;
        v[static_cast<size_t>(c.index)] = c.stored;
        const EnvelopeShape r = shapeFromValues(v.data());
        if (c.count >= 0) {
            EXPECT_EQ(r.count, c.count) << c.stored;
        }
        if (c.x != -1) {
            EXPECT_EQ(r.points[0].x, c.x) << c.stored;
        }
        if (c.y != -1) {
            EXPECT_EQ(r.points[0].y, c.y) << c.stored;
        }
    }
}

// The editor's points are the engine's: at each point's x it outputs that point's y.
TEST(EnvelopeShape, TheEngineFollowsTheStoredPoints) {
    EnvelopeShape s = shapeOf({{0, -20000}, {4096, 32767}, {8192, 0}, {12288, -32767}, {16384, 7}});
    const std::vector<float> stored = storedOf(s);
    // Checks the first four points; the one at 16384 would sit at phase 1.
    for (int i = 0; i < 4; ++i) {
        const EnvelopePoint& p = s.points[static_cast<size_t>(i)];
        // The expected engine output is y / 32768, so y 32767 gives just under 1.
        EXPECT_EQ(envelopeValue(stored.data(), p.x / 16384.0), static_cast<float>(p.y) / 32768.0f) << i;
    }
}

TEST(EnvelopeShape, NearestPointWithinEightUnits) {
    const EnvelopeShape s = shapeOf({{0, 0}, {8192, 0}, {8192, 0}, {16384, 32767}});
    for (float scale : {1.0f, 1.5f}) {
        const EnvelopeGraph g{180, 674, 234, 296, scale, 10, 20};
        const ImVec2 mid = g.pixelOf({8192, 0});
        // The hit radius is 8 units times scale: 7.9 hits, 8.05 misses.
        EXPECT_EQ(nearestPoint(s, g, mid), 1); // two points share the place: the lower index
        EXPECT_EQ(nearestPoint(s, g, ImVec2(mid.x + 7.9f * scale, mid.y)), 1);
        EXPECT_EQ(nearestPoint(s, g, ImVec2(mid.x + 8.05f * scale, mid.y)), -1);
        EXPECT_EQ(nearestPoint(s, g, g.pixelOf({16384, 32767})), 3);
        EXPECT_EQ(nearestPoint(s, g, g.pixelOf({4000, -30000})), -1);
        // A pixel maps back to the point drawn there.
        for (EnvelopePoint p :
             {EnvelopePoint{0, 0}, EnvelopePoint{16384, 32767}, EnvelopePoint{5000, -32767}}) {
            // Converting a point to a pixel and back may drift by rounding, hence the tolerances
            // of 1 in x and 2 in y.
            const EnvelopePoint q = g.pointAt(g.pixelOf(p));
            EXPECT_NEAR(q.x, p.x, 1);
            EXPECT_NEAR(q.y, p.y, 2);
        }
    }
    // A default shape has no points to hit.
    EXPECT_EQ(nearestPoint(EnvelopeShape{}, EnvelopeGraph{}, ImVec2(0, 0)), -1);
}

TEST(EnvelopeShape, PlayheadPhase) {
    struct Case {
        double beats, factor, phase;
    };
    // Phase is the fractional part of beats · factor / 16: 17 beats give 17 / 16, phase 0.0625;
    // 0.25 beats at factor 32 give 0.5. −63 beats is −3.9375 cycles, still wrapped; −65 is past
    // four cycles and yields 0, as does NaN.
    const Case cases[] = {
        {0.0, 1.0, 0.0},
        {8.0, 1.0, 0.5},
        {16.0, 1.0, 0.0},
        {17.0, 1.0, 0.0625},
        {-8.0, 1.0, 0.5},
        {-63.0, 1.0, 0.0625}, // down to four cycles before the start: still in [0, 1)
        {-65.0, 1.0, 0.0},    // earlier still the engine holds the first point
        {1.0, 32.0, 0.0},
        {0.25, 32.0, 0.5},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0},
    };
    // Every case must also land in [0, 1), whatever the input.
    for (const Case& c : cases) {
        const double phase = envelopePhase(c.beats, c.factor);
        EXPECT_DOUBLE_EQ(phase, c.phase) << c.beats;
        EXPECT_GE(phase, 0.0);
        EXPECT_LT(phase, 1.0);
    }
}

} // namespace
} // namespace trvl
