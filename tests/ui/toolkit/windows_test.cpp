// Window operations, the window icon, menus, Tk's standard dialogs and fonts.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "base/utf8_path.h"
#include "display.h"
#include "tk_fixture.h"

namespace brisvane::tk::testing {
namespace {

using Windows = TkTest;
namespace fs = std::filesystem;

TEST_F(Windows, WindowOperations) {
    root->set_title("Brisvane v1.2.2");
    root->set_geometry("1100x850");
    root->set_minsize(1050, 750);
    app->update();
    EXPECT_EQ(root->title(), "Brisvane v1.2.2");
    EXPECT_EQ(app->call({"wm", "minsize", "."}), "1050 750");

    auto top = Toplevel::create(*root, {.fg_color = {"#F4F6F9", "#1A1A1A"}});
    top->set_geometry("880x650");
    top->set_topmost(true);
    top->set_resizable(false, false);
    app->update();
    EXPECT_TRUE(top->topmost());
    EXPECT_EQ(app->call({"wm", "resizable", top->path()}), "0 0");
    EXPECT_EQ(app->call({top->path(), "cget", "-background"}), "#F4F6F9");

    root->withdraw();
    app->update();
    EXPECT_EQ(root->state(), "withdrawn");
    root->deiconify();
    root->lift();
    root->focus_force();
    app->update();
    EXPECT_EQ(root->state(), "normal");

    // The close request runs the program's handler instead of destroying the window.
    int requests = 0;
    top->on_close_request([&] { ++requests; });
    app->call(app->split_list(app->call({"wm", "protocol", top->path(), "WM_DELETE_WINDOW"})));
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(top->exists());
    top->destroy();
    EXPECT_FALSE(top->exists());

    auto hint = Toplevel::create(*root);
    hint->set_overrideredirect(true);
    hint->set_geometry("+37+41");
    app->update();
    EXPECT_EQ(app->call({"wm", "overrideredirect", hint->path()}), "1");
    EXPECT_EQ(hint->root_x(), 37);
    EXPECT_EQ(hint->root_y(), 41);
}

#ifndef _WIN32
// Another program may destroy a window of ours (xdotool windowclose): the window ends as if the
// user had closed it, and no X error about the requests Tk still makes for it (unmapping what it
// placed inside) ends the process, the main window's end included.
TEST_F(Windows, WindowsDestroyedFromOutsideEndWithoutEndingTheProcess) {
    for (int round = 0; round < 2; ++round) {
        auto about = Toplevel::create(*root);
        auto text = TextBox::create(*about, {.height = 60});  // its text is placed on a canvas
        text->pack();
        app->update();
        destroy_from_outside(app->call({"wm", "frame", about->path()}));
        for (int i = 0; i < 50 && about->exists(); ++i) {
            app->update();
            app->query({"winfo", "pointerxy", "."});  // a round trip: errors that are due arrive
        }
        EXPECT_FALSE(about->exists());
        EXPECT_FALSE(text->exists());
    }
    auto kept = Frame::create(*root, {.height = 40});
    kept->pack({.side = "bottom", .fill = "x"});
    TextBox::create(*kept, {.height = 30})->pack();
    app->update();
    destroy_from_outside(app->call({"wm", "frame", "."}));
    for (int i = 0; i < 50 && root->exists(); ++i) app->update();
    EXPECT_FALSE(root->exists());
    EXPECT_FALSE(kept->exists());
    root.reset();
    app.reset();  // ends the interpreter, reading what the server still sends
}
#endif

TEST_F(Windows, IconFromIcoFile) {
    // A folder named beyond ASCII: the file name reaches the system intact (not through the code page).
    const fs::path dir =
        fs::temp_directory_path() / fs::path(u8"bv_圖示_" + fs::path(std::to_string(::getpid())).u8string());
    fs::create_directories(dir);
    // A 2x2 icon, 32 bits per pixel.
    std::string f;
    auto u16 = [&](int v) { f += static_cast<char>(v & 255), f += static_cast<char>(v >> 8 & 255); };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f += static_cast<char>(v >> (8 * i) & 255);
    };
    const std::uint32_t dib_size = 40 + 16 + 8;
    u16(0), u16(1), u16(1);
    f += '\2', f += '\2', f += '\0', f += '\0';
    u16(1), u16(32), u32(dib_size), u32(22);
    u32(40), u32(2), u32(4), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (int i = 0; i < 4; ++i) f += std::string("\xFF\xD2\x00\xFF", 4);
    f += std::string(8, '\0');
    std::ofstream(dir / "app.ico", std::ios::binary) << f;
    std::ofstream(dir / "broken.ico", std::ios::binary) << "not an icon";

    EXPECT_NO_THROW(root->set_icon_file(path_to_utf8(dir / "app.ico")));
    EXPECT_THROW(root->set_icon_file(path_to_utf8(dir / "broken.ico")), std::runtime_error);
    EXPECT_THROW(root->set_icon_file(path_to_utf8(dir / "missing.ico")), std::runtime_error);
    fs::remove_all(dir);
}

TEST_F(Windows, MenuBarWithCascadeIsReplacedWhole) {
    int about = 0, contact = 0;
    auto bar = MenuBar::create(*root);
    auto menu = bar->add_cascade("About");
    menu->add_command("About", [&] { ++about; });
    menu->add_command("Contact", [&] { ++contact; });
    EXPECT_EQ(app->call({".", "cget", "-menu"}), bar->path());
    EXPECT_EQ(menu->entry_count(), 2);
    EXPECT_EQ(app->call({menu->path(), "cget", "-tearoff"}), "0");
    menu->invoke(1);
    EXPECT_EQ(contact, 1);

    auto second = MenuBar::create(*root);
    auto m2 = second->add_cascade("關於");
    m2->add_command("關於", [&] { ++about; });
    app->update();
    EXPECT_EQ(app->call({".", "cget", "-menu"}), second->path());
    EXPECT_FALSE(bar->exists());
    EXPECT_EQ(second->entry_label(0), "關於");
    m2->invoke(0);
    EXPECT_EQ(about, 1);
}

// Runs `try_answer` from the event loop every 50 ms until it reports that it answered (the
// dialog it looks for may take a moment to appear), for at most 10 s.
void answer_when_open(App& app, std::function<bool()> try_answer, int tries_left = 200) {
    app.after(50, [&app, try_answer = std::move(try_answer), tries_left]() mutable {
        if (!try_answer() && tries_left > 0) answer_when_open(app, std::move(try_answer), tries_left - 1);
    });
}

// Presses `button` in the next message box that opens, and keeps what it showed in `seen`.
void answer_next_box(App& app, std::optional<MessageBoxSeen>& seen, const std::string& button) {
    seen.reset();
    answer_when_open(app, [&app, &seen, button] {
        seen = open_message_box(app);
        if (seen) press_message_box_button(app, button);
        return seen.has_value();
    });
}

TEST_F(Windows, StandardDialogsOwnedByTheWindow) {
    // Each box is answered from the event loop that the dialog runs.
    std::optional<MessageBoxSeen> seen;
    auto answer = [&](const std::string& button) { answer_next_box(*app, seen, button); };
    answer("yes");
    EXPECT_TRUE(ask_yes_no(*root, "Delete", "Delete profile \"[x]\"?"));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->message, "Delete profile \"[x]\"?");
    answer("no");
    EXPECT_FALSE(ask_yes_no(*root, "Delete", "Delete?"));
    answer("ok");
    show_info(*root, "通知 100%", "Log copied");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->title, "通知 100%");
    answer("ok");
    show_warning(*root, "Warning", "Keep at least one profile");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->message, "Keep at least one profile");

    // The folder chooser: cancelled gives nothing; a non-ASCII folder comes back intact.
    const fs::path dir =
        fs::temp_directory_path() / fs::path(u8"bv_下載_" + fs::path(std::to_string(::getpid())).u8string());
    fs::create_directories(dir);
    const std::u8string dir_u8 = dir.u8string();
    const std::string dir_text(dir_u8.begin(), dir_u8.end());
    bool chooser_seen = false;
    answer_when_open(*app, [&] { return chooser_seen = cancel_folder_chooser(*app); });
    EXPECT_EQ(ask_directory(*root, dir_text), "");
    EXPECT_TRUE(chooser_seen);
    chooser_seen = false;
    answer_when_open(*app, [&] { return chooser_seen = choose_folder_in_chooser(*app, dir_text); });
    const std::string chosen = ask_directory(*root, dir_text);
    EXPECT_EQ(fs::path(std::u8string(chosen.begin(), chosen.end())), dir) << chosen;
    EXPECT_TRUE(chooser_seen);
    fs::remove_all(dir);
}

// A line too long for the screen (a 5,000-character profile name in it) keeps its start and its
// end, so that the box stays within the screen with its button in reach. Short lines stay whole.
TEST_F(Windows, BoxesShortenLinesTooLongForTheScreen) {
    const std::string name = "N" + std::string(5000, 'x') + "E";
    std::optional<MessageBoxSeen> seen;
    answer_next_box(*app, seen, "ok");
    show_info(*root, "Success", "First line\n[" + name + "] Profile saved successfully!");
    ASSERT_TRUE(seen.has_value());
    const std::size_t cut = seen->message.find('\n');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(seen->message.substr(0, cut), "First line");
    const std::string line = seen->message.substr(cut + 1);
    EXPECT_TRUE(line.starts_with("[Nxxx")) << line;
    EXPECT_TRUE(line.ends_with("] Profile saved successfully!")) << line;
    EXPECT_NE(line.find("…"), std::string::npos);
    EXPECT_LE(line.size(), 200u);
}

std::uint64_t window_number(const std::string& id) {
    return std::strtoull(id.c_str(), nullptr, 0);
}

// A box comes up above the windows that are kept on top (the history manager is): the highest of
// them that is shown owns it, so that the window manager, or the system on Windows, stacks it
// above that window, where its buttons can be seen, instead of under it while it holds the input.
// Without such a window, the window of the box's own owner owns it.
TEST_F(Windows, BoxesComeUpAboveTheWindowsKeptOnTop) {
    auto on_top = Toplevel::create(*root);
    on_top->set_geometry("300x200+100+100");
    on_top->set_topmost(true);
    auto hidden_on_top = Toplevel::create(*root);
    hidden_on_top->set_topmost(true);
    hidden_on_top->withdraw();
    auto plain = Toplevel::create(*root);
    app->update();
    const std::uint64_t root_frame = window_number(app->call({"wm", "frame", "."}));
    const std::uint64_t on_top_frame = window_number(app->call({"wm", "frame", on_top->path()}));

    std::optional<MessageBoxSeen> seen;
    auto answer = [&](const std::string& button) { answer_next_box(*app, seen, button); };
    answer("ok");
    show_info(*root, "Notice", "Settings saved!");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(window_number(seen->owner), on_top_frame);
    answer("yes");
    EXPECT_TRUE(ask_yes_no(*plain, "Confirm", "Clear history?"));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(window_number(seen->owner), on_top_frame);
    answer("ok");
    show_warning(*on_top, "Warning", "At least one profile must be kept!");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(window_number(seen->owner), on_top_frame);

    on_top->destroy();
    app->update();
    answer("ok");
    show_info(*root, "Notice", "History cleared!");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(window_number(seen->owner), root_frame);
}

// Quitting while a box waits for its answer (the quit comes through the box's own event loop: a
// signal, the window manager's close of the main window), or the end of the window that owns the
// box: the box ends without an answer, and nothing of Tk's dialog code is logged as an error.
TEST_F(Windows, BoxesEndWithoutAnAnswerWhenTheirWindowEnds) {
    auto on_top = Toplevel::create(*root);
    on_top->set_topmost(true);
    app->update();
    bool opened = false, outlived_its_owner = false;
    App::TimerId fallback = 0;
    answer_when_open(*app, [&] {
        if (!open_message_box(*app)) return false;
        opened = true;
        on_top->destroy();
        fallback = app->after(500, [&] {  // a box that outlives its owner is answered here
            if (!open_message_box(*app)) return;
            outlived_its_owner = true;
            press_message_box_button(*app, "ok");
        });
        return true;
    });
    EXPECT_NO_THROW(show_info(*root, "Notice", "Update found"));
    app->after_cancel(fallback);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(outlived_its_owner);
    EXPECT_TRUE(root->exists());

    opened = false;
    answer_when_open(*app, [&] {
        if (!open_message_box(*app)) return false;
        opened = true;
        root->destroy();  // as the quit does
        app->quit();
        return true;
    });
    bool answer = true;
    EXPECT_NO_THROW(answer = ask_yes_no(*root, "Confirm", "Clear history?"));
    EXPECT_TRUE(opened);
    EXPECT_FALSE(answer);
    for (const std::string& line : log->lines()) ADD_FAILURE() << "logged: " << line;
}

// Bringing a window to the user (a later start of the program, the tray's show item): a hidden
// or minimised window is shown, raised and given the focus; a box that waits for its answer
// stays above it and keeps the focus, instead of ending up behind a window that ignores clicks.
TEST_F(Windows, BringForwardShowsTheWindowAndKeepsAWaitingBoxAboveIt) {
    root->withdraw();
    app->update();
    root->bring_forward();
    app->update();
    EXPECT_EQ(root->state(), "normal");
    EXPECT_TRUE(root->is_mapped());
    root->iconify();
    app->update();
    root->bring_forward();
    app->update();
    EXPECT_EQ(root->state(), "normal");

    std::optional<bool> box_in_front;
    answer_when_open(*app, [&] {
        if (!open_message_box(*app)) return false;
        root->bring_forward();
        app->update();
        box_in_front = message_box_in_front(*app);
        press_message_box_button(*app, "ok");
        return true;
    });
    show_info(*root, "Notice", "Settings saved!");
    ASSERT_TRUE(box_in_front.has_value());
    EXPECT_TRUE(*box_in_front);
}

TEST_F(Windows, FontsUseInstalledFamiliesAndLogicalSizes) {
    const std::string& name = app->font({"Segoe UI", 13, "bold"});
    EXPECT_EQ(&name, &app->font({"Segoe UI", 13, "bold"}));  // made once
    const std::string family = app->call({"font", "actual", name, "-family"});
    EXPECT_NE(family, "Segoe UI");
    EXPECT_EQ(app->call({"font", "actual", name, "-weight"}), "bold");
    EXPECT_EQ(app->call({"font", "configure", name, "-size"}), "-13");
    const std::string& cjk = app->font({"Microsoft JhengHei UI", 12, "bold"});
    EXPECT_EQ(app->call({"font", "configure", cjk, "-family"}), app->mapped_family("Microsoft JhengHei UI"));

    app->set_scaling(1.5);
    EXPECT_EQ(app->px(34), 51);
    auto b = Button::create(*root, {.text = "", .width = 34, .height = 34});
    b->pack();
    app->update();
    EXPECT_EQ(b->width(), 51);
}

}  // namespace
}  // namespace brisvane::tk::testing
