// The window with a daemon that the test holds in mid-call: the event loop goes on answering,
// a card's button click returns at once, and what it asked for reaches the daemon once the
// daemon answers again.
#include <gtest/gtest.h>

#include "app/engine_fakes.h"
#include "app/held_daemon.h"
#include "app/idle_engine_services.h"
#include "ui/dialogs/palette.h"
#include "ui/main_window/engine_widgets.h"
#include "ui/main_window/group_cards.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {
namespace {

// Fixture with a real toolkit window, an AppState, a SyncEngine that talks to a HeldDaemon, and a
// GroupCardsView. The view's pause and remove actions forward straight to the engine, so a card
// click takes the same path into the engine as in the application.
class HeldDaemonWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipped rather than failed when there is no X display, since every widget created below
        // needs one.
        if (!tk::App::display_available()) GTEST_SKIP() << "no X display";
        app = std::make_unique<tk::App>();
        root = tk::Root::create(*app);
        root->set_geometry("900x700+0+0");
        speed_slider = tk::Slider::create(*root, {.width = 140, .from = 0, .to = 20, .number_of_steps = 200});
        entry_limit_val = tk::Entry::create(*root, {.width = 48});
        lbl_schedule_status = tk::Label::create(*root, {});
        lbl_total_speed = tk::Label::create(*root, {});
        list = tk::ScrollableFrame::create(*root, {.fg_color = COLOR_BG_MAIN});
        list->pack({.fill = "both", .expand = true});

        // The state gets the engine test config, an empty history, an RPC address on port 1, and a
        // save callback that returns true for every record.
        state = std::make_unique<AppState>(testing::engine_test_config(), HistoryMap{}, "http://127.0.0.1:1/jsonrpc",
                                           [](const ConfigRecord&, std::string*) { return true; });
        EngineServices services = testing::idle_engine_services();
        // Work the engine hands back to the window is posted to this test's own event loop, so it
        // reaches the cards only when app->update() processes events.
        services.post_to_loop = app->poster();
        engine = std::make_unique<SyncEngine>(*state, daemon, widgets, services);
        cards = std::make_unique<GroupCardsView>(
            *list, state->curr_lang,
            GroupCardsView::Actions{
                .toggle_group_pause = [this](const std::string& k, bool p) { engine->toggle_group_pause(k, p); },
                .remove_group_tasks = [this](const std::string& k) { engine->remove_group_tasks(k); }});
        app->update();
    }
    void TearDown() override {
        // The daemon is released first so that a call still held inside it can return before the
        // cards and the engine it reports to are destroyed.
        daemon.release();
        // Cards go before the engine because their actions capture this and call engine. Root goes
        // before app because its widgets live in that app.
        cards.reset();
        engine.reset();
        root.reset();
        app.reset();
    }
    void click(const tk::Widget& w) {
        // Enter, then press and release of button 1 at (5,5), mimics a real pointer click. The
        // generated events only queue up, and update() then runs the button's command.
        for (const char* e : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"})
            app->call({"event", "generate", w.path(), e, "-x", "5", "-y", "5"});
        app->update();
    }

    testing::HeldDaemon daemon;
    std::unique_ptr<tk::App> app;
    std::shared_ptr<tk::Root> root;
    std::shared_ptr<tk::Slider> speed_slider;
    std::shared_ptr<tk::Entry> entry_limit_val;
    std::shared_ptr<tk::Label> lbl_schedule_status, lbl_total_speed;
    std::shared_ptr<tk::ScrollableFrame> list;
    SpeedControlWidgets widgets{speed_slider, entry_limit_val, lbl_schedule_status};
    std::unique_ptr<AppState> state;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<GroupCardsView> cards;
};

TEST_F(HeldDaemonWindow, PauseClickReturnsAndTheWindowAnswers) {
    // One active task in group g1 under /data/Movies. The first, unheld tick turns it into the
    // card keyed "dir_movies" that the assertion checks.
    daemon.active.push_back(testing::task("g1", "active", "/data/Movies/a.mkv"));
    run_polling_tick(*engine, *cards, *lbl_total_speed);
    // wait_idle lets the engine finish the tick, and update() then applies the posted result to
    // the cards.
    engine->wait_idle();
    app->update();
    ASSERT_TRUE(cards->group_cards.count("dir_movies"));

    // Hold, then tick. The tick's daemon call blocks inside the daemon, and wait_until_inside
    // makes sure it is there before the click, so the pause has to queue behind it.
    daemon.hold();
    run_polling_tick(*engine, *cards, *lbl_total_speed);
    daemon.wait_until_inside();

    click(*cards->group_cards.at("dir_movies").btn_pause);  // returns: the test goes on
    run_polling_tick(*engine, *cards, *lbl_total_speed);    // the next tick waits for this one
    bool answered = false;
    // A zero-delay callback runs only if the event loop is still processing events, so answered
    // being true shows the window is not blocked by the held call.
    app->after(0, [&] { answered = true; });
    app->update();
    EXPECT_TRUE(answered) << "the event loop runs while the daemon holds the tick";
    // Nothing reaches the daemon while it is held: the pause asked for by the click is still
    // waiting behind the held tick.
    EXPECT_TRUE(daemon.recorded().empty());

    daemon.release();
    engine->wait_idle();
    app->update();
    // After release, exactly one command arrives, and it names the task id g1 taken from the
    // card's group.
    EXPECT_EQ(daemon.recorded(), std::vector<std::string>{"pause g1"});
    EXPECT_TRUE(cards->group_cards.count("dir_movies")) << "the held tick's cards, applied";
}

}  // namespace
}  // namespace brisvane
