/*
 * Builds the gallery page into a root window from the top down: a menu bar, the profile bar, two
 * columns of cards and a status bar, all laid out with pack. Small helpers make a titled card, a
 * transparent row, and a left-packed button or label. With them, most sections are one card, a few
 * rows and a run of widgets. Only four widgets go into the returned Page: the hovered button, the
 * entry that gets a tool tip, the history frame and the retention menu. The gallery's main drives
 * these; the other widgets are not returned.
 */
#include "ui/gallery/gallery.h"

#include <string>
#include <vector>

#include "ui/dialogs/palette.h"
#include "ui/dialogs/theme_toggle.h"
#include "ui/dialogs/tooltip.h"

namespace brisvane::gallery {

using namespace tk;

namespace {
// The program's palette.
const Color kCard = COLOR_BG_CARD;
const Color kMain = COLOR_BG_MAIN;
const Color kText = COLOR_TEXT_MAIN;
const Color kMuted = COLOR_TEXT_MUTED;
// The accent is the speed text colour, used for card titles, progress fills and the outlined
// button.
const Color kAccent = COLOR_SPEED_TEXT;

// Packs a rounded card across the parent's width with a bold accent title at its top left. Rows
// the caller adds pack below the title, in call order.
std::shared_ptr<Frame> card(Widget& parent, const std::string& title) {
    FrameOptions fo;
    fo.fg_color = kCard;
    fo.corner_radius = 10;
    auto f = Frame::create(parent, fo);
    f->pack({.fill = "x", .padx = 10, .pady = {6, 6}});
    LabelOptions lo;
    lo.text = title;
    lo.font = {"Segoe UI", 13, "bold"};
    lo.text_color = kAccent;
    lo.anchor = "w";
    lo.height = 24;
    Label::create(*f, lo)->pack({.fill = "x", .padx = 12, .pady = {8, 2}});
    return f;
}

// A transparent strip across the card. Widgets packed into it with side left run along one line.
std::shared_ptr<Frame> row(Widget& parent) {
    FrameOptions fo;
    fo.fg_color = Color::transparent();
    auto r = Frame::create(parent, fo);
    r->pack({.fill = "x", .padx = 10, .pady = {4, 4}});
    return r;
}

// Takes the options by value, so a caller can reuse its set. The text given here replaces any text
// in `o`, and the button packs left with 5 px on each side.
std::shared_ptr<Button> button(Widget& parent, const std::string& text, ButtonOptions o = {}) {
    o.text = text;
    auto b = Button::create(parent, o);
    b->pack({.side = "left", .padx = 5});
    return b;
}

// Defaults to the main text colour and the toolkit's default font. Like button(), it packs left,
// so successive calls line up in one row.
std::shared_ptr<Label> label(Widget& parent, const std::string& text, const Color& color = kText, Font font = {}) {
    LabelOptions lo;
    lo.text = text;
    lo.text_color = color;
    lo.font = font;
    auto l = Label::create(parent, lo);
    l->pack({.side = "left", .padx = 5});
    return l;
}

// Options for a frame with no fill of its own, used only to group and lay out other frames.
FrameOptions clear_frame() {
    FrameOptions o;
    o.fg_color = Color::transparent();
    return o;
}

// The menu bar with its one drop-down menu.
void add_menu_bar(Root& root) {
    auto bar = MenuBar::create(root);
    auto about = bar->add_cascade("About");
    // Each command is an empty callback, so the entries show but do nothing.
    about->add_command("About Brisvane", [] {});
    about->add_command("Check for updates", [] {});
    about->add_separator();
    about->add_command("Contact", [] {});
}

// The profile bar: tabs in a horizontal scrollable frame, buttons, the language menu and the
// theme toggle.
void add_profile_bar(Root& root) {
    FrameOptions pbo;
    pbo.fg_color = kCard;
    pbo.height = 48;
    pbo.corner_radius = 8;
    auto profile_bar = Frame::create(root, pbo);
    profile_bar->pack({.fill = "x", .padx = 15, .pady = {15, 5}});
    // Widgets packed with side right stack from the right edge inward. The toggle, packed first,
    // sits rightmost, and the language menu, the arrows and Add and Delete follow leftward. The
    // tab strip, packed last with expand, takes what is left. The toggle starts from the app's
    // current mode, and its command holds the app by reference, so the app must outlive it.
    HorizontalThemeToggle::create(*profile_bar, root.app().appearance_mode(),
                                  [&app = root.app()](const std::string& t) { app.set_appearance_mode(t); })
        ->pack({.side = "right", .padx = {4, 12}, .pady = 7});
    OptionMenuOptions lang;
    lang.values = {"English", "繁體中文", "简体中文", "日本語", "한국어", "Deutsch"};
    lang.width = 150;
    lang.height = 32;
    lang.fg_color = "#1f538d";
    lang.button_color = "#14375e";
    lang.text_color = "#FFFFFF";
    auto opt = OptionMenu::create(*profile_bar, lang);
    opt->pack({.side = "right", .padx = 4, .pady = 8});
    // Shows the Traditional Chinese entry as the current choice.
    opt->set("繁體中文");
    // One option set serves both arrows, and only the text changes. Since both pack right, ▶ ends
    // up to the right of ◀.
    ButtonOptions arrow;
    arrow.width = 26;
    arrow.height = 32;
    arrow.fg_color = Color::transparent();
    arrow.text_color = kText;
    arrow.hover_color = {"#D5D8DC", "#3A3A3A"};
    arrow.text = "▶";
    Button::create(*profile_bar, arrow)->pack({.side = "right", .padx = {1, 4}, .pady = 8});
    arrow.text = "◀";
    Button::create(*profile_bar, arrow)->pack({.side = "right", .padx = {1, 1}, .pady = 8});
    ButtonOptions add;
    add.text = "+ Add";
    add.width = 70;
    add.height = 30;
    add.fg_color = "#27AE60";
    add.hover_color = "#219653";
    Button::create(*profile_bar, add)->pack({.side = "right", .padx = {2, 6}, .pady = 8});
    // The Add options are reused for Delete: only the text and colours change, and width and
    // height carry over.
    add.text = "Delete";
    add.fg_color = "#C0392B";
    add.hover_color = "#A93226";
    Button::create(*profile_bar, add)->pack({.side = "right", .padx = {2, 2}, .pady = 8});
    // A horizontal scrollable strip, so the bar can hold more tabs than its width shows.
    ScrollableFrameOptions tabs_o;
    tabs_o.orientation = "horizontal";
    tabs_o.fg_color = Color::transparent();
    tabs_o.height = 36;
    auto tabs = ScrollableFrame::create(*profile_bar, tabs_o);
    tabs->pack({.side = "left", .fill = "both", .expand = true, .padx = 4, .pady = 2});
    // Nine tabs. The first has the selected look, blue with white text, and the second has a
    // Chinese name. The rest are numbered from 3, so i = 2 gives "Profile 3".
    for (int i = 0; i < 9; ++i) {
        ButtonOptions t;
        t.text = i == 0 ? "Home NAS" : (i == 1 ? "雲端硬碟" : "Profile " + std::to_string(i + 1));
        t.width = 95;
        t.height = 30;
        t.fg_color = i == 0 ? Color("#0088AA") : Color("#D5D8DC", "#3A3A3A");
        t.text_color = i == 0 ? Color("#FFFFFF") : kText;
        t.hover_color = {"#ABB2B9", "#006688"};
        Button::create(*tabs, t)->pack({.side = "left", .padx = 3, .pady = 2});
    }
}

// Buttons: default, hovered, coloured, disabled, large, small, outlined.
void add_buttons(Widget& column, Page& page) {
    auto buttons = card(column, "Buttons");
    auto r1 = row(*buttons);
    button(*r1, "Default");
    // Kept in the Page so main can send it an Enter event and show its hover colour.
    page.hovered_button = button(*r1, "Hovered");
    ButtonOptions save;
    save.fg_color = "#0088AA";
    save.hover_color = "#006688";
    save.width = 95;
    button(*r1, "💾 Save", save);
    ButtonOptions dis;
    dis.state = "disabled";
    button(*r1, "Disabled", dis);
    auto r2 = row(*buttons);
    ButtonOptions sync;
    sync.text = "▶ Start Sync";
    sync.font = {"Segoe UI", 14, "bold"};
    sync.height = 42;
    sync.fg_color = "#28A745";
    sync.hover_color = "#218838";
    // Made directly rather than through button() so it can fill and expand, taking the row space
    // the three small buttons leave.
    Button::create(*r2, sync)->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
    ButtonOptions small;
    small.width = 25;
    small.height = 20;
    small.fg_color = "#C0392B";
    small.hover_color = "#A93226";
    button(*r2, "❌", small);
    ButtonOptions bin;
    bin.width = 32;
    bin.height = 24;
    bin.fg_color = "#C0392B";
    bin.hover_color = "#A93226";
    button(*r2, "🗑", bin);
    // A transparent fill with a 2 px accent border and accent text gives the outlined look.
    ButtonOptions border;
    border.fg_color = Color::transparent();
    border.border_width = 2;
    border.border_color = kAccent;
    border.text_color = kAccent;
    border.hover_color = {"#E6F7FF", "#133E4D"};
    button(*r2, "Outlined", border);
}

// Labels in the fonts and colours the program uses.
void add_labels(Widget& column) {
    auto labels = card(column, "Labels and fonts");
    auto l1 = row(*labels);
    label(*l1, "Profile name:");
    label(*l1, "muted text", kMuted);
    label(*l1, "Total: 12.5 MB/s", kAccent, {"Segoe UI", 16, "bold"});
    auto l2 = row(*labels);
    label(*l2, "繁體中文 設定檔 下載歷史", kText, {"Microsoft JhengHei UI", 13, "bold"});
    label(*l2, "📋 Pipeline Live Logs", kMuted, {"Consolas", 12, "bold"});
    auto l3 = row(*labels);
    // The same font, colours, corner radius and padding as the tool tip window, so its look can be
    // seen without hovering.
    LabelOptions pill;
    pill.text = "Tool tip look";
    pill.font = {"Segoe UI", 11, ""};
    pill.fg_color = {"#333333", "#F0F0F0"};
    pill.text_color = {"#FFFFFF", "#111111"};
    pill.corner_radius = 6;
    pill.padx = 8;
    pill.pady = 4;
    Label::create(*l3, pill)->pack({.side = "left", .padx = 5});
    label(*l3, "⏱️ 🌙 ☀️ 📁 📄 ✅", kText, {"Segoe UI Emoji", 14, ""});
    LabelOptions link;
    link.text = "New version v1.3.0 available";
    link.text_color = "#F59E0B";
    link.font = {"Segoe UI", 12, "bold"};
    // Only the cursor marks it as a link; no click is bound here.
    link.cursor = "hand2";
    Label::create(*l3, link)->pack({.side = "left", .padx = 5});
}

// Entries: placeholder, filled, masked, disabled; the speed row with its slider.
void add_entries(Widget& column, Page& page) {
    auto entries = card(column, "Entries");
    auto e1 = row(*entries);
    EntryOptions eo;
    eo.width = 200;
    eo.placeholder_text = "dav.example.com 或 https://...";
    Entry::create(*e1, eo)->pack({.side = "left", .padx = 5});
    EntryOptions filled;
    filled.width = 150;
    auto f = Entry::create(*e1, filled);
    f->pack({.side = "left", .padx = 5});
    // Inserted at index 0 of an empty entry, so this is the whole content. It mixes CJK text and
    // an emoji.
    f->insert(0, "下載 Downloads 🎵");
    EntryOptions pw;
    pw.width = 120;
    // "*" masks each character typed or inserted.
    pw.show = "*";
    auto p = Entry::create(*e1, pw);
    p->pack({.side = "left", .padx = 5});
    p->insert(0, "secret");
    auto e2 = row(*entries);
    label(*e2, "Speed limit:");
    SliderOptions so;
    so.from = 0;
    so.to = 20;
    // From 0 to 20 in 200 steps gives steps of 0.1, which matches the one decimal of the entry's
    // "5.0".
    so.number_of_steps = 200;
    so.width = 140;
    auto slider = Slider::create(*e2, so);
    slider->pack({.side = "left", .padx = 4});
    // The slider and the speed entry both start at 5, but nothing here links them; each is set on
    // its own.
    slider->set(5);
    EntryOptions speed;
    speed.width = 48;
    speed.font = {"Segoe UI", 12, "bold"};
    // Stored in the Page because main attaches the tool tip to this entry.
    page.tooltip_entry = Entry::create(*e2, speed);
    page.tooltip_entry->pack({.side = "left", .padx = 2});
    page.tooltip_entry->insert(0, "5.0");
    label(*e2, "MB/s", kAccent, {"Segoe UI", 11, "bold"});
    EntryOptions disabled;
    disabled.width = 110;
    disabled.state = "disabled";
    // The placeholder shows the disabled look of an empty entry.
    disabled.placeholder_text = "disabled";
    Entry::create(*e2, disabled)->pack({.side = "left", .padx = 8});
}

// Check boxes, option menus, progress bars and a separator.
void add_choices(Widget& column, Page& page) {
    auto choices = card(column, "Check boxes, menus, progress");
    auto c1 = row(*choices);
    CheckBoxOptions co;
    co.text = "Launch at startup";
    co.font = {"Segoe UI", 13, "bold"};
    co.text_color = "#00D2FF";
    auto ticked = CheckBox::create(*c1, co);
    ticked->pack({.side = "left", .padx = {5, 20}});
    ticked->select();
    // The options are reused. The second box gets the default font and the main text colour, and
    // the third keeps those and adds the disabled state.
    co.text = "Enable Mode B";
    co.font = {};
    co.text_color = kText;
    CheckBox::create(*c1, co)->pack({.side = "left", .padx = 5});
    co.text = "Disabled";
    co.state = "disabled";
    CheckBox::create(*c1, co)->pack({.side = "left", .padx = 5});
    auto c2 = row(*choices);
    OptionMenuOptions retention;
    retention.values = {"Forever", "7 Days", "30 Days"};
    retention.width = 100;
    // Kept in the Page so main can open its drop-down after a delay.
    page.menu = OptionMenu::create(*c2, retention);
    page.menu->pack({.side = "left", .padx = 5});
    OptionMenuOptions spin;
    spin.values = {"1", "2", "4", "8", "16"};
    spin.width = 80;
    auto s = OptionMenu::create(*c2, spin);
    s->pack({.side = "left", .padx = 5});
    s->set("4");
    auto c3 = row(*choices);
    // Three bars at empty, about a third and full. set() takes a fraction, so 0.35 fills 35%.
    for (double v : {0.0, 0.35, 1.0}) {
        ProgressBarOptions po;
        po.progress_color = kAccent;
        po.fg_color = {"#D5D8DC", "#1E2A30"};
        po.width = 120;
        auto pb = ProgressBar::create(*c3, po);
        pb->pack({.side = "left", .padx = 8, .pady = 6});
        pb->set(v);
    }
    auto sep_row = row(*choices);
    // The separator sits in its own row so it spans the card's width.
    Separator::create(*sep_row)->pack({.fill = "x", .padx = 5, .pady = 8});
}

// Task cards in their three looks: running, paused, interrupted.
void add_task_cards(Widget& column) {
    auto cards = card(column, "Task cards");
    // One entry per card look: fill and border colours, title, info line, progress fraction, pause
    // button text and its fill.
    struct CardLook {
        Color bg, border;
        const char* title;
        const char* info;
        double progress;
        const char* pause;
        Color pause_bg;
    };
    const CardLook looks[] = {
        {COLOR_CARD_RUNNING_BG,
         COLOR_CARD_RUNNING_BORDER,
         "📁 Movies (3 files)",
         "Progress: 42% | Total: 294.0 / 700.0 MB | Speed: 1.5 MB/s",
         0.42,
         "⏸️ Pause",
         {"#D5D8DC", "#445566"}},
        {COLOR_CARD_PAUSED_BG, COLOR_CARD_PAUSED_BORDER, "📄 ubuntu.iso",
         "Progress: 80% | Total: 800.0 / 1000.0 MB | [Paused]", 0.8, "▶️ Resume", "#0088AA"},
        {COLOR_CARD_ERROR_BG,
         COLOR_CARD_ERROR_BORDER,
         "📁 照片 (12 files)",
         "Progress: 10% | Total: 5.0 / 50.0 MB | Interrupted",
         0.1,
         "⏸️ Pause",
         {"#D5D8DC", "#445566"}},
    };
    // Each card is a bordered frame with a top line (the title left, the bin and the pause button
    // right), a progress bar and a muted info line.
    for (const auto& look : looks) {
        FrameOptions fo;
        fo.fg_color = look.bg;
        fo.border_color = look.border;
        fo.border_width = 1;
        fo.corner_radius = 8;
        auto c = Frame::create(*cards, fo);
        c->pack({.fill = "x", .padx = 10, .pady = 5});
        auto top = Frame::create(*c, clear_frame());
        top->pack({.fill = "x", .padx = 10, .pady = {6, 2}});
        LabelOptions name;
        name.text = look.title;
        name.font = {"Segoe UI", 13, "bold"};
        name.text_color = kText;
        name.anchor = "w";
        // The title expands, so the buttons packed right stay at the card's right edge.
        Label::create(*top, name)->pack({.side = "left", .fill = "x", .expand = true});
        ButtonOptions pause;
        pause.text = look.pause;
        pause.width = 65;
        pause.height = 24;
        pause.fg_color = look.pause_bg;
        // Only the paused look's Resume button has the blue fill. The comparison gives it white
        // text and gives the two grey Pause buttons the main text colour.
        pause.text_color = look.pause_bg == Color("#0088AA") ? Color("#FFFFFF") : kText;
        pause.hover_color = {"#ABB2B9", "#556677"};
        // Packed right before the bin, so it sits rightmost, with the bin to its left.
        Button::create(*top, pause)->pack({.side = "right", .padx = {5, 0}});
        ButtonOptions del;
        del.text = "🗑";
        del.width = 32;
        del.height = 24;
        del.fg_color = "#C0392B";
        del.hover_color = "#A93226";
        Button::create(*top, del)->pack({.side = "right", .padx = 2});
        ProgressBarOptions po;
        po.progress_color = kAccent;
        po.fg_color = {"#D5D8DC", "#1E2A30"};
        auto pb = ProgressBar::create(*c, po);
        pb->pack({.fill = "x", .padx = 10, .pady = 4});
        // The fraction matches the info line, e.g. 0.42 for "Progress: 42%".
        pb->set(look.progress);
        LabelOptions info;
        info.text = look.info;
        info.font = {"Segoe UI", 11, ""};
        info.text_color = kMuted;
        info.anchor = "w";
        Label::create(*c, info)->pack({.fill = "x", .padx = 10, .pady = {2, 6}});
    }
}

// History rows in a vertical scrollable frame.
void add_history(Widget& column, Page& page) {
    auto hist = card(column, "History (scrolls)");
    ScrollableFrameOptions so2;
    so2.fg_color = kCard;
    // Twelve rows go into a frame 150 px tall to show the scrolling.
    so2.height = 150;
    page.history = ScrollableFrame::create(*hist, so2);
    page.history->pack({.fill = "both", .expand = true, .padx = 10, .pady = {2, 10}});
    for (int i = 0; i < 12; ++i) {
        FrameOptions ro;
        ro.fg_color = {"#EAECEE", "#1E2A38"};
        ro.corner_radius = 6;
        auto r = Frame::create(*page.history, ro);
        r->pack({.fill = "x", .padx = 5, .pady = 3});
        ButtonOptions toggle;
        // Every third row (i = 0, 3, 6, 9) shows the unfolded ▼ arrow. Odd rows are named Series
        // and even ones 電影. For i = 3: "▼ 📁 Series 4 (7 files) [1.5 GB]".
        toggle.text = (i % 3 == 0 ? "▼ 📁 " : "▶ 📁 ") + std::string(i % 2 ? "Series" : "電影") + " " +
                      std::to_string(i + 1) + " (" + std::to_string(4 + i) + " files) [1.5 GB]";
        toggle.font = {"Segoe UI", 13, "bold"};
        toggle.anchor = "w";
        toggle.fg_color = Color::transparent();
        toggle.text_color = kText;
        toggle.hover_color = {"#D5D8DC", "#2C3E50"};
        Button::create(*r, toggle)->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
        LabelOptions when;
        // The last digit of the time is i % 10, so rows i = 10 and 11 repeat the times of rows 0
        // and 1.
        when.text = "2026-12-16 21:0" + std::to_string(i % 10);
        when.text_color = kMuted;
        when.font = {"Segoe UI", 11, ""};
        Label::create(*r, when)->pack({.side = "right", .padx = 10});
        ButtonOptions clear;
        clear.text = "🗑️ Clear";
        clear.width = 90;
        clear.height = 24;
        clear.fg_color = "#C0392B";
        clear.hover_color = "#A93226";
        // Packed right after the time label, so it sits just left of it.
        Button::create(*r, clear)->pack({.side = "right", .padx = 5, .pady = 4});
    }
}

// The log card: a read-only text box.
void add_log_panel(Widget& column) {
    auto logs = card(column, "Log panel");
    TextBoxOptions to;
    to.font = {"Consolas", 12, ""};
    to.height = 110;
    to.fg_color = {"#F8F9F9", "#111827"};
    to.text_color = {"#333333", "#10B981"};
    auto text = TextBox::create(*logs, to);
    text->pack({.fill = "both", .expand = true, .padx = 10, .pady = {2, 10}});
    // Each log line ends in a newline, so the box shows five lines.
    text->insert("end",
                 "=== Brisvane Started ===\n[Schedule] Mode B window 21:00-21:10 at 5.0 MB/s\n"
                 "WebDAV 207 Multi-Status from dav.example.com\n下載完成：照片/2026/IMG_0001.jpg ✅\n"
                 "Download complete: 🎵 music/track01.flac\n");
    // Disabled only after the insert, so the lines are in place before editing is shut off.
    text->set_state("disabled");
}

// The status bar at the bottom of the window.
void add_status_bar(Root& root) {
    FrameOptions sbo;
    sbo.height = 38;
    sbo.corner_radius = 0;
    sbo.fg_color = {"#E5E8E8", "#1E293B"};
    auto status = Frame::create(root, sbo);
    status->pack({.side = "bottom", .fill = "x"});
    ButtonOptions logbtn;
    logbtn.text = "📋 Log window";
    logbtn.width = 140;
    logbtn.height = 24;
    logbtn.font = {"Segoe UI", 11, "bold"};
    logbtn.fg_color = {"#D5D8DC", "#34495E"};
    logbtn.text_color = kText;
    logbtn.hover_color = {"#ABB2B9", "#2C3E50"};
    // Packed with no side, so it centres at the top of the bar.
    Button::create(*status, logbtn)->pack({.pady = 6});
}

}  // namespace

Page build(Root& root) {
    Page page;
    root.set_title("Brisvane widget gallery");
    root.set_fg_color(kMain);
    // The menu and profile bars are packed before the columns and take the top of the window above
    // them.
    add_menu_bar(root);
    add_profile_bar(root);
    // Two columns.
    auto columns = Frame::create(root, clear_frame());
    columns->pack({.fill = "both", .expand = true, .padx = 5, .pady = 5});
    auto left = Frame::create(*columns, clear_frame());
    left->pack({.side = "left", .fill = "both", .expand = true});
    auto right = Frame::create(*columns, clear_frame());
    right->pack({.side = "left", .fill = "both", .expand = true});
    // Each card stacks below the one before it in call order: buttons, labels, entries and choices
    // on the left; task cards, history and log on the right.
    add_buttons(*left, page);
    add_labels(*left);
    add_entries(*left, page);
    add_choices(*left, page);
    add_task_cards(*right);
    add_history(*right, page);
    add_log_panel(*right);
    // Packed last, with side bottom, along the window's lower edge.
    add_status_bar(root);
    // The Page holds shared pointers, so the four widgets stay reachable through the returned
    // copy.
    return page;
}

}  // namespace brisvane::gallery
