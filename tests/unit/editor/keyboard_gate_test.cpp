// The keyboard gate around the editor's frames: keys typed while the name field is still opening
// all reach it, and the editor claims the keyboard exactly while a field holds or is taking it.
#include "editor/keyboard_gate.h"
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace trvl::test {
namespace {

constexpr float kNameX = 400, kNameY = 24.5f;

// What a keyboard layer queues for each character, as the X11 and Win32 layers do: press, text,
// release; Enter at the end.
void queueTyping(const std::string& text) {
    ImGuiIO& io = ImGui::GetIO();
    for (char c : text) {
        const ImGuiKey key = c == ' ' ? ImGuiKey_Space : static_cast<ImGuiKey>(ImGuiKey_A + (c | 0x20) - 'a');
        io.AddKeyEvent(key, true);
        io.AddInputCharacter(static_cast<unsigned>(c));
        io.AddKeyEvent(key, false);
    }
    io.AddKeyEvent(ImGuiKey_Enter, true);
    io.AddKeyEvent(ImGuiKey_Enter, false);
}

// The second press of a double-click and the whole typed name arrive together, before the frame
// that sees the double-click: the field is asked for in that frame and active two frames later.
TEST(KeyboardGate, KeysTypedWhileTheNameFieldOpensAllReachIt) {
    struct Case {
        bool gated;
        bool renamed;
    };
    // Without the gate the frames before the field is active take the first keys.
    const Case cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        HeadlessEditor editor;
        KeyboardGate gate;
        if (c.gated) editor.gate = &gate;
        editor.ui->loadFactoryPreset(3);
        editor.click(kNameX, kNameY);
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        queueTyping("Night Drive");
        editor.frame();
        ASSERT_TRUE(editor.ui->renaming) << c.gated;
        if (c.gated) {
            EXPECT_TRUE(gate.wantsKeys()) << "from the frame that asked for the field";
        }
        for (int i = 0; i < 80 && editor.ui->renaming; ++i) editor.frame();
        EXPECT_FALSE(editor.ui->renaming) << c.gated;
        EXPECT_EQ(editor.plugin->presetName == "Night Drive", c.renamed) << editor.plugin->presetName;
        if (c.gated) {
            EXPECT_FALSE(gate.wantsKeys()) << "Enter ended the field";
        }
    }
}

TEST(KeyboardGate, ClaimsTheKeyboardOnlyWhileAFieldHoldsOrTakesIt) {
    HeadlessEditor editor;
    KeyboardGate gate;
    editor.gate = &gate;
    editor.frame();
    EXPECT_FALSE(gate.wantsKeys());
    editor.key(ImGuiKey_Space); // no field: a key goes by
    EXPECT_FALSE(gate.wantsKeys());

    editor.doubleClick(kNameX, kNameY);
    EXPECT_TRUE(gate.wantsKeys());
    editor.frame();
    editor.frame();
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(gate.wantsKeys());
    editor.key(ImGuiKey_Escape);
    EXPECT_FALSE(editor.ui->renaming);
    EXPECT_FALSE(gate.wantsKeys());
}

// A field asked for that never becomes active (here: asked for without its focus request) keeps
// the keys only for a few frames, then lets them go and gives up the keyboard.
TEST(KeyboardGate, AFieldThatNeverOpensLetsTheKeysGo) {
    HeadlessEditor editor;
    KeyboardGate gate;
    editor.gate = &gate;
    editor.ui->renaming = true;
    editor.frame();
    EXPECT_TRUE(gate.wantsKeys());
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Space, true);
    int frames = 0;
    while (frames < 100 && !ImGui::IsKeyDown(ImGuiKey_Space)) {
        editor.frame();
        ++frames;
    }
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_Space));
    EXPECT_LT(frames, 20);
    EXPECT_FALSE(gate.wantsKeys());
}

} // namespace
} // namespace trvl::test
