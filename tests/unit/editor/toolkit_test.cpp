// The drawing toolkit on a real draw list: colours, text placement with letter spacing, gradients,
// shadows, the pill button and the lit box.
#include "editor/fonts_style.h"
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace trvl::test {
namespace {

// The byte of a packed colour at the given shift, such as IM_COL32_R_SHIFT.
int channel(ImU32 c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Runs draw calls inside one frame of a plain window at the given layout transform and returns
// the vertices they added.
struct Canvas {
    // Sets the editor's layout transform: pixel = layout x scale + origin.
    explicit Canvas(HeadlessEditor& e, float scale = 1.0f, float ox = 0, float oy = 0) : editor(e) {
        e.ui->layoutScale = scale;
        e.ui->originX = ox;
        e.ui->originY = oy;
    }
    template <typename Draw> std::vector<ImDrawVert> draw(Draw&& fn) {
        // Each call runs a whole frame, with a borderless, background-free window covering the
        // display. The vertices appended by fn are copied out before End and Render.
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int first = dl->VtxBuffer.Size;
        fn(*editor.ui);
        std::vector<ImDrawVert> added(dl->VtxBuffer.begin() + first, dl->VtxBuffer.end());
        ImGui::End();
        ImGui::Render();
        return added;
    }
    HeadlessEditor& editor;
};

struct Bounds {
    // Starts inverted, so the first vertex sets both edges.
    float x0 = 1e9f, x1 = -1e9f;
};
Bounds xBounds(const std::vector<ImDrawVert>& v) {
    Bounds b;
    for (const ImDrawVert& p : v) {
        b.x0 = std::min(b.x0, p.pos.x);
        b.x1 = std::max(b.x1, p.pos.x);
    }
    return b;
}

TEST(Toolkit, LerpColorTruncatesEachChannel) {
    struct Case {
        ImU32 a, b;
        float t;
        ImU32 expected;
    };
    // Each channel is a + (b - a) x t truncated. At 0.25: 12.5 gives 12, 175, 30.25 gives 30 and
    // 191.25 gives 191. At 0.999 the first channel gives 0.255, which is 0, and the second 254.7,
    // which is 254.
    const Case cases[] = {
        {rgba(0, 0, 0, 0), rgba(255, 255, 255, 255), 0.5f, rgba(127, 127, 127, 127)},
        {rgba(10, 200, 30, 255), rgba(20, 100, 31, 0), 0.0f, rgba(10, 200, 30, 255)},
        {rgba(10, 200, 30, 255), rgba(20, 100, 31, 0), 1.0f, rgba(20, 100, 31, 0)},
        {rgba(10, 200, 30, 255), rgba(20, 100, 31, 0), 0.25f, rgba(12, 175, 30, 191)},
        {rgba(255, 0, 9, 1), rgba(0, 255, 0, 2), 0.999f, rgba(0, 254, 0, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(lerpColor(c.a, c.b, c.t), c.expected) << c.t;
}

TEST(Toolkit, LetterSpacingWidensByTheGapsAndStaysCentred) {
    HeadlessEditor editor;
    EditorUi& ui = *editor.ui;
    for (const char* text : {"TARVELLO", "Жук", "A"}) {
        // The literal is six UTF-8 bytes but three characters. The widening must count characters,
        // adding 1.5 per gap between them.
        const int characters = text == std::string("Жук") ? 3 : static_cast<int>(std::strlen(text));
        const float plain = ui.textWidth(ui.display10, text);
        EXPECT_FLOAT_EQ(ui.textWidth(ui.display10, text, 1.5f),
                        plain + 1.5f * static_cast<float>(characters - 1))
            << text;
    }
    for (float scale : {1.0f, 1.5f}) {
        editor.ui->buildFonts(scale);
        Canvas canvas(editor, scale, 10, 0);
        const float boxX = 100, boxW = 200;
        const Bounds b = xBounds(canvas.draw(
            [&](EditorUi& u) { u.drawText(u.display10, boxX, 50, colText, "TARVELLO", 0.5f, boxW, 1.5f); }));
        // The box's pixel edges are x x scale + 10. At 0.5 alignment the space left of the text
        // should equal the space right of it.
        const float left = b.x0 - (boxX * scale + 10), right = ((boxX + boxW) * scale + 10) - b.x1;
        EXPECT_NEAR(left, right, 2.0f * scale) << scale; // glyph side bearings differ a little
    }
}

TEST(Toolkit, TextWiderThanItsBoxStartsLeftOfIt) {
    HeadlessEditor editor;
    Canvas canvas(editor);
    const auto v = canvas.draw([](EditorUi& u) {
        u.drawText(u.regular13, 300, 50, colText, "A name much wider than its box", 0.5f, 40);
    });
    // A centred text wider than its box is not clamped, so it starts left of the box.
    EXPECT_LT(xBounds(v).x0, 300.0f);
}

TEST(Toolkit, TextIsPlacedOnItsCapitalsCentreAtSnappedPixels) {
    HeadlessEditor editor;
    Canvas canvas(editor, 1.5f, 0.25f, 0.25f);
    editor.ui->buildFonts(1.5f);
    const auto v = canvas.draw([](EditorUi& u) { u.drawText(u.semibold14, 100.2f, 40, colText, "H"); });
    ASSERT_FALSE(v.empty());
    float top = 1e9f, bottom = -1e9f;
    for (const ImDrawVert& p : v) {
        top = std::min(top, p.pos.y);
        bottom = std::max(bottom, p.pos.y);
    }
    // The glyph quad spans the cap height plus the rasterizer's padding; its middle is the line.
    EXPECT_NEAR((top + bottom) / 2, 40 * 1.5f + 0.25f, 1.5f);
}

TEST(Toolkit, GradientRectangles) {
    HeadlessEditor editor;
    Canvas canvas(editor, 2.0f);
    const ImU32 top = rgba(230, 232, 237), bottom = rgba(201, 205, 213, 100);
    // Equal colours draw exactly the plain rounded rectangle.
    const auto gradient =
        canvas.draw([](EditorUi& u) { u.vGradientRect(10, 10, 60, 40, 6, colEdge, colEdge); });
    const auto plain = canvas.draw([](EditorUi& u) {
        // At scale 2 a radius of 6 becomes 12 px, so the gradient version scales its radius the
        // same way.
        ImGui::GetWindowDrawList()->AddRectFilled(u.toPixels(10, 10), u.toPixels(60, 40), colEdge, 12);
    });
    ASSERT_EQ(gradient.size(), plain.size());
    EXPECT_EQ(std::memcmp(gradient.data(), plain.data(), plain.size() * sizeof(ImDrawVert)), 0);
    // Square corners: the corners take the end colours.
    for (const ImDrawVert& p :
         canvas.draw([&](EditorUi& u) { u.vGradientRect(10, 10, 60, 40, 0, top, bottom); }))
        EXPECT_EQ(p.col, p.pos.y == 20.0f ? top : bottom);
    // Zero height: one pixel stands in for the height, so nothing divides by zero.
    for (const ImDrawVert& p :
         canvas.draw([&](EditorUi& u) { u.vGradientRect(10, 10, 60, 10, 3, top, bottom); })) {
        EXPECT_GE(channel(p.col, IM_COL32_R_SHIFT), 201);
        EXPECT_LE(channel(p.col, IM_COL32_R_SHIFT), 230);
    }
    // A free colour function sees u and v over the rectangle; the fringe keeps its transparency.
    const auto free = canvas.draw([](EditorUi& u) {
        u.gradientRect(0, 0, 100, 50, 4, [](float x, float y) {
            return rgba(static_cast<int>(x * 255), static_cast<int>(y * 255), 0, 128);
        });
    });
    for (const ImDrawVert& p : free) {
        EXPECT_LE(channel(p.col, IM_COL32_A_SHIFT), 128);
        // The 100-unit width is 200 px at scale 2, so the free function's x is the pixel x / 200.
        EXPECT_NEAR(channel(p.col, IM_COL32_R_SHIFT), std::clamp(p.pos.x / 200.0f, 0.0f, 1.0f) * 255, 1.0);
    }
}

TEST(Toolkit, SoftShadowIsSixBlackLayers) {
    HeadlessEditor editor;
    Canvas canvas(editor);
    const auto plain = canvas.draw([](EditorUi& u) {
        ImGui::GetWindowDrawList()->AddRectFilled(u.toPixels(0, 0), u.toPixels(10, 10), IM_COL32_BLACK, 4);
    });
    const auto v = canvas.draw([](EditorUi& u) { u.softShadow(100, 100, 200, 150, 6, 3, 1, 90); });
    // Six layers, each a rounded rectangle, give more vertices than half of six plain ones.
    EXPECT_GT(v.size(), 6 * plain.size() / 2);
    int opaque = 0;
    for (const ImDrawVert& p : v) {
        EXPECT_EQ(p.col & ~IM_COL32_A_MASK, 0u);
        EXPECT_LE(channel(p.col, IM_COL32_A_SHIFT), 15); // trunc(90 / 6)
        opaque += channel(p.col, IM_COL32_A_SHIFT) == 15;
        // The spread of 3 extends the shadow up from 100, the offset of 1 moves it down, and 1 px
        // is allowed for anti-aliasing.
        EXPECT_GE(p.pos.y, 100 - 3 + 1 - 1.0f); // offset down by 1
    }
    EXPECT_GT(opaque, 0);
}

TEST(Toolkit, CableIsAGlowAndALineBetweenItsEnds) {
    HeadlessEditor editor;
    // At scale 2 the ends are still expected in the caller's 100..300 and 50..150 range.
    const auto v = Canvas(editor, 2.0f).draw([](EditorUi& u) { u.cable(100, 50, 300, 150); });
    int glow = 0, core = 0;
    for (const ImDrawVert& p : v) {
        EXPECT_EQ(p.col & ~IM_COL32_A_MASK, rgba(169, 194, 240, 0));
        glow += p.col == rgba(169, 194, 240, 50);
        core += p.col == rgba(169, 194, 240, 255);
        // The caller's coordinates are used as given, inside the ends' box plus the line width.
        EXPECT_TRUE(p.pos.x > 95 && p.pos.x < 305 && p.pos.y > 45 && p.pos.y < 155)
            << p.pos.x << "," << p.pos.y;
    }
    EXPECT_GT(glow, 0);
    EXPECT_GT(core, 0);
}

TEST(Toolkit, PillButtonClicksOnReleaseAndShowsItsState) {
    HeadlessEditor editor;
    editor.frame();
    int clicks = 0;
    std::vector<ImDrawVert> drawn;
    // Each call draws one frame with the button, adding 1 to clicks when pillButton reports a
    // click.
    const auto frameWithButton = [&](bool selected) {
        drawn = Canvas(editor).draw([&](EditorUi& u) {
            clicks += u.pillButton("##t", 100, 100, 60, 30, "Load", selected, rgba(0, 200, 0));
        });
    };
    ImGuiIO& io = ImGui::GetIO();
    frameWithButton(false); // the window has been on screen before the pointer arrives
    io.AddMousePosEvent(130, 115);
    frameWithButton(false);
    io.AddMouseButtonEvent(0, true);
    frameWithButton(false);
    // Pressing alone does not count; the click registers on the release.
    EXPECT_EQ(clicks, 0);
    io.AddMouseButtonEvent(0, false);
    frameWithButton(false);
    EXPECT_EQ(clicks, 1);
    const auto has = [&](ImU32 colour) {
        return std::any_of(drawn.begin(), drawn.end(), [&](const ImDrawVert& v) { return v.col == colour; });
    };
    // After the release the pointer still rests on the button, so the hovered fill is present.
    EXPECT_TRUE(has(rgba(26, 31, 51))); // hovered fill
    frameWithButton(true);
    EXPECT_TRUE(has(rgba(0, 200, 0, 40)));  // the accent, faint
    EXPECT_TRUE(has(rgba(0, 200, 0, 255))); // and as the outline
    io.AddMousePosEvent(500, 500);
    frameWithButton(false);
    EXPECT_TRUE(has(colPanel));
    EXPECT_TRUE(has(colEdge));
    EXPECT_EQ(clicks, 1);
}

TEST(Toolkit, BoxBodyRepeatsItsTextureAndSeedsDifferIt) {
    HeadlessEditor editor;
    Canvas canvas(editor, 1.25f, 3, 7);
    for (bool brushed : {false, true}) {
        const auto box = [&](uint32_t seed) {
            return canvas.draw([&](EditorUi& u) {
                u.BoxBody(20, 407, 148, 379, rgba(44, 100, 200), rgba(29, 69, 146), rgba(29, 69, 146), seed,
                          brushed);
            });
        };
        // The same seed must give byte-identical vertices. A doubled seed must change them while
        // keeping the vertex count, for both the plain and the brushed texture.
        const auto a = box(977), b = box(977), c = box(2 * 977);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(ImDrawVert)), 0) << brushed;
        ASSERT_EQ(a.size(), c.size());
        EXPECT_NE(std::memcmp(a.data(), c.data(), a.size() * sizeof(ImDrawVert)), 0) << brushed;
        // The bevel's outer ring fades to nothing; nothing is drawn with a NaN position.
        int transparent = 0;
        for (const ImDrawVert& v : a) {
            // A NaN is the only value not equal to itself.
            ASSERT_TRUE(v.pos.x == v.pos.x && v.pos.y == v.pos.y);
            transparent += (v.col & IM_COL32_A_MASK) == 0;
        }
        EXPECT_GE(transparent, 60);
    }
}

} // namespace
} // namespace trvl::test
