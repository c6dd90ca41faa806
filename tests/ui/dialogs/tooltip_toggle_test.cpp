// The tool tip and the theme toggle, driven with generated pointer events.
#include <gtest/gtest.h>

#include "ui/dialogs/theme_toggle.h"
#include "ui/dialogs/tooltip.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {
namespace {

using namespace tk;

// Each test gets its own App and Root window and is skipped when no X display can be opened, so
// nothing carries over between tests.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        if (!App::display_available()) GTEST_SKIP() << "no X display";
        app = std::make_unique<App>();
        root = Root::create(*app);
        // The root gets a fixed size and position, and the update maps it, so widget positions
        // read later are real screen coordinates.
        root->set_geometry("600x400+40+30");
        app->update();
    }
    void TearDown() override {
        // The root is dropped before the App it was created from, so the window goes first and the
        // App it belongs to second.
        root.reset();
        app.reset();
    }
    // The update after each event lets every handler the event triggered run before the test
    // checks anything.
    void generate(const std::string& path, const std::string& event) {
        app->call({"event", "generate", path, event});
        app->update();
    }
    void click(const Widget& w) {
        // Press and release go to the same point 5 px inside the widget, with one update after
        // both, so a press-then-release handler sees a complete click.
        app->call({"event", "generate", w.path(), "<ButtonPress-1>", "-x", "5", "-y", "5"});
        app->call({"event", "generate", w.path(), "<ButtonRelease-1>", "-x", "5", "-y", "5"});
        app->update();
    }
    // Hint windows now open (top-level children anywhere below the root).
    int open_hints() {
        // Depth-first walk from "." over every child window, so a hint counts wherever it is
        // parented.
        int n = 0;
        std::vector<std::string> stack = {"."};
        while (!stack.empty()) {
            std::string w = stack.back();
            stack.pop_back();
            for (const auto& c : app->split_list(app->call({"winfo", "children", w}))) {
                // Only borderless top-level windows count; every child, hint or not, is still
                // pushed so its own children are visited.
                if (app->call({"winfo", "class", c}) == "Toplevel" && app->call({"wm", "overrideredirect", c}) == "1")
                    ++n;
                stack.push_back(c);
            }
        }
        return n;
    }
    std::string hint_text(const CTkToolTip& tip) {
        auto window = tip.tooltip_window();
        if (!window) return "<none>";
        auto kids = window->children();
        return kids.empty() ? "<empty>" : app->call({kids[0]->path(), "itemcget", "bv_text", "-text"});
    }

    std::unique_ptr<App> app;
    std::shared_ptr<Root> root;
};

TEST_F(Dialogs, ToolTipOpensOnceAndClosesOnLeave) {
    auto entry = Entry::create(*root, {.width = 48});
    entry->pack({.padx = 30, .pady = 30});
    app->update();
    CTkToolTip tip(entry, "Type a limit and press Enter");
    EXPECT_EQ(tip.widget(), entry);
    EXPECT_EQ(tip.text(), "Type a limit and press Enter");
    EXPECT_EQ(tip.tooltip_window(), nullptr);

    // A Leave that comes before any Enter must not open or close anything.
    generate(entry->event_target(), "<Leave>");  // leaving with no hint: nothing happens
    EXPECT_EQ(open_hints(), 0);
    generate(entry->event_target(), "<Enter>");
    auto first = tip.tooltip_window();
    ASSERT_NE(first, nullptr);
    // A repeated Enter must give back the same window, not a second one.
    generate(entry->event_target(), "<Enter>");  // entering again opens no second hint
    EXPECT_EQ(tip.tooltip_window(), first);
    EXPECT_EQ(open_hints(), 1);
    EXPECT_EQ(hint_text(tip), "Type a limit and press Enter");

    // Borderless, on top, 25 px right of and below the widget's top-left corner.
    EXPECT_EQ(app->call({"wm", "overrideredirect", first->path()}), "1");
    EXPECT_TRUE(first->topmost());
    // The hint sits at the widget's screen position plus 25 on each axis.
    EXPECT_EQ(first->root_x(), entry->root_x() + 25);
    EXPECT_EQ(first->root_y(), entry->root_y() + 25);
    // The hint's label: rounded, with its inner spacing, in the mode's colours.
    auto label = std::dynamic_pointer_cast<Label>(first->children().at(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->options().corner_radius, 6);
    EXPECT_EQ(label->options().padx, 8);
    EXPECT_EQ(label->options().pady, 4);
    EXPECT_EQ(label->options().font, (Font{"Segoe UI", 11, ""}));
    EXPECT_EQ(app->call({label->path(), "itemcget", "bv_text", "-fill"}), "#FFFFFF");
    // Changing the appearance mode repaints the open hint's text from #FFFFFF to #111111 with no
    // new event.
    app->set_appearance_mode("Dark");
    EXPECT_EQ(app->call({label->path(), "itemcget", "bv_text", "-fill"}), "#111111");

    generate(entry->event_target(), "<Leave>");
    EXPECT_EQ(tip.tooltip_window(), nullptr);
    // Leave destroys the hint window, not just hides it.
    EXPECT_FALSE(first->exists());
    EXPECT_EQ(open_hints(), 0);
}

TEST_F(Dialogs, ToolTipTextRules) {
    auto button = Button::create(*root, {.text = "?"});
    button->pack();
    app->update();
    // A tip with empty text opens no window on Enter.
    CTkToolTip empty(button, "");
    generate(button->path(), "<Enter>");
    EXPECT_EQ(empty.tooltip_window(), nullptr);
    EXPECT_EQ(open_hints(), 0);
    // The Leave ends the Enter on the button before the next widget is set up.
    generate(button->path(), "<Leave>");

    auto entry = Entry::create(*root);
    entry->pack();
    app->update();
    CTkToolTip tip(entry, "old text");
    tip.show_tooltip();
    // The new text is stored but not pushed into the open hint; it appears only when the hint is
    // shown again, and Chinese text and an emoji come back unchanged.
    tip.update_text("新的提示 🎵");
    EXPECT_EQ(hint_text(tip), "old text");  // the open hint keeps its text
    tip.hide_tooltip();
    tip.show_tooltip();
    EXPECT_EQ(hint_text(tip), "新的提示 🎵");
    tip.hide_tooltip();
    tip.hide_tooltip();  // closing twice is harmless
    EXPECT_EQ(open_hints(), 0);
}

TEST_F(Dialogs, ToolTipComesOnTopOfOtherHandlersAndOutlivesItsObject) {
    auto entry = Entry::create(*root, {.placeholder_text = "speed"});
    entry->pack();
    app->update();
    int mine = 0;
    // The program's own Enter handler, which the tip's binding must not replace.
    entry->bind("<Enter>", [&](const Event&) { ++mine; });
    { CTkToolTip tip(entry, "hint"); }  // the program dropped its handle; the widget keeps the binding
    // Enter both runs the program's handler once and opens a hint, so the tip adds its binding
    // beside the existing one.
    generate(entry->event_target(), "<Enter>");
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(open_hints(), 1);
    generate(entry->event_target(), "<Leave>");
    EXPECT_EQ(open_hints(), 0);
    // After the hint came and went, the entry is still empty with its placeholder showing.
    EXPECT_EQ(entry->get(), "");  // the entry's own placeholder handling is untouched
    EXPECT_TRUE(entry->placeholder_shown());
}

TEST_F(Dialogs, ToolTipNearTheScreenEdgeKeepsItsOffsets) {
    auto top = Toplevel::create(*root);
    top->set_overrideredirect(true);
    const int sw = std::stoi(app->call({"winfo", "screenwidth", "."}));
    const int sh = std::stoi(app->call({"winfo", "screenheight", "."}));
    // The window sits 20 px from the bottom-right screen corner, so the hint runs past the edge;
    // the checks below show its position is not moved back onto the screen.
    top->set_geometry("+" + std::to_string(sw - 20) + "+" + std::to_string(sh - 20));
    auto label = Label::create(*top, {.text = "edge"});
    label->pack();
    app->update();
    CTkToolTip tip(label, "a hint that runs off the screen");
    tip.show_tooltip();
    app->update();
    ASSERT_NE(tip.tooltip_window(), nullptr);
    EXPECT_EQ(tip.tooltip_window()->root_x(), label->root_x() + 25);
    EXPECT_EQ(tip.tooltip_window()->root_y(), label->root_y() + 25);
}

TEST_F(Dialogs, ThemeToggleStartsFromTheThemeName) {
    struct Case {
        std::string theme;
        bool dark;
    };
    // Only a case-insensitive match of the whole word "dark" starts dark: "DARK" does, while
    // "Darkish" and the empty name start light.
    const Case cases[] = {{"Dark", true},   {"dark", true}, {"DARK", true},
                          {"Light", false}, {"", false},    {"Darkish", false}};
    for (const auto& c : cases) {
        auto toggle = HorizontalThemeToggle::create(*root, c.theme);
        toggle->pack();
        EXPECT_EQ(toggle->is_dark(), c.dark) << c.theme;
        // The glyph leaves Tcl as standard UTF-8: a sun with its emoji selector, or a moon.
        EXPECT_EQ(app->call({toggle->path(), "itemcget", "bv_text", "-text"}), c.dark ? "\u2600\uFE0F" : "\U0001F319");
        EXPECT_EQ(toggle->face_color(), c.dark ? "#334155" : "#1E293B");
        EXPECT_EQ(app->call({toggle->path(), "itemcget", "bv_text", "-fill"}), c.dark ? "#FACC15" : "#00D2FF");
        // Each toggle is destroyed before the next case, so the root holds at most one.
        toggle->destroy();
    }
}

TEST_F(Dialogs, ThemeToggleClicksFlipAndReport) {
    std::vector<std::string> reported;
    // The callback cannot capture the toggle before create returns, so it reads this pointer,
    // which is set right after.
    HorizontalThemeToggle* self = nullptr;
    auto toggle = HorizontalThemeToggle::create(*root, "Dark", [&](const std::string& t) {
        // The toggle has repainted before it calls back: the glyph and face of the new theme.
        const bool dark = t == "Dark";
        EXPECT_EQ(self->is_dark(), dark);
        EXPECT_EQ(app->call({self->path(), "itemcget", "bv_text", "-text"}), dark ? "\u2600\uFE0F" : "\U0001F319");
        EXPECT_EQ(self->face_color(), dark ? "#334155" : "#1E293B");
        reported.push_back(t);
    });
    self = toggle.get();
    toggle->pack();
    app->update();
    // The toggle is 34 by 34 with radius 17, half its side, so its face is round.
    EXPECT_EQ(toggle->width(), 34);
    EXPECT_EQ(toggle->height(), 34);
    EXPECT_EQ(toggle->options().corner_radius, 17);
    EXPECT_EQ(toggle->options().font, (Font{"Segoe UI Emoji", 15, ""}));

    // Starting dark, the first click goes to light and reports "Light"; the second goes back and
    // reports "Dark".
    click(*toggle);
    EXPECT_FALSE(toggle->is_dark());
    EXPECT_EQ(app->call({toggle->path(), "itemcget", "bv_text", "-text"}), "\U0001F319");
    EXPECT_EQ(toggle->face_color(), "#1E293B");
    click(*toggle);
    EXPECT_TRUE(toggle->is_dark());
    EXPECT_EQ(reported, (std::vector<std::string>{"Light", "Dark"}));

    // Hover uses the state's own hover colour; the appearance mode does not change the look.
    app->call({"event", "generate", toggle->path(), "<Enter>"});
    EXPECT_EQ(toggle->face_color(), "#475569");
    app->set_appearance_mode("Light");
    EXPECT_EQ(toggle->face_color(), "#475569");
    app->call({"event", "generate", toggle->path(), "<Leave>"});
    // On Leave the face goes back to the dark state's resting colour.
    EXPECT_EQ(toggle->face_color(), "#334155");
}

TEST_F(Dialogs, ThemeToggleWithoutCommandOnlyFlipsAndFixesItsOwnOptions) {
    ButtonOptions further;
    // The toggle sets its own width and text over the given options, but passes the cursor
    // through.
    further.width = 200;  // fixed by the toggle
    further.text = "ignored";
    further.cursor = "hand2";  // passed on
    // With no command, a click only flips the state and repaints.
    auto toggle = HorizontalThemeToggle::create(*root, "Light", nullptr, further);
    toggle->pack();
    app->update();
    EXPECT_EQ(toggle->width(), 34);
    EXPECT_EQ(app->call({toggle->path(), "cget", "-cursor"}), "hand2");
    click(*toggle);
    // Light flips to dark and takes the dark face colour.
    EXPECT_TRUE(toggle->is_dark());
    EXPECT_EQ(toggle->face_color(), "#334155");
}

}  // namespace
}  // namespace brisvane
