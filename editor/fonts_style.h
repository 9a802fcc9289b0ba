// The editor's look: the palette every panel shares, the font metrics that turn an em size into
// Dear ImGui's pixel size, and the Dear ImGui style. The font set itself belongs to EditorUi
// (buildFonts, loadFont in fonts_style.cpp).
#pragma once

#include <imgui.h>

#include <cstddef>

namespace trvl {

// Packs (red, green, blue, alpha), 0..255 each, into Dear ImGui's colour word.
constexpr ImU32 rgba(int r, int g, int b, int a = 255) {
    return (static_cast<ImU32>(r) << IM_COL32_R_SHIFT) | (static_cast<ImU32>(g) << IM_COL32_G_SHIFT) |
           (static_cast<ImU32>(b) << IM_COL32_B_SHIFT) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT);
}

inline constexpr ImU32 colText = rgba(233, 236, 245);
inline constexpr ImU32 colTextDim = rgba(138, 145, 168);
inline constexpr ImU32 colTextFaint = rgba(110, 118, 148);
inline constexpr ImU32 colScreen = rgba(14, 17, 32);
inline constexpr ImU32 colPanelHi = rgba(30, 35, 56);
inline constexpr ImU32 colPanel = rgba(18, 22, 38);
inline constexpr ImU32 colEdge = rgba(38, 44, 69);

// Indexed by modulation source: Sequencer 1-4, Graphic 1-2, LFO 1-2, Audio In.
inline constexpr ImU32 modulatorColor[9] = {
    rgba(59, 227, 255),  rgba(166, 140, 255), rgba(255, 95, 168),  rgba(255, 181, 71),  rgba(124, 242, 154),
    rgba(198, 242, 107), rgba(255, 138, 101), rgba(111, 183, 255), rgba(242, 232, 107),
};

struct FontMetrics {
    float sizeFactor = 1.0f; // (ascender - descender) / unitsPerEm: em size to Dear ImGui's pixel size
    float capCentre = 0.5f;  // from the line's top to the middle of the capitals, as a fraction of the line
};

// Reads the TrueType table directory; every read past the end yields 0, and tables that do not
// add up give the neutral (1, 0.5).
FontMetrics fontMetrics(const unsigned char* data, size_t length);

// Dear ImGui's default style with the dark theme and the editor's own spacing and colours.
// Not multiplied by the scale: the editor scales what it draws itself.
void applyEditorStyle(ImGuiStyle& style);

// The code points every font is loaded with (zero-terminated pairs, as Dear ImGui takes them).
extern const ImWchar kEditorGlyphRanges[];

} // namespace trvl
