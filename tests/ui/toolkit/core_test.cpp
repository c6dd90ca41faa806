// The interpreter and the event loop: object-only calls, commands, timers, posting from threads,
// background errors and the quit order.
#include <tcl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tk_fixture.h"

namespace brisvane::tk::testing {
namespace {

using Core = TkTest;

TEST_F(Core, HostileTextIsNeverRunAsScript) {
    const std::string hostile[] = {"[set ::pwned 1]", "$::tcl_version", "{unbalanced", "a\\\nb;set ::pwned 2",
                                   "\"quoted\" %W %x"};
    auto label = Label::create(*root, {.text = "x"});
    auto entry = Entry::create(*root);
    label->pack();
    entry->pack();
    app->update();
    for (const auto& text : hostile) {
        label->set_text(text);
        EXPECT_EQ(text_of(label->path()), text);
        entry->clear();
        entry->insert(0, text);
        EXPECT_EQ(entry->get(), text);
        root->set_title(text);
        EXPECT_EQ(root->title(), text);
    }
    // A user binding on a widget whose text holds % signs still gets its own fields.
    int x_seen = -1;
    label->bind("<ButtonPress-1>", [&](const Event& e) { x_seen = e.x; });
    generate(label->path(), "<ButtonPress-1>", {"-x", "3", "-y", "4"});
    EXPECT_EQ(x_seen, 3);
    EXPECT_EQ(app->call({"info", "exists", "::pwned"}), "0");
}

TEST_F(Core, EmojiAndCjkLeaveTclAsStandardUtf8) {
    const std::string text = "下載 \xF0\x9F\x8E\xB5 done \xE2\x9C\x85";
    auto entry = Entry::create(*root);
    entry->pack();
    entry->insert(0, text);
    EXPECT_EQ(entry->get(), text);
    // String operations inside Tcl hand back surrogates; they are normalised on the way out.
    EXPECT_EQ(app->call({"string", "range", text, "0", "end"}), text);
    app->clipboard_clear();
    app->clipboard_append(text);
    EXPECT_EQ(app->clipboard_get(), text);
    auto box = TextBox::create(*root);
    box->pack();
    box->insert("end", text);
    EXPECT_EQ(box->get("1.0", "end-1c"), text);
}

TEST_F(Core, CommandsCatchExceptionsAndSurviveDeletingThemselves) {
    std::string name = app->create_command(
        [](const std::vector<std::string>&) -> std::string { throw std::runtime_error("handler failed"); });
    EXPECT_NO_THROW(app->call({name}));
    EXPECT_TRUE(log->contains("handler failed"));

    std::string self;
    int runs = 0;
    self = app->create_command([&](const std::vector<std::string>& args) -> std::string {
        app->delete_command(self);
        ++runs;
        return args.empty() ? "none" : args[0];  // the closure is still alive here
    });
    EXPECT_EQ(app->call({self, "alive"}), "alive");
    EXPECT_EQ(runs, 1);
    EXPECT_THROW(app->call({self}), TclError);
}

TEST_F(Core, BackgroundErrorsAreLoggedNotShown) {
    app->exec({"after", "0", "error boom-in-background"});
    app->update();
    EXPECT_TRUE(log->contains("Tk background error: boom-in-background"));
    // No Tk error dialog was opened.
    for (const auto& child : app->split_list(app->call({"winfo", "children", "."})))
        EXPECT_EQ(child.find("bgerror"), std::string::npos) << child;
}

TEST_F(Core, AfterRunsInTimeOrderAndCancelStopsIt) {
    std::vector<int> order;
    app->after(30, [&] { order.push_back(3); });
    auto cancelled = app->after(10, [&] { order.push_back(99); });
    app->after(0, [&] { order.push_back(1); });
    app->after(20, [&] {
        order.push_back(2);
        throw std::runtime_error("timer threw");  // logged, the loop goes on
    });
    app->after_cancel(cancelled);
    app->after(60, [&] { app->quit(); });
    app->run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(log->contains("timer threw"));
}

// Tcl's own clock (the wall clock, for its timers and, on some systems, for the end of its waits)
// shifted by `offset` seconds while the object lives.
class TclWallClockShift {
public:
    explicit TclWallClockShift(double offset_s) {
        Tcl_QueryTimeProc(&get_, &scale_, &data_);
        offset_us() = static_cast<long long>(offset_s * 1e6);
        Tcl_SetTimeProc(&shifted, scale_, this);
    }
    ~TclWallClockShift() { Tcl_SetTimeProc(get_, scale_, data_); }
    TclWallClockShift(const TclWallClockShift&) = delete;
    TclWallClockShift& operator=(const TclWallClockShift&) = delete;

private:
    static long long& offset_us() {
        static long long value = 0;
        return value;
    }
    static void shifted(Tcl_Time* time, ClientData cd) {
        auto* self = static_cast<TclWallClockShift*>(cd);
        self->get_(time, self->data_);
        long long us = static_cast<long long>(time->sec) * 1000000 + time->usec + offset_us();
        time->sec = static_cast<long>(us / 1000000);
        time->usec = static_cast<long>(us % 1000000);
    }
    Tcl_GetTimeProc* get_ = nullptr;
    Tcl_ScaleTimeProc* scale_ = nullptr;
    ClientData data_ = nullptr;
};

// The timers count on the steady clock: an hour of the wall clock set back changes nothing, the
// steady clock moving on is what makes them due.
TEST_F(Core, TimersFollowTheSteadyClockNotTheWallClock) {
    using namespace std::chrono_literals;
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    app->set_clock([now] { return *now; });
    TclWallClockShift set_back(-3600);
    std::vector<int> fired;
    app->after(1200, [&] { fired.push_back(2); });
    app->after(600, [&] { fired.push_back(1); });
    app->update();
    EXPECT_TRUE(fired.empty());
    *now += 599ms;
    app->update();
    EXPECT_TRUE(fired.empty());
    *now += 1ms;
    app->update();
    EXPECT_EQ(fired, std::vector<int>{1});
    *now += 600ms;
    app->update();
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

// While the loop waits for its next timer, a wall clock set back (here: Tcl's clock an hour
// ahead of the system's, which is what the system's clock going back an hour during the wait
// looks like to a wait that ends at a wall-clock moment) does not hold the timer back.
TEST_F(Core, AWaitForATimerEndsOnTimeWhateverTheWallClockDoes) {
    TclWallClockShift ahead(3600);
    bool fired = false;
    app->after(20, [&] {
        fired = true;
        app->quit();
    });
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread guard([&, poster = app->poster()] {  // a guard only: ends the test if it hangs
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) poster([&] { app->quit(); });
    });
    app->run();
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    guard.join();
    EXPECT_TRUE(fired);
}

// Closures posted in a burst run in slices: a timer that falls due and idle work (redraws) get
// their turn before the burst is through.
TEST_F(Core, PostedClosuresRunInSlicesThatLetTheWindowIn) {
    constexpr int kClosures = 1000;
    int ran = 0, ran_before_timer = -1;
    app->post([&] {
        ++ran;
        app->after(0, [&] { ran_before_timer = ran; });
        app->exec({"after", "idle", "set ::idle_ran 1"});
    });
    int ran_before_idle = -1;
    for (int i = 1; i < kClosures; ++i)
        app->post([&] {
            ++ran;
            if (ran_before_idle < 0 && app->query({"info", "exists", "::idle_ran"}) == "1") ran_before_idle = ran;
        });
    app->update();
    EXPECT_EQ(ran, kClosures);
    EXPECT_GT(ran_before_timer, 0);
    EXPECT_LT(ran_before_timer, kClosures);
    EXPECT_GT(ran_before_idle, 0);
    EXPECT_LT(ran_before_idle, kClosures);
}

// The threads that post allocate nothing from Tcl: Tcl's allocator would keep a cache for each
// of them for the life of the process.
TEST_F(Core, PostingThreadsGetNoTclAllocatorCache) {
    auto caches = [] {
        Tcl_DString info;
        Tcl_DStringInit(&info);
        Tcl_GetMemoryInfo(&info);
        const std::string text(Tcl_DStringValue(&info), static_cast<std::size_t>(Tcl_DStringLength(&info)));
        Tcl_DStringFree(&info);
        std::size_t n = 0;
        for (std::size_t at = text.find("thread"); at != std::string::npos; at = text.find("thread", at + 1)) ++n;
        return n;
    };
    const std::size_t before = caches();
    int ran = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([poster = app->poster(), &ran] {
            for (int i = 0; i < 4; ++i) poster([&ran] { ++ran; });
        });
    for (auto& t : threads) t.join();
    app->update();
    EXPECT_EQ(ran, 64);
    EXPECT_EQ(caches(), before);
}

TEST_F(Core, PostFromManyThreadsRunsEveryClosureOnTheLoopThreadInOrder) {
    const auto loop_thread = std::this_thread::get_id();
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> wrong_thread{0};
    int done = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t, poster = app->poster()] {
            for (int i = 0; i < kEach; ++i) {
                poster([&, t, i] {
                    if (std::this_thread::get_id() != loop_thread) ++wrong_thread;
                    seen[t].push_back(i);
                    if (++done == kThreads * kEach) app->quit();
                });
            }
        });
    }
    app->after(20000, [&] { app->quit(); });  // a guard only
    app->run();
    for (auto& th : threads) th.join();
    EXPECT_EQ(done, kThreads * kEach);
    EXPECT_EQ(wrong_thread.load(), 0);
    for (const auto& s : seen) {
        ASSERT_EQ(static_cast<int>(s.size()), kEach);
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    }
}

#ifdef NDEBUG
TEST_F(Core, CallsOffTheLoopThreadAreLoggedAndNotMade) {
    auto label = Label::create(*root, {.text = "shown"});
    label->pack();
    app->update();
    const std::string path = label->path();
    const std::size_t widgets = app->widget_count();
    const TkCalls before = app->tk_calls();
    std::string called = "unset", queried = "unset", command = "unset";
    App::TimerId timer = 99;
    bool timer_ran = false, posted_ran = false, made_exists = true;
    std::thread other([&] {
        called = app->call({"set", "::touched", "1"});
        app->exec({"set", "::touched", "2"});
        queried = app->query({"winfo", "exists", path});
        command = app->create_command([](const std::vector<std::string>&) { return std::string(); });
        timer = app->after(0, [&] { timer_ran = true; });
        app->update();
        label->destroy();
        made_exists = Label::create(*root, {.text = "from a thread"})->exists();
        app->post([&] { posted_ran = true; });  // the way to reach the loop from here
    });
    other.join();
    EXPECT_EQ(called, "");
    EXPECT_EQ(queried, "");
    EXPECT_EQ(command, "");
    EXPECT_EQ(timer, 0u);
    EXPECT_FALSE(made_exists);
    EXPECT_EQ(app->tk_calls().total(), before.total());  // not one call reached Tcl
    EXPECT_TRUE(log->contains("Tk call called off the event-loop thread; not run"));
    EXPECT_TRUE(log->contains("Tk after called off the event-loop thread; not run"));
    EXPECT_TRUE(log->contains("Tk widget creation called off the event-loop thread; not run"));

    app->update();
    EXPECT_TRUE(posted_ran);
    EXPECT_FALSE(timer_ran);
    EXPECT_EQ(app->query({"info", "exists", "::touched"}), "0");
    EXPECT_TRUE(label->exists());
    EXPECT_EQ(text_of(path), "shown");
    EXPECT_EQ(app->widget_count(), widgets);
}
#else
TEST(CoreDeathTest, CallsOffTheLoopThreadStopOnAnAssertion) {
    if (!App::display_available()) GTEST_SKIP() << "no X display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            App app;
            std::thread([&] { app.exec({"set", "::touched", "1"}); }).join();
        },
        "off the event-loop thread");
}
#endif

TEST_F(Core, PostingAfterTheAppIsGoneIsDropped) {
    Poster poster = app->poster();
    bool ran = false;
    poster([&] { ran = true; });  // queued, then the app ends before it runs
    root.reset();
    app.reset();
    EXPECT_NO_THROW(poster([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST_F(Core, QuitOrderLeavesHeldWidgetsHarmless) {
    auto frame = Frame::create(*root);
    auto button = Button::create(*frame, {.text = "held"});
    frame->pack();
    button->pack();
    app->after(0, [&] { app->quit(); });
    app->run();  // returns on quit
    EXPECT_TRUE(button->exists());
    root.reset();
    app.reset();  // destroys every widget, then the interpreter
    EXPECT_FALSE(button->exists());
    EXPECT_FALSE(frame->exists());
    EXPECT_NO_THROW(button->set_text("after the end"));
    EXPECT_NO_THROW(frame->set_height(10));
    // A new interpreter can start in the same process.
    app = std::make_unique<App>();
    EXPECT_EQ(app->call({"winfo", "exists", "."}), "1");
}

TEST_F(Core, AButtonMayDestroyItsOwnRow) {
    auto row = Frame::create(*root);
    row->pack();
    std::weak_ptr<Frame> weak_row = row;
    int clicks = 0;
    auto button = Button::create(*row, {.text = "❌", .command = [&] {
                                            ++clicks;
                                            if (auto r = weak_row.lock()) r->destroy();
                                        }});
    button->pack();
    app->update();
    std::string path = button->path();
    button.reset();
    row.reset();  // only the layer holds them now
    generate(path, "<ButtonPress-1>", {"-x", "3", "-y", "3"});
    generate(path, "<ButtonRelease-1>", {"-x", "3", "-y", "3"});
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(weak_row.expired());
    EXPECT_EQ(app->call({"winfo", "exists", path}), "0");
}

}  // namespace
}  // namespace brisvane::tk::testing
