// The widgets driven by generated events: the program-set-value contract, hover colours,
// placeholders, appearance modes, scrolling, and smooth rounded shapes on screen.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <optional>
#include <thread>

#include "display.h"
#include "tk_fixture.h"

namespace brisvane::tk::testing {
namespace {

using Widgets = TkTest;

// A value wider than the menu's face is cut with "…" before the arrow; fit_values widens the
// menu to its longest value instead, and never narrows it.
TEST_F(Widgets, OptionMenuValuesStayBeforeTheArrow) {
    const std::string longest = "10 min (recomendado) — Ежедневно";
    auto menu = OptionMenu::create(*root, {.values = {"3", longest}, .width = 80});
    menu->pack();
    app->update();
    menu->set(longest);
    app->update();
    const std::string shown = text_of(menu->path());
    ASSERT_TRUE(shown.ends_with("…")) << shown;
    EXPECT_EQ(longest.rfind(shown.substr(0, shown.size() - std::string("…").size()), 0), 0u) << shown;
    EXPECT_EQ(menu->get(), longest);
    const int narrow = menu->width();

    menu->fit_values();
    app->update();
    EXPECT_EQ(text_of(menu->path()), longest);
    EXPECT_GT(menu->width(), narrow);

    auto wide = OptionMenu::create(*root, {.values = {"a", "b"}, .width = 300});
    wide->pack();
    wide->fit_values();
    app->update();
    EXPECT_EQ(wide->width(), app->px(300));
}

TEST_F(Widgets, ProgramSetValuesRunNoCommandButUserActionsDo) {
    int box_runs = 0, slider_runs = 0, menu_runs = 0;
    double slider_value = -1;
    std::string chosen;
    auto box = CheckBox::create(*root, {.text = "Autostart", .command = [&] { ++box_runs; }});
    auto slider = Slider::create(
        *root, {.width = 200, .height = 16, .from = 0, .to = 20, .number_of_steps = 200, .command = [&](double v) {
                    ++slider_runs, slider_value = v;
                }});
    auto menu = OptionMenu::create(*root, {.values = {"English", "繁體中文", "Deutsch"},
                                           .command = [&](const std::string& v) { ++menu_runs, chosen = v; }});
    box->pack();
    slider->pack();
    menu->pack();
    app->update();

    // From the program: values change, no command runs.
    box->select();
    EXPECT_EQ(box->get(), 1);
    box->deselect();
    EXPECT_EQ(box->get(), 0);
    slider->set(35);  // clamped to the range
    EXPECT_DOUBLE_EQ(slider->get(), 20);
    slider->set(5.04);  // snapped to a 0.1 step
    EXPECT_NEAR(slider->get(), 5.0, 1e-9);
    menu->set("Deutsch");
    EXPECT_EQ(menu->get(), "Deutsch");
    EXPECT_EQ(text_of(menu->path()), "Deutsch");
    EXPECT_EQ(box_runs + slider_runs + menu_runs, 0);

    // From the user.
    click(*box);
    EXPECT_EQ(box->get(), 1);
    EXPECT_EQ(box_runs, 1);
    click(*box);
    EXPECT_EQ(box->get(), 0);
    EXPECT_EQ(box_runs, 2);

    const int w = slider->width();
    generate(slider->path(), "<ButtonPress-1>", {"-x", std::to_string(w - 1), "-y", "8"});
    EXPECT_EQ(slider_runs, 1);
    EXPECT_DOUBLE_EQ(slider_value, 20);
    generate(slider->path(), "<ButtonPress-1>", {"-x", "0", "-y", "8"});
    EXPECT_DOUBLE_EQ(slider->get(), 0);
    // Dragging moves in steps of 0.1 and reports each position.
    generate(slider->path(), "<B1-Motion>", {"-x", std::to_string(8 + (w - 16) / 4), "-y", "8", "-state", "256"});
    EXPECT_NEAR(slider_value, 5.0, 1e-9);
    EXPECT_EQ(slider_runs, 3);

    // A click opens the drop-down under the menu; its entry runs the command with the chosen text.
    // The drop-down is looked at and answered from a callback: on Windows it runs its own loop.
    std::optional<ScreenArea> posted;
    app->after(100, [&] {
        posted = posted_menu_area(*app, menu->menu_path());
        app->exec({menu->menu_path(), "invoke", 1});
        close_posted_menu(*app, menu->menu_path());
    });
    generate(menu->path(), "<ButtonPress-1>", {"-x", "5", "-y", "5"});
    for (int i = 0; i < 100 && menu_runs == 0; ++i) {
        app->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(posted.has_value()) << "no drop-down was posted";
    EXPECT_GE(posted->y, menu->root_y() + menu->height());
    app->update();
    EXPECT_EQ(menu_runs, 1);
    EXPECT_EQ(chosen, "繁體中文");
    EXPECT_EQ(menu->get(), "繁體中文");
}

TEST_F(Widgets, SettingTheValueShownSendsNothingToTk) {
    // A card as the polling refresh sees it, and a window; each case sets values other than
    // those the widgets were made with, then sets the same values again.
    auto card = Frame::create(*root, {.corner_radius = 8, .border_width = 1, .fg_color = {"#FFFFFF", "#2B2B2B"}});
    card->pack({.fill = "x", .padx = 5, .pady = 5});
    auto caption = Label::create(*card, {.text = "...", .anchor = "w"});
    auto pause = Button::create(*card, {.text = "Pause", .width = 65, .height = 24});
    auto bar = ProgressBar::create(*card, {.height = 8});
    auto slider = Slider::create(*card, {.from = 0, .to = 20, .number_of_steps = 200});
    auto menu = OptionMenu::create(*card, {.values = {"English", "Deutsch"}});
    auto box = CheckBox::create(*card, {.text = "Autostart"});
    auto entry = Entry::create(*card, {.placeholder_text = "MB/s"});
    auto text = TextBox::create(*card, {.height = 40});
    auto rows = Frame::create(*card, {.fg_color = Color::transparent()});
    for (Widget* w : std::initializer_list<Widget*>{caption.get(), pause.get(), bar.get(), slider.get(), menu.get(),
                                                    box.get(), entry.get(), text.get()})
        w->pack({.fill = "x"});
    auto window = Toplevel::create(*root);
    app->update();

    struct Case {
        const char* name;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"frame",
         [&] {
             card->set_fg_color({"#FFF8E1", "#3E3A2B"});
             card->set_border_color({"#F0C36D", "#8A6D1F"});
             card->set_border_width(2);
             card->set_corner_radius(10);
             card->set_height(120);
             card->set_width(300);
         }},
        {"label",
         [&] {
             caption->set_text("📁 Movies (3 files)");
             caption->set_text_color({"#222222", "#EEEEEE"});
             caption->set_fg_color("#DDEEFF");
             caption->set_font({"Segoe UI", 13, "bold"});
         }},
        {"button",
         [&] {
             pause->set_text("▶️ Resume");
             pause->set_fg_color("#0088AA");
             pause->set_hover_color({"#ABB2B9", "#556677"});
             pause->set_text_color("#FFFFFF");
             pause->set_border_color("#123456");
             pause->set_font({"Segoe UI", 12, ""});
             pause->set_state("disabled");
         }},
        {"progress bar",
         [&] {
             bar->set(0.42);
             bar->set_progress_color("#00AA88");
         }},
        {"slider", [&] { slider->set(7.3); }},
        {"option menu",
         [&] {
             menu->set_values({"English", "Deutsch", "日本語"});
             menu->set("日本語");
         }},
        {"check box",
         [&] {
             box->select();
             box->set_text("Launch at startup");
         }},
        {"entry",
         [&] {
             entry->set_placeholder_text("Mo/s");
             entry->set_show("*");
             entry->set_state("disabled");
         }},
        {"text box",
         [&] {
             text->set_state("disabled");
             text->set_height(60);
             text->set_width(150);
         }},
        {"packing",
         [&] {
             rows->pack({.fill = "x", .padx = 10, .pady = {2, 8}});
         }},
        {"cursor", [&] { caption->set_cursor("hand2"); }},
        {"window",
         [&] {
             window->set_title("⚙️ Advanced Settings");
             window->set_minsize(750, 450);
             window->set_resizable(false, false);
             window->set_topmost(true);
             window->set_fg_color({"#F4F6F9", "#1A1A1A"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TkCalls before = app->tk_calls();
        c.set();
        EXPECT_GT(app->tk_calls().changes, before.changes);  // the first time something changes
        app->update();
        const TkCalls shown = app->tk_calls();
        c.set();
        EXPECT_EQ(app->tk_calls().total(), shown.total());
    }
    const TkCalls packed = app->tk_calls();
    rows->pack_forget();
    EXPECT_GT(app->tk_calls().changes, packed.changes);
    const TkCalls forgotten = app->tk_calls();
    rows->pack_forget();
    EXPECT_EQ(app->tk_calls().total(), forgotten.total());
    rows->pack({.fill = "x", .padx = 10, .pady = {2, 8}});
    EXPECT_EQ(app->query({"winfo", "manager", rows->path()}), "pack");

    // A whole refresh with nothing changed costs nothing; one changed text costs that label only.
    const TkCalls before = app->tk_calls();
    for (const auto& c : cases) c.set();
    EXPECT_EQ(app->tk_calls().total(), before.total());
    caption->set_text("📁 Movies (4 files)");
    EXPECT_GT(app->tk_calls().total(), before.total());
    EXPECT_EQ(text_of(caption->path()), "📁 Movies (4 files)");
}

// The decimal text of `value` with `decimals` places, read back as a double.
double decimal(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::strtod(text, nullptr);
}

TEST_F(Widgets, SliderReadsBackExactlyTheStepItShows) {
    // A schedule compares the slider with its target on every tick and sets the target again when
    // they differ: a value that does not read back exactly would be set again forever.
    struct Case {
        double from, to;
        int steps;
        int decimals;  // of one step
    };
    const Case cases[] = {{0, 20, 200, 1},  {0, 1, 100, 2},    {-5, 5, 20, 1}, {1, 3, 20, 1},
                          {0.5, 2.5, 8, 2}, {0, 100, 1000, 1}, {20, 0, 200, 1}};
    for (const auto& c : cases) {
        char name[64];
        std::snprintf(name, sizeof name, "%g..%g in %d steps", c.from, c.to, c.steps);
        SCOPED_TRACE(name);
        double dragged = -1;
        auto slider = Slider::create(
            *root, {.width = 220, .from = c.from, .to = c.to, .number_of_steps = c.steps, .command = [&](double v) {
                        dragged = v;
                    }});
        slider->pack();
        app->update();
        for (int k = 0; k <= c.steps; ++k) {
            const double target = decimal(c.from + (c.to - c.from) * k / c.steps, c.decimals);
            slider->set(target);
            ASSERT_EQ(slider->get(), target) << "step " << k << " reads " << std::setprecision(17) << slider->get();
            const TkCalls shown = app->tk_calls();
            slider->set(target);
            EXPECT_EQ(app->tk_calls().total(), shown.total());
        }
        // What the user drags to is a step's decimal as well.
        for (int x = 0; x < slider->width(); ++x) {
            generate(slider->path(), "<ButtonPress-1>", {"-x", std::to_string(x), "-y", "8"});
            ASSERT_EQ(dragged, decimal(dragged, c.decimals))
                << "x " << x << " gives " << std::setprecision(17) << dragged;
            ASSERT_EQ(slider->get(), dragged);
            const TkCalls shown = app->tk_calls();
            slider->set(dragged);
            EXPECT_EQ(app->tk_calls().total(), shown.total());
        }
        slider->destroy();
    }
    // Without steps a value stays as given; steps that are no decimals still read back stably.
    auto free = Slider::create(*root, {.from = 0, .to = 100});
    for (double v : {7.3, 33.33, 0.1 + 0.2, 99.99999}) {
        free->set(v);
        EXPECT_EQ(free->get(), v);
    }
    auto thirds = Slider::create(*root, {.from = 0, .to = 1, .number_of_steps = 3});
    for (double v : {0.0, 0.3, 0.34, 0.66, 0.7, 1.0}) {
        thirds->set(v);
        const double shown = thirds->get();
        thirds->set(shown);
        EXPECT_EQ(thirds->get(), shown);
    }
}

TEST_F(Widgets, EntryPlaceholderReadsAsEmpty) {
    auto entry = Entry::create(*root, {.placeholder_text = "/ (預設根目錄)"});
    auto other = Entry::create(*root);
    entry->pack();
    other->pack();
    app->update();
    EXPECT_TRUE(entry->placeholder_shown());
    EXPECT_EQ(entry->get(), "");
    EXPECT_EQ(app->call({entry->entry_path(), "get"}), "/ (預設根目錄)");  // what the user sees

    entry->focus_force();
    generate(entry->entry_path(), "<FocusIn>");
    EXPECT_FALSE(entry->placeholder_shown());
    EXPECT_EQ(app->call({entry->entry_path(), "get"}), "");
    entry->insert(0, "/Movies");
    EXPECT_EQ(entry->get(), "/Movies");

    entry->delete_text(0);
    other->focus_force();
    generate(entry->entry_path(), "<FocusOut>");
    EXPECT_TRUE(entry->placeholder_shown());
    EXPECT_EQ(entry->get(), "");

    // Inserting from the program replaces the placeholder; a masked entry masks only real text.
    entry->insert(0, "x");
    EXPECT_EQ(entry->get(), "x");
    auto pass = Entry::create(*root, {.placeholder_text = "password", .show = "*"});
    pass->pack();
    app->update();
    EXPECT_EQ(app->call({pass->entry_path(), "cget", "-show"}), "");
    pass->insert(0, "secret");
    EXPECT_EQ(app->call({pass->entry_path(), "cget", "-show"}), "*");
    EXPECT_EQ(pass->get(), "secret");

    // Filled by the program with what was stored, the field shows the placeholder when that is
    // empty (cleared, then an empty text inserted), and the text when it is not; while the user
    // is in the field, it stays empty for typing.
    auto url = Entry::create(*root, {.placeholder_text = "https://example.com/dav"});
    url->pack();
    app->update();
    for (const std::string stored : {"", "https://h/dav", ""}) {
        url->clear();
        url->insert(0, stored);
        EXPECT_EQ(url->placeholder_shown(), stored.empty()) << stored;
        EXPECT_EQ(app->call({url->entry_path(), "get"}), stored.empty() ? "https://example.com/dav" : stored);
        EXPECT_EQ(url->get(), stored);
    }
    url->focus_force();
    generate(url->entry_path(), "<FocusIn>");
    url->clear();
    url->insert(0, "");
    EXPECT_FALSE(url->placeholder_shown());
    EXPECT_EQ(app->call({url->entry_path(), "get"}), "");

    // A new placeholder text shows at once while the placeholder is up.
    auto speed = Entry::create(*root, {.placeholder_text = "MB/s"});
    speed->pack();
    speed->set_placeholder_text("Mo/s");
    EXPECT_EQ(app->call({speed->entry_path(), "get"}), "Mo/s");
    EXPECT_EQ(speed->get(), "");
}

TEST_F(Widgets, ProgramHandlersComeOnTopOfTheWidgetsOwn) {
    auto entry = Entry::create(*root, {.placeholder_text = "hint"});
    auto other = Entry::create(*root);
    entry->pack();
    other->pack();
    app->update();
    std::string seen_in_handler = "unset";
    int returns = 0, key_releases = 0;
    entry->bind("<FocusOut>", [&](const Event&) { seen_in_handler = entry->get(); });
    entry->bind("<Return>", [&](const Event&) { ++returns; });
    entry->bind("<KeyRelease>", [&](const Event&) { ++key_releases; });
    entry->focus_force();
    generate(entry->entry_path(), "<FocusIn>");
    generate(entry->entry_path(), "<KeyPress>", {"-keysym", "a"});
    generate(entry->entry_path(), "<KeyRelease>", {"-keysym", "a"});
    EXPECT_EQ(entry->get(), "a");  // Tk's own entry bindings still type
    EXPECT_EQ(key_releases, 1);
    generate(entry->entry_path(), "<KeyPress>", {"-keysym", "Return"});
    EXPECT_EQ(returns, 1);
    entry->delete_text(0);
    other->focus_force();
    generate(entry->entry_path(), "<FocusOut>");
    EXPECT_EQ(seen_in_handler, "");
    EXPECT_TRUE(entry->placeholder_shown());  // the widget's own handler ran too

    // Rebinding replaces the program's earlier handler, never the widget's own hover.
    auto button = Button::create(*root, {.text = "b", .fg_color = "#111111", .hover_color = "#222222"});
    button->pack();
    app->update();
    int first = 0, second = 0;
    button->bind("<Enter>", [&](const Event&) { ++first; });
    button->bind("<Enter>", [&](const Event&) { ++second; });
    generate(button->path(), "<Enter>");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(button->face_color(), "#222222");
    button->bind(
        "<Enter>", [&](const Event&) { ++first; }, true);
    generate(button->path(), "<Leave>");
    generate(button->path(), "<Enter>");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_F(Widgets, HoverColoursFollowThePointer) {
    struct Case {
        Color fg, hover;
        std::string normal, hot;
    };
    const Case cases[] = {{"#27AE60", "#219653", "#27AE60", "#219653"},
                          {Color::transparent(), {"#D5D8DC", "#3A3A3A"}, "", "#D5D8DC"},
                          {{"#D5D8DC", "#34495E"}, {"#ABB2B9", "#2C3E50"}, "#D5D8DC", "#ABB2B9"}};
    for (const auto& c : cases) {
        auto b = Button::create(*root, {.text = "Add", .fg_color = c.fg, .hover_color = c.hover});
        b->pack();
        app->update();
        EXPECT_EQ(b->face_color(), c.normal);
        const std::string drawn_normal = drawing_of(b->path());
        generate(b->path(), "<Enter>");
        EXPECT_TRUE(b->hovered());
        EXPECT_EQ(b->face_color(), c.hot);
        EXPECT_NE(drawing_of(b->path()), drawn_normal);  // the canvas was repainted
        generate(b->path(), "<Leave>");
        EXPECT_EQ(b->face_color(), c.normal);
        EXPECT_EQ(drawing_of(b->path()), drawn_normal);
    }
    // A disabled button neither lights up nor runs its command.
    int runs = 0;
    auto d = Button::create(
        *root, {.text = "off", .fg_color = "#111111", .hover_color = "#222222", .state = "disabled", .command = [&] {
                    ++runs;
                }});
    d->pack();
    app->update();
    generate(d->path(), "<Enter>");
    EXPECT_EQ(d->face_color(), "#111111");
    click(*d);
    EXPECT_EQ(runs, 0);
    d->set_state("normal");
    click(*d);
    EXPECT_EQ(runs, 1);
    // A press that is released outside the button is no click.
    generate(d->path(), "<ButtonPress-1>", {"-x", "3", "-y", "3"});
    generate(d->path(), "<ButtonRelease-1>", {"-x", "-40", "-y", "3"});
    EXPECT_EQ(runs, 1);
}

TEST_F(Widgets, AppearanceModeRecoloursEveryLiveWidgetAtOnce) {
    auto frame = Frame::create(*root, {.fg_color = {"#FFFFFF", "#2B2B2B"}});
    frame->pack({.fill = "both", .expand = true});
    auto label = Label::create(*frame, {.text = "Total", .text_color = {"#222222", "#FFFFFF"}});
    auto fixed = Button::create(*frame, {.text = "Delete", .fg_color = "#C0392B"});
    auto text = TextBox::create(*frame, {.fg_color = {"#F8F9F9", "#111827"}, .text_color = {"#333333", "#10B981"}});
    auto row = Frame::create(*frame, {.fg_color = Color::transparent()});
    auto inner = Label::create(*row, {.text = "inside a transparent row"});
    for (Widget* w : std::initializer_list<Widget*>{label.get(), fixed.get(), text.get(), row.get(), inner.get()})
        w->pack();
    root->set_fg_color({"#F4F6F9", "#1A1A1A"});
    app->update();
    auto frame_fill = [&] { return first_fill(frame->path(), "rectangle"); };
    EXPECT_EQ(frame_fill(), "#FFFFFF");
    EXPECT_EQ(text_fill(label->path()), "#222222");
    EXPECT_EQ(app->call({text->text_path(), "cget", "-background"}), "#F8F9F9");
    EXPECT_EQ(app->call({".", "cget", "-background"}), "#F4F6F9");

    app->set_appearance_mode("Dark");
    EXPECT_EQ(app->appearance_mode(), "Dark");
    EXPECT_EQ(frame_fill(), "#2B2B2B");
    EXPECT_EQ(text_fill(label->path()), "#FFFFFF");
    EXPECT_EQ(app->call({label->path(), "cget", "-background"}), "#2B2B2B");  // shows its parent
    EXPECT_EQ(app->call({inner->path(), "cget", "-background"}), "#2B2B2B");  // through the transparent row
    EXPECT_EQ(fixed->face_color(), "#C0392B");                                // a single colour stays
    EXPECT_EQ(app->call({text->text_path(), "cget", "-foreground"}), "#10B981");
    EXPECT_EQ(app->call({".", "cget", "-background"}), "#1A1A1A");

    // A widget made while dark starts dark; switching back recolours it as well.
    auto late = Label::create(*frame, {.text = "late", .text_color = {"#000001", "#FFFFFE"}});
    late->pack();
    EXPECT_EQ(text_fill(late->path()), "#FFFFFE");
    app->set_appearance_mode("light");
    EXPECT_EQ(text_fill(late->path()), "#000001");
    EXPECT_EQ(frame_fill(), "#FFFFFF");

    // A parent changing its colour carries its children along (a card going from running to paused).
    frame->set_fg_color({"#F0F2F5", "#222D32"});
    EXPECT_EQ(app->call({label->path(), "cget", "-background"}), "#F0F2F5");
}

TEST_F(Widgets, ScreenShowsTheModesColoursAndSmoothCorners) {
    root->set_fg_color("#000000");
    auto button = Button::create(*root, {.text = "",
                                         .width = 120,
                                         .height = 60,
                                         .corner_radius = 20,
                                         .fg_color = {"#FF0000", "#0000FF"},
                                         .hover = false});
    button->pack({.padx = 20, .pady = 20});
    // Other test programs share the display: keep this window above theirs.
    root->set_geometry("+300+260");
    root->set_topmost(true);
    root->lift();
    app->update();
    app->exec({"after", "150"});
    app->update();
    const int x = button->root_x(), y = button->root_y();
    EXPECT_EQ(screen_pixel(x + 60, y + 30), (Rgb{255, 0, 0}));
    // On the rounded corner's edge the colour is blended with the black behind it.
    bool blended = false;
    for (int i = 0; i < 20 && !blended; ++i) {
        Rgb p = screen_pixel(x + i, y + (20 - i) / 3);
        blended = p.r > 10 && p.r < 245;
    }
    EXPECT_TRUE(blended);
    EXPECT_EQ(screen_pixel(x, y), (Rgb{0, 0, 0}));
    app->set_appearance_mode("Dark");
    app->update();
    EXPECT_EQ(screen_pixel(x + 60, y + 30), (Rgb{0, 0, 255}));
}

TEST_F(Widgets, ScrollableFramesScrollByUnitsAndWheel) {
    auto list = ScrollableFrame::create(*root, {.height = 120});
    list->pack({.fill = "x"});
    std::vector<std::shared_ptr<Label>> rows;
    for (int i = 0; i < 40; ++i) {
        rows.push_back(Label::create(*list, {.text = "row " + std::to_string(i)}));
        rows.back()->pack({.fill = "x"});
    }
    auto strip = ScrollableFrame::create(*root, {.orientation = "horizontal", .width = 200, .height = 36});
    strip->pack({.fill = "x"});
    for (int i = 0; i < 12; ++i)
        Button::create(*strip, {.text = "Tab", .width = 95})->pack({.side = "left", .padx = 3});
    auto short_list = ScrollableFrame::create(*root, {.height = 200});
    short_list->pack({.fill = "x"});
    Label::create(*short_list, {.text = "only row"})->pack();
    root->set_geometry("400x700+0+0");
    app->update();

    EXPECT_DOUBLE_EQ(list->view().first, 0.0);
    EXPECT_LT(list->view().second, 1.0);
    list->scroll(70);
    const double after_units = list->view().first;
    EXPECT_GT(after_units, 0.0);
    list->scroll(-70);
    EXPECT_DOUBLE_EQ(list->view().first, 0.0);

    // The X11 wheel over a row scrolls the frame it is in; the Windows wheel event too.
    generate(rows[3]->path(), "<Button-5>");
    const double after_wheel = list->view().first;
    EXPECT_GT(after_wheel, 0.0);
    generate(rows[3]->path(), "<MouseWheel>", {"-delta", "-240"});
    EXPECT_GT(list->view().first, after_wheel);
    generate(rows[3]->path(), "<Button-4>");
    generate(rows[3]->path(), "<Button-4>");
    generate(rows[3]->path(), "<Button-4>");
    EXPECT_DOUBLE_EQ(list->view().first, 0.0);
    // Shift+wheel is for horizontal frames; the vertical list stays.
    generate(rows[3]->path(), "<Shift-Button-5>");
    EXPECT_DOUBLE_EQ(list->view().first, 0.0);

    // The tab strip scrolls sideways by 70 units in either direction, never before its start.
    strip->scroll(-70);
    EXPECT_DOUBLE_EQ(strip->view().first, 0.0);
    strip->scroll(70);
    EXPECT_GT(strip->view().first, 0.0);

    // Content that fits does not move.
    short_list->scroll(70);
    EXPECT_DOUBLE_EQ(short_list->view().first, 0.0);
    EXPECT_DOUBLE_EQ(short_list->view().second, 1.0);

    // Emptying and refilling (as the history list does on each key stroke) leaves no stale rows.
    list->destroy_children();
    app->update();
    EXPECT_TRUE(list->children().empty());
    EXPECT_TRUE(app->split_list(app->call({"winfo", "children", list->container()})).empty());
}

// A tab strip: a tab added past its visible part and then shown with see() is in view whole,
// without a pass of the event loop in between; see() of a tab in view moves nothing, of one
// before the view brings it to the left edge. A tab never grows past its max_width: a very long
// name shows its start and "…", and text() keeps it whole.
TEST_F(Widgets, TabStripShowsTheTabAskedForAndCutsLongNames) {
    auto strip = ScrollableFrame::create(*root, {.orientation = "horizontal", .width = 300, .height = 40});
    strip->pack({.fill = "x"});
    root->set_geometry("300x200+0+0");
    std::vector<std::shared_ptr<Button>> tabs;
    auto add_tab = [&](const std::string& text) {
        tabs.push_back(Button::create(*strip, {.text = text, .width = 95, .max_width = 200}));
        tabs.back()->pack({.side = "left", .padx = 3});
    };
    for (int i = 0; i < 3; ++i) add_tab("Profile " + std::to_string(i + 1));
    app->update();
    // The tab's extent against the visible part of the strip, in screen pixels.
    auto in_view = [&](const Button& tab) {
        const int strip_left = std::stoi(app->call({"winfo", "rootx", strip->canvas()}));
        const int strip_right = strip_left + std::stoi(app->call({"winfo", "width", strip->canvas()}));
        const int left = std::stoi(app->call({"winfo", "rootx", tab.path()}));
        return left >= strip_left && left + tab.width() <= strip_right;
    };
    EXPECT_TRUE(in_view(*tabs[0]));
    strip->see(*tabs[1]);
    EXPECT_DOUBLE_EQ(strip->view().first, 0.0);

    const std::string long_name = "Long" + std::string(5000, 'n');
    for (int i = 0; i < 5; ++i) add_tab("Profile " + std::to_string(i + 4));
    add_tab(long_name);
    strip->see(*tabs.back());
    app->update();
    EXPECT_TRUE(in_view(*tabs.back()));
    EXPECT_FALSE(in_view(*tabs[0]));
    EXPECT_EQ(tabs.back()->width(), app->px(200));
    const std::string shown = text_of(tabs.back()->path());
    EXPECT_TRUE(shown.starts_with("Longnnn") && shown.ends_with("…")) << shown;
    EXPECT_LE(std::stoi(app->call(
                  {"font", "measure", app->call({tabs.back()->path(), "itemcget", "bv_text", "-font"}), shown})),
              app->px(200));
    EXPECT_EQ(tabs.back()->text(), long_name);
    EXPECT_EQ(text_of(tabs[3]->path()), "Profile 4");  // short names stay whole

    strip->see(*tabs[1]);
    app->update();
    EXPECT_TRUE(in_view(*tabs[1]));
    EXPECT_EQ(std::stoi(app->call({"winfo", "rootx", tabs[1]->path()})),
              std::stoi(app->call({"winfo", "rootx", strip->canvas()})));

    // Asked while its window is not shown yet (a window being built), it scrolls all the same.
    auto window = Toplevel::create(*root);
    window->set_geometry("300x100+0+300");
    strip = ScrollableFrame::create(*window, {.orientation = "horizontal", .width = 300, .height = 40});
    strip->pack({.fill = "x"});
    tabs.clear();
    for (int i = 0; i < 8; ++i) add_tab("Profile " + std::to_string(i + 1));
    strip->see(*tabs.back());
    for (int i = 0; i < 3; ++i) app->update();
    EXPECT_TRUE(in_view(*tabs.back()));
    EXPECT_FALSE(in_view(*tabs[0]));
}

TEST_F(Widgets, TextBoxIndicesReadOnlyStateAndHeight) {
    auto box = TextBox::create(*root, {.height = 80});
    box->pack();
    app->update();
    box->insert("end", "first\n");
    box->insert("end", "second 🎵\n");
    EXPECT_EQ(box->index("end-1c"), "3.0");
    EXPECT_EQ(box->get("2.0", "2.end"), "second 🎵");
    box->set_state("disabled");
    EXPECT_EQ(box->state(), "disabled");
    box->insert("end", "ignored");  // Tk refuses text while disabled
    EXPECT_EQ(box->index("end-1c"), "3.0");
    box->set_state("normal");
    box->delete_text("1.0", "2.0");
    EXPECT_EQ(box->get("1.0", "end-1c"), "second 🎵\n");
    box->set_height(35);
    app->update();
    EXPECT_EQ(box->height(), 35);
}

// A text longer than its box shows a scroll bar in the layer's scroll-bar colour, in both modes,
// along the part in view; a press on the bar moves the text there. A text that fits shows none.
TEST_F(Widgets, TextBoxShowsAScrollBarWhileTheTextDoesNotFit) {
    root->set_fg_color("#000000");
    auto box = TextBox::create(*root, {.width = 300, .height = 90, .font = {"Segoe UI", 12, ""}});
    box->pack({.padx = 20, .pady = 20});
    // Other test programs share the display: keep this window above theirs.
    root->set_geometry("+300+260");
    root->set_topmost(true);
    root->lift();
    app->update();
    const int x = box->root_x(), y = box->root_y();
    const int bar_x = x + box->width() - app->px(8);  // inside the bar's column, right of the text
    const Rgb light_box{255, 255, 255}, light_bar{0x8C, 0x8C, 0x8C}, dark_bar{0x69, 0x69, 0x69};
    auto settle = [&] {
        app->update();
        app->exec({"after", "100"});
        app->update();
    };
    auto bar_at = [&](double fraction) { return screen_pixel(bar_x, y + static_cast<int>(box->height() * fraction)); };

    box->insert("end", "one line");
    settle();
    EXPECT_EQ(bar_at(0.2), light_box) << "a text that fits shows no bar";

    for (int i = 2; i <= 8; ++i) box->insert("end", "\nline " + std::to_string(i));
    settle();
    EXPECT_EQ(bar_at(0.2), light_bar) << "the bar shows the top of the text";
    EXPECT_EQ(bar_at(0.85), light_box);
    app->set_appearance_mode("Dark");
    settle();
    EXPECT_EQ(bar_at(0.2), dark_bar);

    // A press near the bar's end brings the end of the text into view.
    const std::string bar = app->query({"winfo", "containing", bar_x, y + box->height() * 85 / 100});
    ASSERT_NE(bar, box->text_path());
    ASSERT_EQ(bar.rfind(box->path(), 0), 0u) << bar;
    const int bar_height = to_int(app->query({"winfo", "height", bar}));
    generate(bar, "<ButtonPress-1>", {"-x", "2", "-y", std::to_string(bar_height - 2)});
    generate(bar, "<ButtonRelease-1>");
    settle();
    EXPECT_EQ(box->index("@0,10000").rfind("8.", 0), 0u) << "the last line is in view";
    EXPECT_EQ(bar_at(0.85), dark_bar);
    EXPECT_NE(bar_at(0.2), dark_bar);
}

// Wrapping on words keeps every word whole: a line breaks only after a blank.
TEST_F(Widgets, TextBoxWrapsOnWords) {
    auto box = TextBox::create(*root, {.width = 160, .height = 120, .wrap = "word"});
    box->pack();
    box->insert("end", "The program launches the download daemon beside it and untucks every folder.");
    app->update();
    const std::string second = box->index("1.0 + 1 display lines");
    ASSERT_NE(second, "1.0");
    EXPECT_EQ(box->get(second + " - 1c", second), " ") << second;
}

// A label beside others that leave it less room than its text needs: with wrap_to_fit its text
// breaks after blanks and the label grows, so that none of it is cut off; with room again it is
// one line again.
TEST_F(Widgets, LabelWrapsToTheWidthItIsGiven) {
    const std::string summary = "Total 300 profiles/roots | 100000 files |  [211098.12 GB]";
    auto bar = Frame::create(*root, {.corner_radius = 8});
    bar->pack({.fill = "x"});
    Frame::create(*bar, {.width = 500, .height = 20})->pack({.side = "left"});
    auto fitted = Label::create(*bar, {.text = summary, .anchor = "e", .justify = "right", .wrap_to_fit = true});
    fitted->pack({.side = "right", .padx = 10});
    app->update();
    const int one_line = fitted->height(), bar_height = bar->height();
    // The text's box in the label's own coordinates lies inside the label (Tk's box of a text
    // item reaches one pixel past the glyphs).
    auto inside = [&](const Label& label) {
        const auto box = app->split_list(app->call({label.path(), "bbox", "bv_text"}));
        return box.size() == 4 && std::stoi(box[0]) >= -1 && std::stoi(box[1]) >= -1 &&
               std::stoi(box[2]) <= label.width() + 1 && std::stoi(box[3]) <= label.height() + 1;
    };
    EXPECT_TRUE(inside(*fitted));
    EXPECT_EQ(fitted->height(), one_line);

    root->set_geometry(std::to_string(app->px(500) + fitted->req_width() / 2) + "x300");
    for (int i = 0; i < 4; ++i) app->update();
    EXPECT_TRUE(inside(*fitted));
    EXPECT_GT(fitted->height(), one_line);
    EXPECT_GT(bar->height(), bar_height);  // the bar grew with it
    EXPECT_EQ(fitted->text(), summary);

    root->set_geometry("900x300");
    for (int i = 0; i < 4; ++i) app->update();
    EXPECT_EQ(fitted->height(), one_line);
    EXPECT_TRUE(inside(*fitted));
}

TEST_F(Widgets, FrameKeepsItsHeightWithPropagationOff) {
    auto card = Frame::create(*root, {.height = 130, .corner_radius = 8});
    card->pack({.side = "bottom", .fill = "x"});
    card->pack_propagate(false);
    auto box = TextBox::create(*card, {.height = 400});
    box->pack({.fill = "both", .expand = true});
    app->update();
    EXPECT_EQ(card->height(), 130);
    card->set_height(160);
    app->update();
    EXPECT_EQ(card->height(), 160);
    EXPECT_EQ(card->configured_height(), 160);
}

TEST_F(Widgets, ProgressBarAndSeparator) {
    auto bar =
        ProgressBar::create(*root, {.height = 8, .fg_color = {"#D5D8DC", "#1E2A30"}, .progress_color = "#0088AA"});
    bar->pack({.fill = "x"});
    app->update();
    EXPECT_EQ(bar->get(), 0.0);
    bar->set(1.7);
    EXPECT_EQ(bar->get(), 1.0);
    bar->set(-1);
    EXPECT_EQ(bar->get(), 0.0);
    bar->set(0.5);
    app->update();
    EXPECT_EQ(bar->height(), 8);
    auto sep = Separator::create(*root, {.color = {"#CCCCCC", "#444444"}});
    sep->pack({.fill = "x", .padx = 20, .pady = 8});
    app->update();
    EXPECT_EQ(sep->height(), 1);
    app->set_appearance_mode("Dark");
    EXPECT_EQ(app->call({sep->path(), "cget", "-background"}), "#444444");
}

TEST_F(Widgets, LabelClickBindingCursorAndInnerSpacing) {
    auto notice = Label::create(*root, {.text = "", .text_color = "#F59E0B"});
    notice->pack();
    app->update();
    int clicks = 0;
    notice->set_text("New version v9");
    notice->set_cursor("hand2");
    notice->bind("<Button-1>", [&](const Event&) { ++clicks; });
    notice->bind("<Button-1>", [&](const Event&) { clicks += 10; });  // replaces the earlier one
    generate(notice->path(), "<ButtonPress-1>", {"-x", "2", "-y", "2"});
    EXPECT_EQ(clicks, 10);
    EXPECT_EQ(app->call({notice->path(), "cget", "-cursor"}), "hand2");
    EXPECT_EQ(text_of(notice->path()), "New version v9");

    auto plain = Label::create(*root, {.text = "hint", .height = 0});
    auto spaced = Label::create(*root, {.text = "hint", .height = 0, .padx = 8, .pady = 4});
    plain->pack();
    spaced->pack();
    app->update();
    EXPECT_EQ(spaced->req_width() - plain->req_width(), 16);
    EXPECT_EQ(spaced->req_height() - plain->req_height(), 8);
}

}  // namespace
}  // namespace brisvane::tk::testing
