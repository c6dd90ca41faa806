// Windows of the program's own classes, derived from Root and Toplevel: members, handlers and
// timers of their own, and every way such a window ends.
#include <chrono>
#include <thread>

#include "display.h"
#include "tk_fixture.h"

namespace brisvane::tk::testing {
namespace {

using WindowClasses = TkTest;

struct Counters {
    int alive = 0;          // objects of the window class not yet destroyed
    int saves = 0;          // runs of the save button's command
    int closes = 0;         // runs of the close-request handler
    int ticks = 0;          // runs of the window's repeating timer
    int destroy_hooks = 0;  // runs of on_destroy()
};

// A secondary window as the program makes them. Its handlers hold the window itself (the layer
// drops them at the window's end) and a repeating timer holds it until on_destroy() cancels it.
class NotesWindow : public Toplevel {
public:
    static std::shared_ptr<NotesWindow> open(Widget& owner, Counters& counters, bool close_handler) {
        return Toplevel::create<NotesWindow>(owner, counters, close_handler);
    }
    ~NotesWindow() override { --counters_.alive; }

    std::shared_ptr<Button> save_button() const { return save_; }
    const std::vector<std::string>& saved() const { return saved_; }

protected:
    friend struct Maker<NotesWindow>;
    NotesWindow(Widget& owner, Counters& counters, bool close_handler)
        : Toplevel(owner, {.fg_color = {"#F4F6F9", "#1A1A1A"}}), counters_(counters), close_handler_(close_handler) {
        ++counters_.alive;
    }

    void build() {
        Toplevel::build();
        set_title("Notes");
        set_geometry("320x160");
        set_resizable(false, false);
        entry_ = Entry::create(*this, {.placeholder_text = "note"});
        entry_->pack();
        auto self = std::static_pointer_cast<NotesWindow>(shared_from_this());
        save_ = Button::create(*this, {.text = "Save", .command = [self] {
                                           ++self->counters_.saves;
                                           self->saved_.push_back(self->entry_->get());
                                       }});
        save_->pack();
        entry_->bind("<Return>", [self](const Event&) { self->save_->invoke(); });
        if (close_handler_)
            on_close_request([self] {
                ++self->counters_.closes;
                self->destroy();
            });
        tick();
    }

    void on_destroy() override {
        ++counters_.destroy_hooks;
        app().after_cancel(timer_);
    }

private:
    void tick() {
        timer_ = app().after(5, [self = std::static_pointer_cast<NotesWindow>(shared_from_this())] {
            ++self->counters_.ticks;
            self->tick();
        });
    }

    Counters& counters_;
    bool close_handler_;
    std::shared_ptr<Entry> entry_;
    std::shared_ptr<Button> save_;
    std::vector<std::string> saved_;
    App::TimerId timer_ = 0;
};

// Runs the event loop for `ms` milliseconds.
void spin(App& app, int ms) {
    bool done = false;
    app.after(ms, [&] { done = true; });
    while (!done) {
        app.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(WindowClasses, ADerivedToplevelWorksAndEndsWithoutLeftovers) {
    enum class End { UserCloseDefault, UserCloseHandler, OwnerDestroyed, Destroyed, AppTeardown };
    struct Case {
        const char* name;
        End end;
        bool close_handler;
    };
    const Case cases[] = {
        {"the user's close, Tk's default", End::UserCloseDefault, false},
        {"the user's close, the window's handler", End::UserCloseHandler, true},
        {"its owner window destroyed", End::OwnerDestroyed, false},
        {"destroy() by the program", End::Destroyed, false},
        {"the App's end", End::AppTeardown, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!app) {
            app = std::make_unique<App>();
            root = Root::create(*app);
        }
        const std::size_t widgets_before = app->widget_count();
        Counters counters;
        auto owner = Toplevel::create(*root);
        auto notes = NotesWindow::open(*owner, counters, c.close_handler);
        std::shared_ptr<Button> held_button = notes->save_button();
        std::weak_ptr<NotesWindow> weak = notes;
        const std::string path = notes->path();
        app->update();
        EXPECT_EQ(counters.alive, 1);
        EXPECT_EQ(notes->title(), "Notes");
        EXPECT_EQ(app->call({"wm", "resizable", path}), "0 0");

        // Its handlers work while it is up.
        auto entry = std::static_pointer_cast<Entry>(notes->children().front());
        entry->insert(0, "first");
        entry->focus_force();
        app->update();
        generate(entry->entry_path(), "<KeyPress>", {"-keysym", "Return"});
        held_button->invoke();
        EXPECT_EQ(counters.saves, 2);
        EXPECT_EQ(notes->saved(), (std::vector<std::string>{"first", "first"}));
        spin(*app, 30);
        EXPECT_GT(counters.ticks, 0);
        notes.reset();  // the layer holds it now
        EXPECT_EQ(counters.alive, 1);

        switch (c.end) {
            case End::UserCloseDefault:
            case End::UserCloseHandler:
                send_close_request(app->call({"wm", "frame", path}));
                spin(*app, 50);
                break;
            case End::OwnerDestroyed: owner->destroy(); break;
            case End::Destroyed: weak.lock()->destroy(); break;
            case End::AppTeardown:
                owner.reset();
                root.reset();
                app.reset();
                break;
        }
        EXPECT_EQ(counters.closes, c.close_handler && c.end == End::UserCloseHandler ? 1 : 0);
        EXPECT_EQ(counters.destroy_hooks, 1);
        EXPECT_EQ(counters.alive, 0);
        EXPECT_TRUE(weak.expired());
        // A widget held past the end is harmless: its command is gone with the window.
        EXPECT_FALSE(held_button->exists());
        held_button->invoke();
        held_button->set_text("later");
        EXPECT_EQ(counters.saves, 2);
        if (app) {
            EXPECT_EQ(app->call({"winfo", "exists", path}), "0");
            const int ticks = counters.ticks;
            spin(*app, 30);
            EXPECT_EQ(counters.ticks, ticks);
            if (owner) owner->destroy();
            app->update();
            EXPECT_EQ(app->widget_count(), widgets_before);
        }
    }
}

TEST_F(WindowClasses, AWindowHeldPastItsEndAnswersEmpty) {
    auto top = Toplevel::create(*root);
    top->set_title("held");
    top->destroy();
    EXPECT_FALSE(top->exists());
    top->set_title("after");
    top->set_state("iconic");
    EXPECT_NO_THROW(top->set_icon_file("/nonexistent/app.ico"));
    EXPECT_EQ(top->title(), "");
    EXPECT_EQ(top->state(), "");
    EXPECT_FALSE(top->topmost());
    EXPECT_EQ(top->width(), 0);
    root.reset();
    app.reset();
    EXPECT_EQ(top->geometry(), "");  // the App is gone as well
}

// A build step that fails after the window exists, or forgets its base class's step.
class BrokenWindow : public Toplevel {
public:
    ~BrokenWindow() override { --*alive_; }

protected:
    friend struct Maker<BrokenWindow>;
    BrokenWindow(Widget& owner, int* alive, bool run_base) : Toplevel(owner), alive_(alive), run_base_(run_base) {
        ++*alive_;
    }
    void build() {
        if (!run_base_) return;
        Toplevel::build();
        Label::create(*this, {.text = "half made"})->pack();
        throw std::runtime_error("settings unreadable");
    }

private:
    int* alive_;
    bool run_base_;
};

TEST_F(WindowClasses, AFailedBuildLeavesNoWindowBehind) {
    const std::size_t widgets_before = app->widget_count();
    const std::string children_before = app->call({"winfo", "children", "."});
    int alive = 0;
    EXPECT_THROW(Toplevel::create<BrokenWindow>(*root, &alive, true), std::runtime_error);
    EXPECT_THROW(Toplevel::create<BrokenWindow>(*root, &alive, false), std::logic_error);
    app->update();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(app->widget_count(), widgets_before);
    EXPECT_EQ(app->call({"winfo", "children", "."}), children_before);
}

// The program's main window: the root window with run-time state of its own. Closing hides it
// while a tray icon is there, else ends the run.
class MainWindow : public Root {
public:
    static std::shared_ptr<MainWindow> create(App& app, bool tray, int* alive) {
        return Root::create<MainWindow>(app, tray, alive);
    }
    ~MainWindow() override { --*alive_; }
    bool tray = false;
    int closings = 0;
    std::shared_ptr<Label> status;

protected:
    friend struct Maker<MainWindow>;
    MainWindow(App& app, bool with_tray, int* alive)
        : Root(app, {"#F4F6F9", "#1A1A1A"}), tray(with_tray), alive_(alive) {
        ++*alive_;
    }
    void build() {
        Root::build();
        set_title("Brisvane v1.2.2");
        set_geometry("1100x850");
        set_minsize(1050, 750);
        status = Label::create(*this, {.text = "idle"});
        status->pack();
        on_close_request([this] { on_closing(); });
    }

private:
    void on_closing() {
        ++closings;
        if (tray) {
            withdraw();
            return;
        }
        app().quit();
        destroy();
    }
    int* alive_;
};

TEST_F(WindowClasses, TheMainWindowDerivesFromRoot) {
    root.reset();
    app.reset();
    app = std::make_unique<App>();
    int alive = 0;
    auto main = MainWindow::create(*app, true, &alive);
    EXPECT_EQ(main->path(), ".");
    EXPECT_EQ(alive, 1);
    EXPECT_THROW(Root::create(*app), std::logic_error);  // one root window per App
    app->update();
    EXPECT_EQ(main->title(), "Brisvane v1.2.2");
    EXPECT_EQ(app->call({"wm", "minsize", "."}), "1050 750");
    EXPECT_EQ(app->call({".", "cget", "-background"}), "#F4F6F9");

    // With a tray the close button hides the window; the loop goes on.
    const std::string frame = app->call({"wm", "frame", "."});
    send_close_request(frame);
    spin(*app, 50);
    EXPECT_EQ(main->closings, 1);
    EXPECT_EQ(main->state(), "withdrawn");
    main->deiconify();
    app->update();
    EXPECT_EQ(main->state(), "normal");
    main->set_state("withdrawn");  // (no window manager runs here to show "iconic")
    app->update();
    EXPECT_EQ(main->state(), "withdrawn");
    main->set_state("normal");
    main->lift();
    main->focus_force();
    app->update();
    EXPECT_EQ(main->state(), "normal");

    // Without one it ends the run: run() returns and the window is gone.
    main->tray = false;
    app->after(50, [&] { send_close_request(frame); });
    app->after(5000, [&] { app->quit(); });  // a guard only
    app->run();
    EXPECT_EQ(main->closings, 2);
    EXPECT_FALSE(main->exists());
    std::weak_ptr<MainWindow> weak = main;
    main.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace brisvane::tk::testing
