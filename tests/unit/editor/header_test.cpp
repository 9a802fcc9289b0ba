// The header bar driven through ImGui's input queue, as a person uses it; the host side (events,
// rescans, dirty notices) shows what each action did.
#include "core/presets/factory_bank.h"
#include "tests/unit/editor/headless_editor.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <thread>
#endif

namespace trvl::test {
namespace {

// Centres of the header's controls (layout units).
constexpr float kPrevX = 233 + 14, kNextX = 605 + 14, kArrowY = 10.5f + 14;
constexpr float kNameX = 400, kNameY = 24.5f;

TEST(Header, LoadFactoryPresetAppliesOnlyRowsOfTheBank) {
    HeadlessEditor editor;
    editor.ui->loadFactoryPreset(3);
    EXPECT_EQ(editor.plugin->presetName, "AMP AMove");
    EXPECT_EQ(editor.plugin->factoryIndex, 3);
    EXPECT_EQ(editor.plugin->values.get(600), factoryPreset(3).values[600]);
    EXPECT_EQ(editor.host.rescans, 1);
    EXPECT_EQ(editor.host.dirtyNotices, 1);
    for (int row : {-1, 269, 100000}) {
        editor.ui->loadFactoryPreset(row);
        EXPECT_EQ(editor.plugin->factoryIndex, 3) << row;
    }
    EXPECT_EQ(editor.host.rescans, 1);
}

TEST(Header, PreviousAndNextWrapAroundTheBank) {
    struct Case {
        int from;
        float buttonX;
        int to;
    };
    const Case cases[] = {
        {-1, kPrevX, 268}, {-1, kNextX, 0}, {268, kNextX, 0}, {0, kPrevX, 268},
        {5, kPrevX, 4},    {5, kNextX, 6},  {300, kNextX, 0}, {300, kPrevX, 299},
    };
    for (const Case& c : cases) {
        HeadlessEditor editor;
        editor.plugin->factoryIndex = c.from;
        editor.click(c.buttonX, kArrowY);
        // A stored index past the bank (from a saved state) steps to a row outside it: ignored.
        const int expected = c.to > 268 ? c.from : c.to;
        EXPECT_EQ(editor.plugin->factoryIndex, expected)
            << c.from << (c.buttonX == kPrevX ? " prev" : " next");
        if (expected == c.to) {
            EXPECT_EQ(editor.plugin->presetName, factoryRow(c.to).name);
        }
    }
}

TEST(Header, CategoryTagAndNameStart) {
    HeadlessEditor editor;
    EditorUi& ui = *editor.ui;
    struct Case {
        const char* name;
        const char* shown;
        const char* category;
    };
    const Case cases[] = {
        {"AMP Crossover", "AMP Crossover", "AMP"},
        {"NoSpaceHere", "NoSpaceHere", ""},
        {"", "(no name)", "(no"},
        {" Leading", " Leading", ""},
    };
    for (const Case& c : cases) {
        editor.plugin->presetName = c.name;
        const PresetNameLayout layout = ui.presetNameLayout();
        EXPECT_EQ(layout.shown, c.shown);
        EXPECT_EQ(layout.category, c.category);
        if (*c.category) {
            EXPECT_FLOAT_EQ(layout.tagWidth, ui.textWidth(ui.semibold11, c.category) + 14) << c.name;
            EXPECT_FLOAT_EQ(layout.nameX, 273 + layout.tagWidth) << c.name;
        } else {
            EXPECT_FLOAT_EQ(layout.nameX, 267) << c.name;
        }
        editor.frame();
    }
}

TEST(Header, BarAndBeatText) {
    struct Case {
        double beats;
        const char* text;
    };
    const Case cases[] = {
        {9.5, "\u00b7 3.2"}, {-0.5, "\u00b7 0.4"}, {0.0, "\u00b7 1.1"}, {3.999, "\u00b7 1.4"},
        {4.0, "\u00b7 2.1"}, {-4.0, "\u00b7 0.1"}, {NAN, "\u00b7 1.1"}, {1e300, "\u00b7 1000000001.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(barBeatText(c.beats), c.text) << c.beats;
}

TEST(Header, BypassButtonSwitchesTheHostBypassWithGestures) {
    HeadlessEditor editor;
    editor.click(1070 + 37, 9.5f + 15);
    EXPECT_EQ(editor.plugin->bypass.load(), 1.0f);
    const auto events = editor.drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, HostEventKind::GestureBegin);
    EXPECT_EQ(events[1].kind, HostEventKind::ValueChange);
    EXPECT_EQ(events[1].paramId, 5000u);
    EXPECT_EQ(events[1].value, 1.0);
    EXPECT_EQ(events[2].kind, HostEventKind::GestureEnd);
    EXPECT_GE(editor.host.dirtyNotices, 1);
    editor.click(1070 + 37, 9.5f + 15);
    EXPECT_EQ(editor.plugin->bypass.load(), 0.0f);
    ASSERT_EQ(editor.drain().size(), 3u);
}

#ifdef _WIN32
// Cancels every file dialog of this process until destroyed, as a person pressing Cancel would:
// the system's dialogs are modal even without an owner window.
class DialogCanceller {
public:
    DialogCanceller() : thread_([this] { run(); }) {}
    ~DialogCanceller() {
        stop_ = true;
        thread_.join();
    }
    int cancelled() const { return cancelled_; }

private:
    void run() {
        while (!stop_) {
            HWND dialog = findFileDialog();
            if (dialog) {
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                ++cancelled_;
            }
            Sleep(dialog ? 500 : 50);
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<int> cancelled_{0};
    std::thread thread_;
};
#endif

TEST(Header, LoadAndSaveRunAfterTheFrame) {
#ifdef _WIN32
    DialogCanceller canceller;
#endif
    HeadlessEditor editor;
    editor.moveTo(922 + 30, 9.5f + 15);
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    editor.frame();
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    // The click queues the action; it has not run inside the frame.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    editor.ui->drawFrame();
    ImGui::Render();
    ASSERT_EQ(editor.ui->pendingActions.size(), 1u);
    EXPECT_EQ(editor.ui->statusText, "");
    auto actions = editor.ui->takePendingActions();
    EXPECT_TRUE(editor.ui->pendingActions.empty());
    for (auto& a : actions) a();
    // A cancelled dialog (without a display every dialog answers so) changes nothing and says
    // nothing.
    EXPECT_EQ(editor.ui->dialog, nullptr);
    editor.click(996 + 30, 9.5f + 15);
    for (auto& a : editor.ui->takePendingActions()) a();
    EXPECT_EQ(editor.ui->dialog, nullptr);
    EXPECT_EQ(editor.ui->statusText, "");
    EXPECT_EQ(editor.plugin->presetName, "Empty Preset");
#ifdef _WIN32
    EXPECT_GE(canceller.cancelled(), 2) << "both buttons opened the system's dialog";
#endif
}

TEST(Header, ClickOpensTheFactoryMenuWithOnlyTheCurrentGroupOpen) {
    HeadlessEditor editor;
    editor.ui->loadFactoryPreset(70); // "FLT BP From The Deep"
    editor.click(kNameX, kNameY);
    ASSERT_TRUE(editor.popupOpen());
    editor.frame();
    ImGuiWindow* popup = editor.popupWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_FLOAT_EQ(popup->Pos.x, 229);
    EXPECT_FLOAT_EQ(popup->Pos.y, 44);
    EXPECT_FLOAT_EQ(popup->Size.x, 408);
    EXPECT_LE(popup->Size.y, 520);
    for (const char* group : {"Empty", "AMP", "DIST", "ECHO", "EXC", "FLT", "GLTCH", "VINYL"})
        EXPECT_EQ(popup->StateStorage.GetInt(popup->GetID(group), -1), std::string(group) == "FLT" ? 1 : 0)
            << group;

    // Keyboard: down to the FLT group, collapse it, leave the menu.
    for (int i = 0; i < 5; ++i) editor.key(ImGuiKey_DownArrow);
    editor.key(ImGuiKey_LeftArrow);
    EXPECT_EQ(popup->StateStorage.GetInt(popup->GetID("FLT"), -1), 0);
    editor.key(ImGuiKey_Escape);
    EXPECT_FALSE(editor.popupOpen());

    // Reopened with the current preset in the collapsed group: it stays collapsed.
    editor.ui->loadFactoryPreset(71);
    editor.click(kNameX, kNameY);
    ASSERT_TRUE(editor.popupOpen());
    editor.frame();
    EXPECT_EQ(popup->StateStorage.GetInt(popup->GetID("FLT"), -1), 0);
}

TEST(Header, PickingARowInTheMenuLoadsIt) {
    HeadlessEditor editor; // factoryIndex -1: every group starts closed
    editor.click(kNameX, kNameY);
    ASSERT_TRUE(editor.popupOpen());
    editor.key(ImGuiKey_DownArrow);  // AMP
    editor.key(ImGuiKey_RightArrow); // opens it
    editor.key(ImGuiKey_DownArrow);  // AMP 2Band Sidechain
    editor.key(ImGuiKey_DownArrow);  // AMP 3-band Limiter
    editor.key(ImGuiKey_Space);
    EXPECT_EQ(editor.plugin->factoryIndex, 2);
    EXPECT_EQ(editor.plugin->presetName, "AMP 3-band Limiter");
    EXPECT_EQ(editor.host.rescans, 1);
    editor.frame();
    EXPECT_FALSE(editor.popupOpen());
}

TEST(Header, DoubleClickRenamesByTyping) {
    struct Case {
        const char* typed;
        ImGuiKey leave;
        const char* name;
    };
    const Case cases[] = {
        {"Deep Pad", ImGuiKey_Enter, "Deep Pad"},
        {"Дип Пэд", ImGuiKey_Enter, "Дип Пэд"},
        {"Thrown away", ImGuiKey_Escape, "AMP AMove"}, // Escape restores the text the field began with
    };
    for (const Case& c : cases) {
        HeadlessEditor editor;
        editor.ui->loadFactoryPreset(3);
        const int dirtyBefore = editor.host.dirtyNotices;
        editor.doubleClick(kNameX, kNameY);
        EXPECT_TRUE(editor.ui->renaming);
        EXPECT_STREQ(editor.ui->nameBuffer, "AMP AMove");
        editor.frame(); // the field takes the focus
        editor.frame();
        EXPECT_FALSE(editor.popupOpen());
        EXPECT_TRUE(ImGui::GetIO().WantTextInput);
        editor.type(c.typed); // all text was selected: typing replaces it
        EXPECT_STREQ(editor.ui->nameBuffer, c.typed);
        editor.key(c.leave);
        EXPECT_FALSE(editor.ui->renaming) << c.typed;
        EXPECT_EQ(editor.plugin->presetName, c.name);
        EXPECT_EQ(editor.plugin->factoryIndex, -1); // neither menu row is highlighted any more
        EXPECT_GT(editor.host.dirtyNotices, dirtyBefore);
        EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    }
}

TEST(Header, ALongNameIsCutAtACharacterBoundary) {
    HeadlessEditor editor;
    std::string name(62, 'a');
    name += "\u0416\u0416"; // two-byte characters across the 63-byte limit
    editor.plugin->presetName = name;
    editor.doubleClick(kNameX, kNameY);
    ASSERT_TRUE(editor.ui->renaming);
    EXPECT_EQ(std::string(editor.ui->nameBuffer), std::string(62, 'a'));
}

} // namespace
} // namespace trvl::test
