// EditorUi: the editor's user interface, one per open window. Draws the whole 1280 x 800 layout
// canvas into one Dear ImGui window each frame; the platform window owns it and calls it with the
// window's ImGui context current.
//
// The operations live in one file per concern: fonts and style (fonts_style.cpp), the frame and
// its backdrop (main_layout.cpp), the header bar (header.cpp), preset files (preset_actions.cpp)
// and the drawing toolkit shared by the panels (panels/toolkit.cpp).
#pragma once

#include "core/params/param_values.h"
#include "editor/panels/envelope_shape.h"
#include "editor/panels/knob.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace trvl {

struct PluginInstance;
class PresetDialog;
struct SharedFontSet;

// Font file names tried in order: an embedded name, an absolute path, or a file of the system's
// font folder.
using FontCandidates = std::span<const char* const>;

// What the header shows for the preset: the shown name ("(no name)" when empty), its category
// tag (empty for none) with the tag's width, and where the name starts (layout units).
struct PresetNameLayout {
    std::string shown, category;
    float tagWidth = 0.0f;
    float nameX = 267.0f;
};

// The header's bar and beat text for a song position in beats: "· 3.2" at 9.5.
std::string barBeatText(double beats);

// The file name the save dialog proposes for a preset name: the nine characters a file name
// cannot hold become underscores, an empty name becomes "Tarvello5 preset", ".fxp" follows.
std::string proposedPresetFileName(const std::string& presetName);

class EditorUi {
public:
    EditorUi(PluginInstance& plugin, void* windowHandle);
    ~EditorUi();
    EditorUi(const EditorUi&) = delete;
    EditorUi& operator=(const EditorUi&) = delete;

    // ---- called by the window ----

    // Rebuilds the font set, the metrics list and the style for the scale, in the current
    // context's atlas.
    void buildFonts(float scale);
    // The same, but with the module's font set for the scale (font_cache.h), rasterized only by
    // the first editor that asks for that scale; the current context uses the shared atlas until
    // this EditorUi is destroyed (with the same context current). What the windows call.
    void useSharedFonts(float scale);
    // One complete frame, between the back-ends' NewFrame and ImGui::Render.
    void drawFrame();
    // Actions that must run after the frame (file dialogs); the queue is left empty.
    std::vector<std::function<void()>> takePendingActions();
    // Loads a preset file (dropped on the window or chosen in a dialog) and reports the outcome.
    void loadPresetFile(const std::string& path);
    // Finishes the open file dialog once it has an answer; called after every frame.
    void pollPresetDialog();

    // ---- fonts (fonts_style.cpp) ----

    // The first readable candidate at the em size (layout units) and the current fontScale;
    // Dear ImGui's built-in font when none can be read.
    ImFont* loadFont(FontCandidates candidates, float size);
    // The font's capCentre from the metrics list; 0.55 for a font not in it.
    float capCentre(const ImFont* font) const;

    // ---- the frame (main_layout.cpp, header.cpp) ----

    void drawBackdrop();
    void Header();
    // The factory preset menu under the preset name.
    void presetsPopup();
    PresetNameLayout presetNameLayout() const;
    // A text field has been asked for and holds, or is about to take, the keyboard.
    bool textFieldAsked() const { return renaming; }
    // The panels at their places; each panel has its own file under panels/.
    void drawPanels();
    void drawStatus();
    // Applies a factory row (0..268; anything else is ignored) and remembers it.
    void loadFactoryPreset(int row);
    void setStatus(const std::string& text, double seconds);
    // nameBuffer = presetName, cut to 63 bytes at a character boundary.
    void copyNameToBuffer();

    // ---- preset files (preset_actions.cpp) ----

    // Each opens its dialog unless one is open already; the answer is acted on by
    // pollPresetDialog, at once for a modal dialog.
    void loadPresetAction();
    void savePresetAction();
    // Writes the current preset, named after the file when it has no name, and reports it.
    void savePresetFile(const std::string& path);
    // lastFolder, else the default presets folder.
    std::string presetFolder() const;

    // ---- modulator panels (panels/sequencer_panel.cpp, envelope_editor.cpp, lfo_panels.cpp) ----

    // The four step sequencer rows.
    void modulatorsPanel(float x, float y, float width);
    // The 16 x 16 three-dot button that opens a row's operations; true when clicked.
    bool opsButton(float x, float y);
    // The knobs modulator source (0..8) moves, as the panels list them.
    std::string targetList(int source, int maxItems) const;
    // Pattern operation op (0..12) on sequencer 0..3, written step by step, one dirty notice.
    void applyPatternOp(int sequencer, int op);
    // A step or cycle length: its text as a button opening the "rates" popup of ten choices.
    // Returns the button's width.
    float rateButton(int param, float x, float y, const char* tooltip);
    // The two graphic envelope rows.
    void envelopeEditor(float x, float y, float width);
    EnvelopeShape loadShape(int envelope) const;
    // Writes only the stored values that differ from the shown ones.
    void storeShape(int envelope, const EnvelopeShape& shape);
    // LFO n (0, 1), the input follower and the swing, each in its rounded panel (lfo_panels.cpp).
    void lfoPanel(int n, float x, float y, float w, float h);
    void inputPanel(float x, float y, float w, float h);
    void swingPanel(float x, float y, float w, float h);

    // ---- drawing toolkit (panels/toolkit.cpp); positions and lengths in layout units ----

    ImVec2 toPixels(float x, float y) const {
        return ImVec2(x * layoutScale + originX, y * layoutScale + originY);
    }
    float textWidth(const ImFont* font, const char* text, float spacing = 0.0f,
                    float sizeFactor = 1.0f) const;
    // y is the middle of the capital letters; with boxWidth > 0 the text is placed in the box by
    // align (0 left, 0.5 centred).
    void drawText(const ImFont* font, float x, float y, ImU32 colour, const char* text, float align = 0.0f,
                  float boxWidth = 0.0f, float spacing = 0.0f, float sizeFactor = 1.0f);
    void vGradientRect(float x0, float y0, float x1, float y1, float rounding, ImU32 top, ImU32 bottom);
    void gradientRect(float x0, float y0, float x1, float y1, float rounding,
                      const std::function<ImU32(float u, float v)>& colourOf);
    void softShadow(float x0, float y0, float x1, float y1, float rounding, float spread, float offsetY,
                    int alpha);
    // In the caller's coordinates, which may already be pixels.
    void cable(float x1, float y1, float x2, float y2);
    bool pillButton(const char* id, float x, float y, float w, float h, const char* label,
                    bool selected = false, ImU32 accent = 0);
    // The lit box behind the slot strips and the output panel: brushed hairlines or specks.
    void BoxBody(float x, float y, float w, float h, ImU32 main, ImU32 shade, ImU32 rim, uint32_t seed,
                 bool brushed);

    // ---- panels (panels/knob.cpp, slot_strip.cpp, output_panel.cpp) ----

    // One knob of parameter param (its identity within the frame) centred at (cx, cy). A Body
    // knob with depthParam and sourceParam >= 0 is modulatable. Draws, handles this frame's
    // input and its own source popup.
    void knob(int param, float cx, float cy, float diameter, KnobStyle style, const char* label, ImU32 colorA,
              ImU32 colorB, int depthParam = -1, int sourceParam = -1, bool showValue = false);
    // The "modsrc" popup of the knob whose identity scope is current, while it is open.
    void modSourcePopup();
    // Ends the host gesture of a drag whose widget is gone (its slot changed type under it, or
    // the editor closes with closing true).
    void endLostDrag(bool closing = false);
    // Effect slot 0..5 in its rectangle.
    void slotStrip(int slot, float x, float y, float w, float h);
    // Routing with its diagram and menu, dry/wet, master volume and the peak meter.
    void outputPanel(float x, float y, float w, float h);
    void routingDiagram(float x, float y, float w, float h);
    // The stereo peak meter between top and bottom; takes the engine's peaks.
    void outputMeter(float x, float top, float bottom);
    // Vertical slider for a value in [0, 1] centred on x.
    void fader(int param, float x, float top, float bottom);
    bool paperButton(const char* id, float x, float y, float w, float h, const char* label);

    // ---- state ----

    PluginInstance& plugin;
    void* windowHandle = nullptr;

    // The font set, in the order it is built; regular13 is Dear ImGui's default font.
    ImFont* regular13 = nullptr;
    ImFont* regular16 = nullptr;
    ImFont* regular11 = nullptr;
    ImFont* regular10 = nullptr;
    ImFont* regular9 = nullptr;
    ImFont* regular8 = nullptr;
    ImFont* semibold12 = nullptr;
    ImFont* semibold10 = nullptr;
    ImFont* semibold11 = nullptr;
    ImFont* semibold13 = nullptr;
    ImFont* semibold14 = nullptr;
    ImFont* bold9 = nullptr;
    ImFont* bold11 = nullptr;
    ImFont* bold12 = nullptr;
    ImFont* display10 = nullptr;
    ImFont* display18 = nullptr;
    ImFont* mono11 = nullptr;
    ImFont* monoBold13 = nullptr;
    // (font, capCentre) for every font of the set, refilled by each buildFonts.
    std::vector<std::pair<const ImFont*, float>> fontCapCentres;
    float fontScale = 1.0f;

    float layoutScale = 1.0f;
    float originX = 0.0f, originY = 0.0f;
    float shownValues[kParamCount] = {};

    std::string statusText;
    double statusUntil = 0.0;
    std::vector<std::function<void()>> pendingActions;
    std::string lastFolder;
    // The file dialog still open (at most one) and whether it saves.
    std::unique_ptr<PresetDialog> dialog;
    bool dialogSaves = false;
    char nameBuffer[64] = {};
    bool renaming = false;
    bool focusName = false;

    // The knob or fader drag in progress (dragParam -1 when idle) and the targets of the last
    // opened source popup.
    int dragParam = -1;
    bool dragIsDepth = false;
    float dragTravel = 0.0f; // pixels, |dx| + |dy| since the press
    int popupSourceParam = -1;
    int popupDepthParam = -1;
    // Output meter per channel (left, right): the falling bar and the held peak in dB, and the
    // UI-clock time until which the hold stays.
    float meterLevel[2] = {-96.0f, -96.0f};
    float meterHold[2] = {-96.0f, -96.0f};
    double meterHoldUntil[2] = {0.0, 0.0};
    // Whole steps of a pattern-length drag are applied; the fraction waits for the next one.
    float lengthDragRemainder = 0.0f;
    // The envelope (0, 1) and point being dragged; -1 when idle.
    int envDragEnvelope = -1;
    int envDragPoint = -1;

private:
    ImFont** fontSlot(int index);
    void releaseSharedFonts();

    // Whether loadFont may read font files from disk; off when the atlas failed to build with them.
    bool systemFontsAllowed_ = true;
    // The shared set in use, and the atlas the context came with, given back when this goes.
    std::shared_ptr<SharedFontSet> sharedFonts_;
    ImFontAtlas* ownAtlas_ = nullptr;
    ImGuiContext* sharedIn_ = nullptr;
};

// Each channel a + (b - a) t, truncated toward zero.
ImU32 lerpColor(ImU32 a, ImU32 b, float t);

} // namespace trvl
