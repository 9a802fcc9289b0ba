#include "editor/fonts_style.h"

#include "editor/editor_ui.h"
#include "editor/embedded_fonts.h"
#include "editor/font_cache.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <filesystem>
#include <map>
#endif

namespace trvl {

const ImWchar kEditorGlyphRanges[] = {
    0x0020, 0x00FF, // Basic Latin and Latin-1
    0x0400, 0x052F, // Cyrillic and Cyrillic Supplement
    0x2010, 0x205E, // general punctuation
    0x2190, 0x21FF, // arrows
    0x2212, 0x2212, // minus sign
    0x2225, 0x2225, // parallel to
    0,
};

const EmbeddedFont* findEmbeddedFont(const char* name) {
    for (const EmbeddedFont& font : kEmbeddedFonts)
        if (std::strcmp(font.name, name) == 0) return &font;
    return nullptr;
}

namespace {

uint32_t readU16(const unsigned char* data, size_t length, size_t at) {
    if (at > length || length - at < 2) return 0;
    return (uint32_t{data[at]} << 8) | data[at + 1];
}

int32_t readS16(const unsigned char* data, size_t length, size_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(readU16(data, length, at)));
}

uint32_t readU32(const unsigned char* data, size_t length, size_t at) {
    return (readU16(data, length, at) << 16) | readU16(data, length, at + 2);
}

} // namespace

FontMetrics fontMetrics(const unsigned char* data, size_t length) {
    const FontMetrics neutral;
    if (!data) return neutral;
    const uint32_t tables = readU16(data, length, 4);
    if (tables == 0) return neutral;
    size_t head = 0, hhea = 0, os2 = 0;
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * size_t{i};
        if (record + 16 > length) break;
        const size_t offset = readU32(data, length, record + 8);
        if (std::memcmp(data + record, "head", 4) == 0) head = offset;
        if (std::memcmp(data + record, "hhea", 4) == 0) hhea = offset;
        if (std::memcmp(data + record, "OS/2", 4) == 0) os2 = offset;
    }
    if (head == 0 || hhea == 0) return neutral;
    const double unitsPerEm = readU16(data, length, head + 18);
    const double ascender = readS16(data, length, hhea + 4);
    const double descender = readS16(data, length, hhea + 6);
    double capHeight = 0.7 * ascender;
    // The OS/2 table must reach sCapHeight (bytes 88..89), which only version 2 and later carry.
    if (os2 != 0 && readU16(data, length, os2) >= 2 && os2 <= length && length - os2 >= 90) {
        const int32_t sCapHeight = readS16(data, length, os2 + 88);
        if (sCapHeight > 0) capHeight = sCapHeight;
    }
    const double height = ascender - descender;
    if (unitsPerEm <= 0 || height <= 0) return neutral;
    return {static_cast<float>(height / unitsPerEm), static_cast<float>((ascender - capHeight / 2) / height)};
}

void applyEditorStyle(ImGuiStyle& style) {
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(8, 8);
    style.WindowBorderSize = 0;
    style.PopupRounding = 6;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(6, 3);
    style.FrameRounding = 4;
    style.ItemSpacing = ImVec2(6, 4);
    const auto colour = [](ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); };
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = colour(colText);
    c[ImGuiCol_TextDisabled] = colour(colTextDim);
    c[ImGuiCol_WindowBg] = colour(rgba(10, 12, 20));
    c[ImGuiCol_PopupBg] = colour(rgba(20, 24, 38, 250));
    c[ImGuiCol_Border] = colour(colEdge);
    c[ImGuiCol_FrameBg] = colour(colPanel);
    c[ImGuiCol_FrameBgHovered] = colour(rgba(26, 31, 51));
    c[ImGuiCol_FrameBgActive] = colour(rgba(26, 31, 51));
    c[ImGuiCol_Header] = colour(rgba(42, 49, 80));
    c[ImGuiCol_HeaderHovered] = colour(rgba(52, 60, 98));
    c[ImGuiCol_HeaderActive] = colour(rgba(61, 70, 114));
    c[ImGuiCol_Separator] = colour(colEdge);
    c[ImGuiCol_TextSelectedBg] = colour(rgba(61, 70, 114));
}

namespace {

// A font file larger than this is not a font the editor wants (and not worth the memory).
constexpr long kMaxFontFileBytes = 32L << 20;

#ifdef _WIN32
std::string systemFontPath(const char* name) { return std::string("C:\\Windows\\Fonts\\") + name; }
#else
// fontconfig's usual folders, searched (once per font build) for a file of the given name. Windows
// file names are case-insensitive, so a copied "SEGOEUI.TTF" still answers "segoeui.ttf".
class SystemFontFolders {
public:
    std::string find(const char* name) {
        if (!indexed_) index();
        std::string key(name);
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto it = files_.find(key);
        return it == files_.end() ? std::string() : it->second;
    }

private:
    void index() {
        indexed_ = true;
        namespace fs = std::filesystem;
        std::vector<fs::path> folders;
        const char* home = std::getenv("HOME");
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        if (dataHome && *dataHome == '/')
            folders.emplace_back(fs::path(dataHome) / "fonts");
        else if (home && *home)
            folders.emplace_back(fs::path(home) / ".local/share/fonts");
        if (home && *home) folders.emplace_back(fs::path(home) / ".fonts");
        folders.emplace_back("/usr/local/share/fonts");
        folders.emplace_back("/usr/share/fonts");
        int budget = 20000; // a bound on the walk, whatever is installed
        for (const fs::path& folder : folders) {
            std::error_code ec;
            fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
                end;
            for (; !ec && it != end && budget > 0; it.increment(ec), --budget) {
                if (!it->is_regular_file(ec)) continue;
                std::string key = it->path().filename().string();
                for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                files_.emplace(key, it->path().string()); // the first folder's file wins
            }
        }
    }

    bool indexed_ = false;
    std::map<std::string, std::string> files_;
};

// Set while buildFonts runs, so the folders are read once per build, not once per candidate.
thread_local SystemFontFolders* gFontFolders = nullptr;

std::string systemFontPath(const char* name) {
    if (gFontFolders) return gFontFolders->find(name);
    SystemFontFolders folders;
    return folders.find(name);
}
#endif

// The font rasterizer trusts the table directory it is given: a font file from disk must have its
// tables inside the file and the ones the rasterizer needs.
bool plausibleFontFile(const unsigned char* data, size_t length) {
    const uint32_t version = readU32(data, length, 0);
    if (version != 0x00010000u && version != 0x74727565u /* true */ && version != 0x4F54544Fu /* OTTO */)
        return false;
    const size_t tables = readU16(data, length, 4);
    if (tables == 0 || 12 + 16 * tables > length) return false;
    struct Need {
        const char* tag;
        size_t minLength;
        bool found;
    } needs[] = {{"cmap", 4, false}, {"head", 54, false}, {"hhea", 36, false}, {"hmtx", 0, false},
                 {"maxp", 6, false}, {"loca", 0, false},  {"glyf", 0, false},  {"CFF ", 0, false}};
    for (size_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * i;
        const size_t offset = readU32(data, length, record + 8), size = readU32(data, length, record + 12);
        if (offset > length || size > length - offset) return false;
        for (Need& need : needs)
            if (std::memcmp(data + record, need.tag, 4) == 0) need.found = size >= need.minLength;
    }
    for (int i = 0; i < 5; ++i)
        if (!needs[i].found) return false;
    return (needs[5].found && needs[6].found) || needs[7].found;
}

// The whole file in memory Dear ImGui can free (the atlas takes ownership); null when unreadable.
unsigned char* readFontFile(const std::string& path, size_t& size) {
    if (path.empty()) return nullptr;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    unsigned char* data = nullptr;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length > 0 && length <= kMaxFontFileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
        data = static_cast<unsigned char*>(ImGui::MemAlloc(static_cast<size_t>(length)));
        if (data && std::fread(data, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length)) {
            ImGui::MemFree(data);
            data = nullptr;
        }
    }
    std::fclose(f);
    size = data ? static_cast<size_t>(length) : 0;
    return data;
}

// The families of the font set. Linux has none of the Windows mono fonts, so it also tries the
// monospaced fonts a Linux desktop usually carries.
constexpr const char* kRegular[] = {"Inter-Regular.ttf", "segoeui.ttf", "tahoma.ttf"};
constexpr const char* kSemiBold[] = {"Inter-SemiBold.ttf", "seguisb.ttf", "tahomabd.ttf"};
constexpr const char* kBold[] = {"Inter-Bold.ttf", "segoeuib.ttf", "tahomabd.ttf"};
constexpr const char* kDisplay10[] = {"Michroma-Regular.ttf", "bahnschrift.ttf", "segoeuib.ttf"};
constexpr const char* kDisplay18[] = {"Michroma-Regular.ttf", "bahnschrift.ttf", "segoeui.ttf"};
constexpr const char* kMono[] = {
    "consola.ttf",        "/System/Library/Fonts/Supplemental/Courier New.ttf",
    "cour.ttf",
#ifndef _WIN32
    "DejaVuSansMono.ttf", "LiberationMono-Regular.ttf",
#endif
};
constexpr const char* kMonoBold[] = {
    "consolab.ttf",
    "/System/Library/Fonts/Supplemental/Courier New Bold.ttf",
    "courbd.ttf",
#ifndef _WIN32
    "DejaVuSansMono-Bold.ttf",
    "LiberationMono-Bold.ttf",
#endif
};

} // namespace

ImFont* EditorUi::loadFont(FontCandidates candidates, float size) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (const char* name : candidates) {
        ImFontConfig config;
        config.OversampleH = 2;
        const unsigned char* data = nullptr;
        size_t length = 0;
        if (const EmbeddedFont* embedded = findEmbeddedFont(name)) {
            data = embedded->data;
            length = embedded->size;
            config.FontDataOwnedByAtlas = false;
        } else {
            if (!systemFontsAllowed_) continue;
            unsigned char* file =
                readFontFile(name[0] == '/' ? std::string(name) : systemFontPath(name), length);
            if (file && !plausibleFontFile(file, length)) {
                ImGui::MemFree(file);
                file = nullptr;
            }
            if (!file) continue;
            data = file;
        }
        const FontMetrics metrics = fontMetrics(data, length);
        ImFont* font =
            atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), static_cast<int>(length),
                                       size * metrics.sizeFactor * fontScale, &config, kEditorGlyphRanges);
        fontCapCentres.emplace_back(font, metrics.capCentre);
        return font;
    }
    ImFontConfig config;
    config.SizePixels = size * fontScale;
    ImFont* font = atlas.AddFontDefault(&config);
    fontCapCentres.emplace_back(font, 0.55f);
    return font;
}

float EditorUi::capCentre(const ImFont* font) const {
    for (const auto& [f, c] : fontCapCentres)
        if (f == font) return c;
    return 0.55f;
}

void EditorUi::buildFonts(float scale) {
    // Never into a shared atlas: other editors draw with it.
    releaseSharedFonts();
    // The host validates its scale; anything else must not reach the rasterizer.
    fontScale = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
#ifndef _WIN32
    SystemFontFolders folders;
    gFontFolders = &folders;
#endif
    // The back-ends take any texture height: an atlas cut to its used rows is up to half the
    // pixels to convert and upload when the editor opens.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    for (int attempt = 0; attempt < 2; ++attempt) {
        atlas.Clear();
        fontCapCentres.clear();
        regular13 = loadFont(kRegular, 13);
        regular16 = loadFont(kRegular, 16);
        regular11 = loadFont(kRegular, 11);
        regular10 = loadFont(kRegular, 10);
        regular9 = loadFont(kRegular, 9);
        regular8 = loadFont(kRegular, 8);
        semibold12 = loadFont(kSemiBold, 12);
        semibold10 = loadFont(kSemiBold, 10);
        semibold11 = loadFont(kSemiBold, 11);
        semibold13 = loadFont(kSemiBold, 13);
        semibold14 = loadFont(kSemiBold, 14);
        bold9 = loadFont(kBold, 9);
        bold11 = loadFont(kBold, 11);
        bold12 = loadFont(kBold, 12);
        display10 = loadFont(kDisplay10, 10);
        display18 = loadFont(kDisplay18, 18);
        mono11 = loadFont(kMono, 11);
        monoBold13 = loadFont(kMonoBold, 13);
        // A font file the rasterizer rejects fails the whole atlas: build again from the
        // embedded fonts and the built-in one only.
        if (atlas.Build() || !systemFontsAllowed_) break;
        systemFontsAllowed_ = false;
    }
#ifndef _WIN32
    gFontFolders = nullptr;
#endif
    applyEditorStyle(ImGui::GetStyle());
}

ImFont** EditorUi::fontSlot(int index) {
    ImFont** slots[kFontSetSize] = {&regular13,  &regular16,  &regular11,  &regular10,  &regular9,
                                    &regular8,   &semibold12, &semibold10, &semibold11, &semibold13,
                                    &semibold14, &bold9,      &bold11,     &bold12,     &display10,
                                    &display18,  &mono11,     &monoBold13};
    return slots[index];
}

void EditorUi::useSharedFonts(float scale) {
    const float s = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
    ImGuiIO& io = ImGui::GetIO();
    if (!ownAtlas_) {
        ownAtlas_ = io.Fonts;
        sharedIn_ = ImGui::GetCurrentContext();
    }
    std::shared_ptr<SharedFontSet> set = findSharedFontSet(s);
    if (set) {
        io.Fonts = &set->atlas;
        fontScale = set->scale;
        fontCapCentres = set->capCentres;
        for (int i = 0; i < kFontSetSize; ++i) *fontSlot(i) = set->fonts[static_cast<size_t>(i)];
        applyEditorStyle(ImGui::GetStyle());
    } else {
        set = std::make_shared<SharedFontSet>();
        io.Fonts = &set->atlas;
        buildFonts(s);
        set->scale = fontScale;
        set->capCentres = fontCapCentres;
        for (int i = 0; i < kFontSetSize; ++i) set->fonts[static_cast<size_t>(i)] = *fontSlot(i);
        // The renderers upload these pixels: converted once for every editor.
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        set->atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
        rememberSharedFontSet(set);
    }
    sharedFonts_ = std::move(set);
}

void EditorUi::releaseSharedFonts() {
    if (!sharedFonts_) return;
    // The context frees the atlas it points to when it is destroyed: its own one, never ours.
    if (sharedIn_ && sharedIn_->IO.Fonts == &sharedFonts_->atlas) sharedIn_->IO.Fonts = ownAtlas_;
    sharedFonts_.reset();
}

} // namespace trvl
