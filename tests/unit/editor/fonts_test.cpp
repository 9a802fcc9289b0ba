// Font metrics from TrueType tables, the embedded fonts, the font set at any scale and the
// candidate fall-backs.
#include "editor/embedded_fonts.h"
#include "editor/fonts_style.h"
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace trvl::test {
namespace {

// A table directory with head, hhea and optionally OS/2, and the fields fontMetrics reads.
std::vector<unsigned char> makeFont(int unitsPerEm, int ascender, int descender, int os2Version,
                                    int capHeight, int os2Length = 96) {
    // The buffer holds a 12-byte header, three 16-byte records, a 54-byte head, a 36-byte hhea and
    // os2Length bytes of OS/2. Each record gets its tag at byte 0 and its offset at byte 8; the
    // other record fields stay zero.
    std::vector<unsigned char> f(12 + 3 * 16 + 54 + 36 + os2Length, 0);
    // Values are written big-endian, high byte first; negative values come out as their 16-bit
    // two's-complement bytes.
    const auto put16 = [&](size_t at, int v) {
        f[at] = static_cast<unsigned char>((v >> 8) & 0xFF);
        f[at + 1] = static_cast<unsigned char>(v & 0xFF);
    };
    const auto put32 = [&](size_t at, size_t v) {
        put16(at, static_cast<int>(v >> 16));
        put16(at + 2, static_cast<int>(v & 0xFFFF));
    };
    // head follows the header and three records (12 + 48 = 60), hhea starts at 114 and OS/2 at
    // 150. The space is laid out the same way even when there is no OS/2 record.
    const size_t head = 60, hhea = head + 54, os2 = hhea + 36;
    const bool withOs2 = os2Version >= 0;
    // The table count at offset 4 is 3 with OS/2 and 2 without.
    put16(4, withOs2 ? 3 : 2);
    const auto record = [&](int i, const char* tag, size_t offset) {
        std::memcpy(&f[12 + 16 * i], tag, 4);
        put32(12 + 16 * i + 8, offset);
    };
    record(0, "head", head);
    record(1, "hhea", hhea);
    if (withOs2) record(2, "OS/2", os2);
    // unitsPerEm is at head+18, ascender at hhea+4 and descender at hhea+6. sCapHeight, at
    // OS/2+88, is written only when the table is long enough to hold it (88 + 2 = 90 bytes).
    put16(head + 18, unitsPerEm);
    put16(hhea + 4, ascender);
    put16(hhea + 6, descender);
    if (withOs2) {
        put16(os2, os2Version);
        if (os2Length >= 90) put16(os2 + 88, capHeight);
    }
    f.resize(os2 + static_cast<size_t>(os2Length));
    return f;
}

// The expected values follow sizeFactor = (ascender - descender) / unitsPerEm, so (1984 + 494) /
// 2048 = 1.2099609375. capCentre = (ascender - capHeight / 2) / (ascender - descender), so (1984 -
// 745) / 2478 = 0.5. Without a usable sCapHeight (version 1, no OS/2, a table too short, or zero),
// cap height is 0.7 × ascender: 560, half of which gives (800 - 280) / 1000. A zero unitsPerEm or
// zero height gives the neutral 1.0 and 0.5.
TEST(FontMetrics, FromTheTables) {
    struct Case {
        const char* what;
        std::vector<unsigned char> data;
        float sizeFactor, capCentre;
    };
    const Case cases[] = {
        {"the Part's Inter 4.001 figures", makeFont(2048, 1984, -494, 4, 1490), 1.2099609375f, 0.5f},
        {"the Part's Michroma figures", makeFont(2048, 2368, -544, 4, 1536), 1.421875f, 1600.0f / 2912.0f},
        {"OS/2 version 1: 0.7 x ascender", makeFont(1000, 800, -200, 1, 500), 1.0f, (800 - 280) / 1000.0f},
        {"no OS/2 table", makeFont(1000, 800, -200, -1, 0), 1.0f, (800 - 280) / 1000.0f},
        {"OS/2 too short for sCapHeight", makeFont(1000, 800, -200, 2, 500, 88), 1.0f, (800 - 280) / 1000.0f},
        {"sCapHeight zero", makeFont(1000, 800, -200, 3, 0), 1.0f, (800 - 280) / 1000.0f},
        {"unitsPerEm zero", makeFont(0, 800, -200, 4, 500), 1.0f, 0.5f},
        {"no height", makeFont(1000, 100, 100, 4, 50), 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        const FontMetrics m = fontMetrics(c.data.data(), c.data.size());
        EXPECT_FLOAT_EQ(m.sizeFactor, c.sizeFactor) << c.what;
        EXPECT_FLOAT_EQ(m.capCentre, c.capCentre) << c.what;
    }
}

// Every prefix of a valid font must give a positive sizeFactor and a capCentre that is not NaN
// (only NaN is unequal to itself). Below 44 bytes the head or hhea record is incomplete, so the
// result is neutral. Zero tables also give neutral metrics. A claim of 65535 records still finds
// head and hhea in the first records. Null data is neutral whatever size is passed.
TEST(FontMetrics, MalformedDirectoriesGiveTheNeutralMetrics) {
    const std::vector<unsigned char> good = makeFont(2048, 1984, -494, 4, 1490);
    // Cut anywhere inside the directory or the tables: never a read past the end.
    for (size_t length = 0; length < good.size(); ++length) {
        // The cast to long matches the signed type iterator arithmetic takes.
        std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(length));
        const FontMetrics m = fontMetrics(cut.data(), cut.size());
        EXPECT_TRUE(m.sizeFactor > 0 && m.capCentre == m.capCentre) << length;
        if (length < 12 + 32) { // head or hhea record missing
            EXPECT_EQ(m.sizeFactor, 1.0f) << length;
            EXPECT_EQ(m.capCentre, 0.5f) << length;
        }
    }
    std::vector<unsigned char> zeroTables = good;
    zeroTables[4] = zeroTables[5] = 0;
    EXPECT_EQ(fontMetrics(zeroTables.data(), zeroTables.size()).sizeFactor, 1.0f);
    std::vector<unsigned char> manyTables = good; // claims 65535 records
    manyTables[4] = manyTables[5] = 0xFF;
    EXPECT_FLOAT_EQ(fontMetrics(manyTables.data(), manyTables.size()).sizeFactor, 1.2099609375f);
    EXPECT_EQ(fontMetrics(nullptr, 100).sizeFactor, 1.0f);
}

// The packaged fonts the module is built from (their figures are in assets/fonts/README.md).
TEST(EmbeddedFonts, FourTrueTypeFilesWithTheirMetrics) {
    struct Case {
        const char* name;
        float sizeFactor, capCentre;
    };
    // Debian's Inter (3.19 outlines, 2816 units per em) and Michroma 1.100.
    const Case cases[] = {
        {"Inter-Regular.ttf", 3408.0f / 2816.0f, 0.5f},
        {"Inter-SemiBold.ttf", 3408.0f / 2816.0f, 0.5f},
        {"Inter-Bold.ttf", 3408.0f / 2816.0f, 0.5f},
        {"Michroma-Regular.ttf", 1.421875f, 1600.0f / 2912.0f},
    };
    for (const Case& c : cases) {
        const EmbeddedFont* font = findEmbeddedFont(c.name);
        ASSERT_NE(font, nullptr) << c.name;
        ASSERT_GT(font->size, 12u);
        EXPECT_EQ(std::memcmp(font->data, "\0\1\0\0", 4), 0) << c.name << " is not TrueType";
        const FontMetrics m = fontMetrics(font->data, font->size);
        EXPECT_FLOAT_EQ(m.sizeFactor, c.sizeFactor) << c.name;
        EXPECT_FLOAT_EQ(m.capCentre, c.capCentre) << c.name;
    }
    EXPECT_EQ(findEmbeddedFont("inter-regular.ttf"), nullptr); // exact, case-sensitive names
    EXPECT_EQ(findEmbeddedFont("segoeui.ttf"), nullptr);
}

// Inter's factor, shared by the font-set tests below.
constexpr float kInterFactor = 3408.0f / 2816.0f;

TEST(FontSet, FontsAreAddedAtTheirEmSizeTimesTheFactorAndScale) {
    HeadlessEditor editor;
    EditorUi& ui = *editor.ui;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const char* regular[] = {"Inter-Regular.ttf"};
    const char* display[] = {"Michroma-Regular.ttf"};
    for (float scale : {1.0f, 2.0f, 1.25f}) {
        atlas.Clear();
        ui.fontCapCentres.clear();
        ui.fontScale = scale;
        ui.loadFont(regular, 13);
        EXPECT_FLOAT_EQ(atlas.ConfigData.back().SizePixels, 13 * kInterFactor * scale);
        EXPECT_EQ(atlas.ConfigData.back().OversampleH, 2);
        ui.loadFont(display, 18);
        EXPECT_FLOAT_EQ(atlas.ConfigData.back().SizePixels, 18 * 1.421875f * scale);
    }
    EXPECT_EQ(ui.fontCapCentres.size(), 2u);
    ui.buildFonts(1.0f);
}

// Each build yields 18 fonts and 18 cap centres, with regular13 first and monoBold13 last.
// Rasterized sizes are truncated: regular13 is 15 at scale 1 and 31 at scale 2, and display18 is
// trunc(25.59) = 25 at scale 1. Repeating 1.5 checks a rebuild at the same scale. A null font has
// cap centre 0.55.
TEST(FontSet, EighteenFontsAtTheScale) {
    HeadlessEditor editor;
    for (float scale : {1.0f, 2.0f, 1.5f, 1.5f}) {
        editor.ui->buildFonts(scale);
        EditorUi& ui = *editor.ui;
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        ASSERT_EQ(atlas.Fonts.Size, 18) << scale;
        ASSERT_EQ(ui.fontCapCentres.size(), 18u) << scale;
        EXPECT_EQ(ui.fontScale, scale);
        EXPECT_TRUE(atlas.IsBuilt());
        EXPECT_EQ(atlas.Fonts[0], ui.regular13); // the first font is Dear ImGui's default
        EXPECT_EQ(atlas.Fonts[17], ui.monoBold13);
        // Dear ImGui rasterizes at whole pixel sizes (the added size, truncated).
        EXPECT_EQ(ui.regular13->FontSize, std::trunc(13 * kInterFactor * scale));
        EXPECT_EQ(ui.display18->FontSize, std::trunc(18 * 1.421875f * scale));
        EXPECT_FLOAT_EQ(ui.capCentre(ui.display10), 1600.0f / 2912.0f);
        EXPECT_FLOAT_EQ(ui.capCentre(ui.semibold12), 0.5f);
        EXPECT_FLOAT_EQ(ui.capCentre(nullptr), 0.55f);
        // Every glyph range the editor uses reached the atlas: Cyrillic, arrows, the minus sign.
        for (ImWchar c : {ImWchar(0x0416), ImWchar(0x2039), ImWchar(0x2191), ImWchar(0x2212)})
            EXPECT_NE(ui.regular13->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    }
    // The style is the dark theme with the editor's values, whatever the scale.
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.PopupRounding, 6.0f);
    EXPECT_EQ(style.FramePadding.x, 6.0f);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]), colText);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_PopupBg]), rgba(20, 24, 38, 250));
}

// A zero, negative or NaN scale builds the full set of 18 fonts at scale 1.
TEST(FontSet, ANonsenseScaleBuildsAtOne) {
    HeadlessEditor editor;
    for (float scale : {0.0f, -2.0f, NAN}) {
        editor.ui->buildFonts(scale);
        EXPECT_EQ(editor.ui->fontScale, 1.0f);
        EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 18);
    }
}

// Makes a randomly named folder under the system temporary folder and deletes it with everything
// in it. write creates any missing parent folders and returns the file's full path.
class TempFolder {
public:
    TempFolder() {
        path_ = std::filesystem::temp_directory_path() / ("trvl-fonts-" + std::to_string(std::rand()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string write(const std::string& relative, const void* data, size_t size) const {
        const std::filesystem::path p = path_ / relative;
        std::filesystem::create_directories(p.parent_path());
        FILE* f = std::fopen(p.string().c_str(), "wb");
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        return p.string();
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Candidates are tried in order: embedded name, absolute path, then system font folders. When none
// can be read, the built-in font is used at the plain size 10 with cap centre 0.55. A copy of
// Michroma named bahnschrift.ttf gives Michroma's metrics, because they come from the file's
// contents. The 20 cap centres are the editor's 18 plus these two.
TEST(FontSet, CandidatesFallBackInOrder) {
    HeadlessEditor editor;
    EditorUi& ui = *editor.ui;
    // Nothing readable: Dear ImGui's built-in font at the plain size, counted as 0.55.
    const char* nothing[] = {"Missing-Regular.ttf", "/no/such/folder/font.ttf", "no-such-font-anywhere.ttf"};
    ImFont* builtIn = ui.loadFont(nothing, 10);
#ifndef _WIN32 // a name starting with "/" is a path; Windows paths start with a drive
    TempFolder folder;
    const EmbeddedFont* michroma = findEmbeddedFont("Michroma-Regular.ttf");
    const std::string copy = folder.write("bahnschrift.ttf", michroma->data, michroma->size);
    // A missing embedded name moves on to a file given by its path.
    const char* display[] = {"Missing-Regular.ttf", copy.c_str(), "segoeuib.ttf"};
    ImFont* fromFile = ui.loadFont(display, 18);
#endif
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    EXPECT_FLOAT_EQ(builtIn->FontSize, 10.0f);
    EXPECT_FLOAT_EQ(ui.capCentre(builtIn), 0.55f);
#ifndef _WIN32
    EXPECT_EQ(fromFile->FontSize, std::trunc(18 * 1.421875f));
    EXPECT_FLOAT_EQ(ui.capCentre(fromFile), 1600.0f / 2912.0f);
    EXPECT_EQ(ui.fontCapCentres.size(), 20u);
#endif
}

#ifndef _WIN32
void setEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

// Windows font names are looked up in the system's font folders, whatever their case.
TEST(FontSet, SystemFontFoldersAnswerWindowsNames) {
    TempFolder folder;
    const EmbeddedFont* michroma = findEmbeddedFont("Michroma-Regular.ttf");
    folder.write("fonts/windows/BAHNSCHRIFT.TTF", michroma->data, michroma->size);
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string before = saved ? saved : "";
    setEnv("XDG_DATA_HOME", folder.path().string());
    HeadlessEditor editor;
    EditorUi& ui = *editor.ui;
    const char* display[] = {"Missing-Regular.ttf", "bahnschrift.ttf", "segoeui.ttf"};
    ImFont* found = ui.loadFont(display, 18);
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    EXPECT_EQ(found->FontSize, std::trunc(18 * 1.421875f));
    EXPECT_FLOAT_EQ(ui.capCentre(found), 1600.0f / 2912.0f);
    if (saved)
        setEnv("XDG_DATA_HOME", before);
    else
        unsetenv("XDG_DATA_HOME");
}

// Broken font files in the system's folders must not crash the editor nor cost it its fonts: a
// file whose tables do not fit is skipped; one the rasterizer still rejects (no usable character
// map) makes the font set build again without files.
TEST(FontSet, BrokenSystemFontsAreSkipped) {
    TempFolder folder;
    const char junk[] = "this is not a font, whatever its name says";
    folder.write("fonts/DejaVuSansMono.ttf", junk, sizeof junk);
    const EmbeddedFont* michroma = findEmbeddedFont("Michroma-Regular.ttf");
    std::vector<unsigned char> noCmap(michroma->data, michroma->data + michroma->size);
    // The table count is big-endian at offset 4. Each 16-byte record holds its tag at byte 0 and
    // its offset at bytes 8 to 11, and the cmap's encoding-record count is the 16-bit field at
    // offset +2.
    const size_t tables = (size_t{noCmap[4]} << 8) | noCmap[5];
    for (size_t i = 0; i < tables; ++i) {
        const unsigned char* r = &noCmap[12 + 16 * i];
        if (std::memcmp(r, "cmap", 4) != 0) continue;
        const size_t offset = (size_t{r[8]} << 24) | (size_t{r[9]} << 16) | (size_t{r[10]} << 8) | r[11];
        noCmap[offset + 2] = noCmap[offset + 3] = 0; // no encoding records
    }
    folder.write("fonts/DejaVuSansMono-Bold.ttf", noCmap.data(), noCmap.size());
    std::vector<unsigned char> truncated(michroma->data, michroma->data + 400);
    folder.write("fonts/LiberationMono-Regular.ttf", truncated.data(), truncated.size());
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string before = saved ? saved : "";
    setEnv("XDG_DATA_HOME", folder.path().string());
    {
        // The scope destroys the editor before XDG_DATA_HOME is restored. The frame shows the
        // rebuilt set still draws.
        HeadlessEditor editor; // builds the fonts
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        EXPECT_TRUE(atlas.IsBuilt());
        EXPECT_EQ(atlas.Fonts.Size, 18);
        EXPECT_FLOAT_EQ(editor.ui->capCentre(editor.ui->mono11), 0.55f);
        EXPECT_FLOAT_EQ(editor.ui->capCentre(editor.ui->monoBold13), 0.55f);
        EXPECT_EQ(editor.ui->regular13->FontSize, std::trunc(13 * kInterFactor));
        editor.frame();
    }
    if (saved)
        setEnv("XDG_DATA_HOME", before);
    else
        unsetenv("XDG_DATA_HOME");
}
#endif

} // namespace
} // namespace trvl::test
