// One frame of the editor: the layout transform, the backdrop, the header, the panels at their
// places and the status message.
#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/fonts_style.h"
#include "editor/preset_dialog.h"

#include <algorithm>
#include <cmath>

namespace trvl {

namespace {

// Panel places on the 1280 x 800 canvas (layout units).
struct PanelBox {
    float x, y, w, h;
};
// These two panels are placed by x, y and width alone; the panel functions get no height.
constexpr float kModulatorsX = 20, kModulatorsY = 68, kModulatorsW = 834;
constexpr float kEnvelopesX = 20, kEnvelopesY = 220, kEnvelopesW = 834;
constexpr PanelBox kLfo1{868, 60, 192, 168};
constexpr PanelBox kLfo2{1068, 60, 192, 168};
constexpr PanelBox kInputLevel{868, 236, 274, 144};
constexpr PanelBox kSwing{1150, 236, 110, 144};
constexpr PanelBox kRouting{980, 407, 280, 379};
// The six strips start at x = 20 + 160 * slot and are 148 wide, so the last one spans 820..968 and
// ends before the routing panel at 980.
constexpr float kSlotX = 20, kSlotPitch = 160, kSlotY = 407, kSlotW = 148, kSlotH = 379;

} // namespace

void EditorUi::drawFrame() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // 0.00125 is 1/800 and 0.00078125 is 1/1280, so the scale is the one that fits the whole
    // canvas, with a floor of 0.3; a 1920 x 1080 display gives min(1.35, 1.5) = 1.35.
    layoutScale = std::max(0.3f, std::min(display.y * 0.00125f, display.x * 0.00078125f));
    // The canvas is centred and the origin floored to a whole pixel; at 1920 x 1080 the canvas is
    // 1728 wide, so originX = 96 and originY = 0. Under the 0.3 floor the canvas is larger than
    // the display and the origin goes negative.
    originY = std::floor((display.y - 800.0f * layoutScale) * 0.5f);
    originX = std::floor((display.x - 1280.0f * layoutScale) * 0.5f);
    // The snapshot is taken once per frame, so every panel drawn below reads the same shownValues.
    plugin.values.copyTo(shownValues);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    // Begin reads the padding, so popping it right after applies zero padding to this window only
    // and not to the popups opened inside it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##trvl", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();
    ImGui::PushFont(regular13);
    // The fonts are loaded at fontScale, so this factor makes the text drawn through ImGui come
    // out at layoutScale.
    ImGui::SetWindowFontScale(layoutScale / fontScale);

    // The order sets the stacking: the backdrop goes under everything, the dialog goes over the
    // panels, and the status message is drawn last, on top.
    drawBackdrop();
    Header();
    drawPanels();
    endLostDrag();
    if (dialog) dialog->draw(*this);
    drawStatus();

    ImGui::PopFont();
    ImGui::End();
}

void EditorUi::drawBackdrop() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 night = rgba(10, 12, 20);
    dl->AddRectFilled(toPixels(0, 0), toPixels(1280, 392), night);
    // Overlapping translucent discs brighten toward the top-left corner.
    for (int n = 10; n >= 1; --n)
        dl->AddCircleFilled(toPixels(240, -60), 70.0f * static_cast<float>(n) * layoutScale,
                            rgba(40, 52, 112, 7), 64);
    dl->AddRectFilled(toPixels(0, 392), toPixels(1280, 800), night);
    // The light ground of the effect area, with a fixed grain of hairlines.
    vGradientRect(0, 394, 1280, 800, 0, rgba(230, 232, 237), rgba(201, 205, 213));
    // A fixed seed and a linear congruential step give the same grain every frame, so it does not
    // flicker. There are 854 hairlines, 1.5 units apart.
    uint32_t g = 7;
    for (float x = 0; x < 1280; x += 1.5f) {
        g = g * 1664525u + 1013904223u;
        // Bit 8 picks a white or a black hairline. White takes its alpha from the top four bits
        // plus 6 (6..21), and black from the top three bits plus 3 (3..10).
        const ImU32 c = (g & 0x100) ? rgba(255, 255, 255, static_cast<int>(g >> 28) + 6)
                                    : rgba(0, 0, 0, static_cast<int>(g >> 29) + 3);
        dl->AddLine(toPixels(x, 395), toPixels(x, 800), c, 1.0f);
    }
    // A bright 3-unit edge runs from 392 to 395. Under it, six shadow lines fade in alpha from 40
    // to 10.
    dl->AddRectFilled(toPixels(0, 392), toPixels(1280, 395), rgba(247, 248, 250));
    for (int i = 0; i <= 5; ++i) {
        const float y = 395.0f + static_cast<float>(i);
        dl->AddLine(toPixels(0, y), toPixels(1280, y), rgba(0, 0, 0, 40 - 6 * i), 1.0f);
    }
}

// Until each panel has its own file, its place shows the empty frame it is drawn on.
void EditorUi::drawPanels() {
    modulatorsPanel(kModulatorsX, kModulatorsY, kModulatorsW);
    envelopeEditor(kEnvelopesX, kEnvelopesY, kEnvelopesW);
    lfoPanel(0, kLfo1.x, kLfo1.y, kLfo1.w, kLfo1.h);
    lfoPanel(1, kLfo2.x, kLfo2.y, kLfo2.w, kLfo2.h);
    inputPanel(kInputLevel.x, kInputLevel.y, kInputLevel.w, kInputLevel.h);
    swingPanel(kSwing.x, kSwing.y, kSwing.w, kSwing.h);
    for (int slot = 0; slot < 6; ++slot)
        slotStrip(slot, kSlotX + kSlotPitch * static_cast<float>(slot), kSlotY, kSlotW, kSlotH);
    outputPanel(kRouting.x, kRouting.y, kRouting.w, kRouting.h);
}

void EditorUi::drawStatus() {
    if (statusText.empty()) return;
    // Once the time passes statusUntil, the text is cleared, so later frames return at the first
    // test.
    if (ImGui::GetTime() > statusUntil) {
        statusText.clear();
        return;
    }
    // The box is centred on the canvas middle (640) with 12 units of margin on each side, and the
    // text is centred within that width.
    const float w = textWidth(regular13, statusText.c_str()) + 24;
    ImGui::GetWindowDrawList()->AddRectFilled(toPixels(640 - w / 2, 54), toPixels(640 + w / 2, 78),
                                              rgba(42, 49, 80, 240), 8 * layoutScale);
    drawText(regular13, 640 - w / 2, 66, colText, statusText.c_str(), 0.5f, w);
}

} // namespace trvl
