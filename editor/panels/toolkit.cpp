// The drawing operations every panel shares, on the "##trvl" window's draw list. Positions and
// lengths are layout units; toPixels and layoutScale turn them into pixels.
#include "editor/editor_ui.h"
#include "editor/fonts_style.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

namespace trvl {

namespace {

// Returns the 8-bit channel at bit offset shift as an int from 0 to 255.
int channel(ImU32 c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The 32-bit generator behind every texture: the same seed draws the same texture each frame.
uint32_t nextTexture(uint32_t& g) {
    // One linear congruential step that wraps modulo 2^32. Because g advances in place, each call
    // returns the next value.
    g = g * 1664525u + 1013904223u;
    return g;
}

// Byte length of the UTF-8 character starting at s (1 for a stray continuation byte).
int utf8Length(const char* s) {
    const auto c = static_cast<unsigned char>(*s);
    // Lead bytes from 0xC0, 0xE0 and 0xF0 start 2-, 3- and 4-byte sequences. The loop stops at a
    // '\0' inside a sequence, so a cut-off character never reads past the end of the string.
    int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    for (int i = 1; i < n; ++i)
        if (s[i] == '\0') return i;
    return n;
}

int utf8Count(const char* s) {
    int count = 0;
    // Counts characters, not bytes, so that letter spacing is added once per gap between
    // characters.
    for (; *s; s += utf8Length(s)) ++count;
    return count;
}

// The box's bevel: per ring (-1..9) and vertex (15 per corner, 60 in all) the unit direction
// and how the light from the top-left moves the face colour toward white or black.
struct BevelLighting {
    struct Vertex {
        bool towardWhite = false;
        float diffuse = 0;  // amount toward white or black
        float specular = 0; // amount toward white after that; 0 for none
    };
    // Each corner spans a quarter turn in 15 steps of π/28. The start angles π, 1.5π, 0 and 0.5π
    // give the top-left, top-right, bottom-right and bottom-left corners in y-down screen space,
    // which is the order of BoxBody's centres.
    ImVec2 unit[60];
    float radius[10];      // rings -1..8; ring 9 depends on the scale
    Vertex vertex[10][60]; // rings 0..9; ring 0 is not lit

    BevelLighting() {
        constexpr float pi = std::numbers::pi_v<float>;
        const float starts[4] = {pi, 1.5f * pi, 0.0f, 0.5f * pi};
        for (int corner = 0; corner < 4; ++corner)
            for (int i = 0; i < 15; ++i) {
                const float phi = starts[corner] + static_cast<float>(i) * pi / 28;
                unit[corner * 15 + i] = ImVec2(std::cos(phi), std::sin(phi));
            }
        // Ring -1 sits at radius 2.5, and rings 0..8 follow a sine curve from 4 to 10.
        radius[0] = 2.5f;
        for (int ring = 0; ring < 9; ++ring)
            radius[ring + 1] = 4.0f + 6.0f * std::sin(static_cast<float>(ring) * pi / 16);
        constexpr float lx = -0.2791069f, ly = -0.6379586f, lz = 0.7177033f;
        constexpr float hx = -0.2791069f * 0.539525f, hy = -0.6379586f * 0.539525f,
                        hz = 1.7177033f * 0.539525f;
        // This is the specular value of the flat normal (0, 0, 1). Subtracting it below means the
        // flat face gets no highlight, and only tilted rings do.
        const float flatSpecular = std::pow(hz, 24.0f);
        for (int ring = 1; ring <= 9; ++ring) {
            // The tilt grows by π/16 per ring and stops at a quarter turn, so rings 8 and 9 share
            // the sideways normal.
            const float theta = static_cast<float>(std::min(ring, 8)) * pi / 16;
            for (int j = 0; j < 60; ++j) {
                const float nx = unit[j].x * std::sin(theta), ny = unit[j].y * std::sin(theta),
                            nz = std::cos(theta);
                const float d = std::max(nx * lx + ny * ly + nz * lz, 0.0f) * 0.7960739f;
                Vertex& v = vertex[ring][j];
                // Above the threshold a vertex moves toward white, and below it toward black. Both
                // amounts are capped at 1.
                v.towardWhite = d > 0.5713449f;
                v.diffuse = v.towardWhite ? std::min(1.6f * d - 0.9141518f, 1.0f)
                                          : std::min((0.5713449f - d) * 0.9f, 1.0f);
                const float q = std::max(nx * hx + ny * hy + nz * hz, 0.0f);
                const float specular = std::pow(q, 24.0f) - flatSpecular;
                v.specular = specular > 0 ? std::min(0.8f * specular, 1.0f) : 0.0f;
            }
        }
    }
};

const BevelLighting& bevelLighting() {
    // Built on first use and then reused by every box.
    static const BevelLighting table;
    return table;
}

} // namespace

ImU32 lerpColor(ImU32 a, ImU32 b, float t) {
    // Each channel, alpha included, moves a fraction t of the way and is truncated: from 100 to
    // 200 at t = 0.25 gives 125. A t outside 0..1 extrapolates, and the result is clamped to
    // 0..255.
    const auto mix = [&](int shift) {
        const int ca = channel(a, shift);
        const int value =
            static_cast<int>(static_cast<float>(ca) + static_cast<float>(channel(b, shift) - ca) * t);
        return static_cast<ImU32>(std::clamp(value, 0, 255)) << shift;
    };
    return mix(IM_COL32_R_SHIFT) | mix(IM_COL32_G_SHIFT) | mix(IM_COL32_B_SHIFT) | mix(IM_COL32_A_SHIFT);
}

float EditorUi::textWidth(const ImFont* font, const char* text, float spacing, float sizeFactor) const {
    if (!font || !text) return 0.0f;
    const float size = font->FontSize / fontScale * sizeFactor;
    float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
    const int characters = utf8Count(text);
    // Spacing goes between characters, not after the last one, so "ABC" at spacing 1.5 adds 3. The
    // spacing is not scaled by sizeFactor.
    if (characters >= 2) width += spacing * static_cast<float>(characters - 1);
    return width;
}

void EditorUi::drawText(const ImFont* font, float x, float y, ImU32 colour, const char* text, float align,
                        float boxWidth, float spacing, float sizeFactor) {
    if (!font || !text) return;
    const float size = font->FontSize / fontScale * sizeFactor; // layout units
    // An align of 0, 0.5 or 1 puts the text at the left, centre or right of boxWidth. The y value
    // is the line the capitals are centred on.
    if (boxWidth > 0) x += (boxWidth - textWidth(font, text, spacing, sizeFactor)) * align;
    y -= capCentre(font) * size;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float pixelSize = size * layoutScale;
    const auto snap = [](float v) { return std::floor(v + 0.5f); };
    const float py = snap(y * layoutScale + originY);
    if (spacing == 0.0f) {
        dl->AddText(font, pixelSize, ImVec2(snap(x * layoutScale + originX), py), colour, text);
        return;
    }
    // With spacing, each character is drawn on its own and advanced by its own width plus the
    // spacing, which matches how textWidth adds it up.
    for (const char* c = text; *c;) {
        const char* next = c + utf8Length(c);
        dl->AddText(font, pixelSize, ImVec2(snap(x * layoutScale + originX), py), colour, c, next);
        x += font->CalcTextSizeA(size, FLT_MAX, 0.0f, c, next).x + spacing;
        c = next;
    }
}

namespace {

// Recolours the vertices [first, end) of the draw list by their position in the rectangle,
// multiplying the new alpha into the old one so anti-aliased fringes stay transparent.
template <typename ColourOf>
void recolour(ImDrawList* dl, int first, ImVec2 p0, ImVec2 p1, ColourOf colourOf) {
    // The size is at least one pixel so that a degenerate rectangle never divides by zero. u and v
    // are clamped because anti-aliased fringe vertices lie just outside the rectangle.
    const float w = std::max(p1.x - p0.x, 1.0f), h = std::max(p1.y - p0.y, 1.0f);
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImDrawVert& v = dl->VtxBuffer[i];
        const ImU32 c = colourOf(std::clamp((v.pos.x - p0.x) / w, 0.0f, 1.0f),
                                 std::clamp((v.pos.y - p0.y) / h, 0.0f, 1.0f));
        // An interior vertex with alpha 255 takes the new alpha, for example 128. A fringe vertex
        // at alpha 0 stays at 0.
        const int alpha = channel(v.col, IM_COL32_A_SHIFT) * channel(c, IM_COL32_A_SHIFT) / 255;
        v.col = (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
    }
}

} // namespace

void EditorUi::vGradientRect(float x0, float y0, float x1, float y1, float rounding, ImU32 top,
                             ImU32 bottom) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p0 = toPixels(x0, y0), p1 = toPixels(x1, y1);
    const int first = dl->VtxBuffer.Size;
    // The rectangle is drawn white, and first is taken beforehand, so recolour touches only these
    // new vertices and replaces their colour completely.
    dl->AddRectFilled(p0, p1, IM_COL32_WHITE, rounding * layoutScale);
    recolour(dl, first, p0, p1, [&](float, float v) { return lerpColor(top, bottom, v); });
}

void EditorUi::gradientRect(float x0, float y0, float x1, float y1, float rounding,
                            const std::function<ImU32(float u, float v)>& colourOf) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p0 = toPixels(x0, y0), p1 = toPixels(x1, y1);
    const int first = dl->VtxBuffer.Size;
    dl->AddRectFilled(p0, p1, IM_COL32_WHITE, rounding * layoutScale);
    recolour(dl, first, p0, p1, colourOf);
}

void EditorUi::softShadow(float x0, float y0, float x1, float y1, float rounding, float spread, float offsetY,
                          int alpha) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Six nested rectangles are drawn largest first, each with alpha / 6, so an alpha of 90 gives
    // layers of 15 that build up toward the centre. The rounding grows with the offset, which
    // keeps the corners concentric.
    const ImU32 colour = rgba(0, 0, 0, alpha / 6);
    for (int k = 6; k >= 1; --k) {
        const float d = static_cast<float>(k) * spread / 6.0f;
        dl->AddRectFilled(toPixels(x0 - d, y0 - d + offsetY), toPixels(x1 + d, y1 + d + offsetY), colour,
                          (d + rounding) * layoutScale);
    }
}

void EditorUi::cable(float x1, float y1, float x2, float y2) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float xm = (x1 + x2) / 2;
    // These points go to the draw list without toPixels. The control points at the horizontal
    // midpoint make the curve leave and arrive level. A wide faint stroke goes under a thin opaque
    // one.
    const ImVec2 a(x1, y1), b(xm, y1), c(xm, y2), d(x2, y2);
    dl->AddBezierCubic(a, b, c, d, rgba(169, 194, 240, 50), 4 * layoutScale);
    dl->AddBezierCubic(a, b, c, d, rgba(169, 194, 240, 255), 1.4f * layoutScale);
}

bool EditorUi::pillButton(const char* id, float x, float y, float w, float h, const char* label,
                          bool selected, ImU32 accent) {
    // An accent of 0 selects the default accent.
    if (accent == 0) accent = rgba(255, 95, 168);
    ImGui::SetCursorScreenPos(toPixels(x, y));
    const bool clicked =
        ImGui::InvisibleButton(id, ImVec2(std::max(w * layoutScale, 1.0f), std::max(h * layoutScale, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p0 = toPixels(x, y), p1 = toPixels(x + w, y + h);
    const ImU32 fill = selected  ? (accent & ~IM_COL32_A_MASK) | (40u << IM_COL32_A_SHIFT)
                       : hovered ? rgba(26, 31, 51)
                                 : colPanel;
    dl->AddRectFilled(p0, p1, fill, 6 * layoutScale);
    dl->AddRect(p0, p1, selected ? accent : colEdge, 6 * layoutScale, 0, layoutScale);
    // The two single angle quotation marks count as arrows and get the 16-point font. Buttons
    // under 26 high use the 10-point font regardless.
    const bool arrow = std::strcmp(label, "\u2039") == 0 || std::strcmp(label, "\u203a") == 0;
    const ImFont* font = h < 26 ? regular10 : arrow ? regular16 : regular13;
    drawText(font, x, y + h / 2, colText, label, 0.5f, w);
    return clicked;
}

void EditorUi::BoxBody(float x, float y, float w, float h, ImU32 main, ImU32 shade, ImU32 rim, uint32_t seed,
                       bool brushed) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = layoutScale;
    const float right = x + w, bottom = y + h;
    constexpr ImU32 white = IM_COL32_WHITE;
    constexpr ImU32 black = IM_COL32_BLACK;

    // 1. Drop shadow.
    for (int k = 8; k >= 1; --k) {
        // Eight faint rectangles, widest first, are offset right and down. Two softShadow passes
        // follow, and the second one runs along the bottom edge.
        const float m = 1.7f * static_cast<float>(k);
        dl->AddRectFilled(toPixels(x - m + 4, y - m + 10), toPixels(right + m + 4, bottom + m + 6),
                          rgba(0, 0, 0, 13), (m + 10) * s);
    }
    softShadow(x, y, right, bottom, 10, 3, 1, 90);
    softShadow(x + 3, bottom - 14, right - 3, bottom + 1, 6, 2, 1, 150);

    // 2. Rim: darker and more opaque than the rim colour.
    const int rimAlpha = channel(rim, IM_COL32_A_SHIFT);
    // The rim's RGB is 0.45 of the rim colour's, and its alpha moves 55% of the way to opaque, so
    // alpha 0 becomes 140 and 255 stays 255.
    const auto darker = [&](int shift) {
        return static_cast<int>(static_cast<float>(channel(rim, shift)) * 0.45f);
    };
    const ImU32 rimColour =
        rgba(darker(IM_COL32_R_SHIFT), darker(IM_COL32_G_SHIFT), darker(IM_COL32_B_SHIFT),
             static_cast<int>(static_cast<float>(rimAlpha) + static_cast<float>(255 - rimAlpha) * 0.55f));
    dl->AddRectFilled(toPixels(x, y + 9), toPixels(right, bottom), rimColour, 10 * s);

    // 3. The face: shaded toward the bottom, a bright band along the top, a highlight top-left.
    const float faceX0 = x + 6, faceY0 = y + 6, faceX1 = right - 6, faceY1 = bottom - 15;
    // The face runs from main at the top to 80% of the way to shade at the bottom. The sheen adds
    // a fade from the top-left corner, at 0.14 there, and a top band that is gone by v = 0.14.
    const ImU32 shaded = lerpColor(main, shade, 0.8f);
    const auto face = [&](float u, float v) {
        u = std::clamp(u, 0.0f, 1.0f);
        v = std::clamp(v, 0.0f, 1.0f);
        const ImU32 base = lerpColor(main, shaded, v);
        const float sheen =
            std::max(0.14f - 0.12f * u - 0.14f * v, 0.0f) + std::max(0.16f - 1.1428571f * v, 0.0f);
        return lerpColor(base, white, sheen);
    };
    const auto faceAt = [&](float px, float py) {
        return face((px - faceX0) / (faceX1 - faceX0), (py - faceY0) / (faceY1 - faceY0));
    };

    // 4. Bevel: rings around the four corners, lit from the top-left, written straight into the
    // draw list as one mesh. Ring 9 fades out to give a soft edge. The lighting depends only on
    // the ring and the angle, and each corner vertex takes its face colour from the same point
    // on every ring, so both are worked out once.
    constexpr int kRings = 11, kPerCorner = 15, kPerRing = 4 * kPerCorner;
    const BevelLighting& light = bevelLighting();
    // The corner centres lie 4 units inside each edge of the face.
    const ImVec2 centres[4] = {
        {x + 10, y + 10}, {right - 10, y + 10}, {right - 10, bottom - 19}, {x + 10, bottom - 19}};
    ImU32 faceColours[kPerRing];
    for (int j = 0; j < kPerRing; ++j) {
        const ImVec2 c = centres[j / kPerCorner];
        // Each direction is sampled 4 units out from its corner's centre. That point is the same
        // on every ring, so it is worked out once per vertex index.
        faceColours[j] = faceAt(c.x + 4 * light.unit[j].x, c.y + 4 * light.unit[j].y);
    }
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Reserves exactly what is written below: 10 bands × 60 quads × 6 indices, and 11 rings × 60
    // vertices. base is the index of the first new vertex.
    dl->PrimReserve(10 * kPerRing * 6, kRings * kPerRing);
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (int ring = -1; ring <= 9; ++ring) {
        // Ring 9 lies 0.8 pixel beyond radius 10. With its alpha cleared below, it fades ring 8's
        // edge to transparent over that pixel.
        const float radius = ring < 9 ? light.radius[ring + 1] : 10.0f + 0.8f / s;
        for (int j = 0; j < kPerRing; ++j) {
            ImU32 c = faceColours[j];
            // Rings -1 and 0 keep the plain face colour. Lit rings move toward white or black by
            // diffuse, then toward white by specular.
            if (ring >= 1) {
                const BevelLighting::Vertex& lit = light.vertex[ring][j];
                c = lerpColor(c, lit.towardWhite ? white : black, lit.diffuse);
                if (lit.specular > 0) c = lerpColor(c, white, lit.specular);
            }
            if (ring == 9) c &= ~IM_COL32_A_MASK;
            const ImVec2 corner = centres[j / kPerCorner];
            dl->PrimWriteVtx(
                toPixels(corner.x + radius * light.unit[j].x, corner.y + radius * light.unit[j].y), uv, c);
        }
    }
    // Each band between two rings becomes quads made of two triangles, and j + 1 wraps from 59 to
    // 0. The quads that join one corner's last vertex to the next corner's first fill the straight
    // sides.
    for (int ring = 0; ring < kRings - 1; ++ring) {
        for (int j = 0; j < kPerRing; ++j) {
            const auto a = static_cast<ImDrawIdx>(base + ring * kPerRing + j);
            const auto b = static_cast<ImDrawIdx>(base + ring * kPerRing + (j + 1) % kPerRing);
            const auto c = static_cast<ImDrawIdx>(b + kPerRing), d = static_cast<ImDrawIdx>(a + kPerRing);
            dl->PrimWriteIdx(a);
            dl->PrimWriteIdx(b);
            dl->PrimWriteIdx(c);
            dl->PrimWriteIdx(a);
            dl->PrimWriteIdx(c);
            dl->PrimWriteIdx(d);
        }
    }

    // 5. Face.
    gradientRect(faceX0, faceY0, faceX1, faceY1, 4, face);

    // 6. Texture.
    uint32_t g = seed;
    // Brushed boxes get vertical lines every 1.5 units, light or dark by bit 8 of a draw. Other
    // boxes get 260 specks placed by two draws, each coloured by bit 20 of the second draw.
    if (brushed) {
        for (float lineX = x + 7; lineX < right - 7; lineX += 1.5f) {
            const ImU32 c = (nextTexture(g) & 0x100) ? rgba(255, 255, 255, 16) : rgba(0, 0, 0, 7);
            dl->AddLine(toPixels(lineX, y + 8), toPixels(lineX, bottom - 17), c, 1.0f);
        }
    } else {
        for (int speck = 0; speck < 260; ++speck) {
            const float u = static_cast<float>((nextTexture(g) >> 8) % 1024) / 1023.0f;
            const uint32_t second = nextTexture(g);
            const float v = static_cast<float>((second >> 8) % 1024) / 1023.0f;
            const float sx = x + 10 + u * (w - 20), sy = y + 10 + v * (h - 29);
            dl->AddRectFilled(toPixels(sx, sy), toPixels(sx + 0.8f, sy + 0.8f),
                              (second & (1u << 20)) ? rgba(255, 255, 255, 34) : rgba(0, 0, 0, 30));
        }
    }
}

} // namespace trvl
