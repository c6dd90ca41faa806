// The log panel through its real widgets: lines from any thread in order, the 500-line limit,
// copy, clear, taller and shorter, hide and show.
#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.h"
#include "base/logging.h"

namespace brisvane::testing {
namespace {

using namespace std::chrono_literals;

// Log panel tests on the full application fixture. The helpers read the panel's text back as
// separate lines.
class LogPanel : public AppTest {
protected:
    // Starts the application with an empty panel and buffer.
    BrisvaneApp& start_empty() {
        BrisvaneApp& app = start();
        // The start's own lines, such as the banner, arrive through the event loop. Pumping first
        // lets them land before the clear, so they cannot turn up later in a test's expectations.
        pump_for(100ms);
        app._clear_pipeline_log();
        return app;
    }
    std::vector<std::string> panel_lines() {
        std::vector<std::string> lines;
        // Reads from "1.0" to "end". The text widget adds a final newline, which is where the
        // empty last line that the tests count comes from.
        std::string text = app_->log_panel().test_widgets().txt_log_view->get("1.0", "end");
        std::size_t pos = 0;
        // Splits at each '\n', keeping empty pieces and dropping any text after the last newline.
        // For example, "a\nb\n" gives "a" and "b", and "a\n\n" gives "a" and "".
        for (std::size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
            lines.push_back(text.substr(pos, nl - pos));
        return lines;
    }
};

TEST_F(LogPanel, LinesOfAnyThreadArriveInOrderThroughTheEventLoop) {
    start_empty();
    // The worker logs 50 lines and is joined before any event is processed, so all 50 are already
    // queued when the panel is checked empty.
    std::thread worker([] {
        for (int i = 0; i < 50; ++i) log_info("worker line " + std::to_string(i));
    });
    worker.join();
    EXPECT_EQ(log_view_text(), "") << "nothing is shown before the event loop runs";
    ASSERT_TRUE(pump_until([&] { return log_view_text().find("worker line 49") != std::string::npos; }));
    const auto lines = panel_lines();
    ASSERT_GE(lines.size(), 50u);
    // The lines crossed from the worker to the event loop and still appear in the order they were
    // logged.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(lines[i], "worker line " + std::to_string(i));
    // Secrets reach the panel masked.
    log_info("login password: 'hunter2' for a@b.com");
    pump_until([&] { return log_view_text().find("login") != std::string::npos; });
    // The expected text shows the quoted value after "password:" replaced by ***MASKED***, and the
    // mail address's name and domain masked.
    EXPECT_NE(log_view_text().find("login password=***MASKED*** for ***@***.com"), std::string::npos);
}

TEST_F(LogPanel, KeepsTheLast499MessagesWhileTheCopyHoldsTheLast500) {
    BrisvaneApp& app = start_empty();
    // 500 messages: the panel keeps the last 499, so message 1 drops out, while the copy buffer
    // still holds all 500.
    for (int i = 1; i <= 500; ++i) log_info("message " + std::to_string(i));
    ASSERT_TRUE(pump_until([&] { return log_view_text().find("message 500") != std::string::npos; }));
    const auto lines = panel_lines();
    ASSERT_EQ(lines.size(), 500u);  // messages 2 to 500 and the empty last line
    EXPECT_EQ(lines.front(), "message 2");
    // Index 498 is the 499th message line, the newest one.
    EXPECT_EQ(lines[498], "message 500");
    EXPECT_EQ(lines.back(), "");

    // After answer_boxes(), shown message boxes are collected in boxes, and the copy's notice is
    // awaited through it below.
    answer_boxes();
    app._copy_pipeline_log();
    pump_until([&] { return !boxes.empty(); });
    const std::string copy = tk_->clipboard_get();
    EXPECT_EQ(copy.substr(0, copy.find('\n')), "message 1");
    EXPECT_EQ(copy.substr(copy.rfind('\n') + 1), "message 500");
    // 500 messages joined by 499 newlines, with no newline after the last one.
    EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 499);
}

TEST_F(LogPanel, CopyAfterClearPutsAnEmptyTextAndStillTellsSo) {
    BrisvaneApp& app = start();
    // Seeding the clipboard with "old" makes the empty result prove that the copy overwrote it.
    tk_->clipboard_clear();
    tk_->clipboard_append("old");
    answer_boxes();
    app.log_panel().test_widgets().btn_clear_log->invoke();
    EXPECT_EQ(log_view_text(), "");
    app.log_panel().test_widgets().btn_copy_log->invoke();
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(tk_->clipboard_get(), "");
    EXPECT_EQ(boxes[0].title, "Notice");
    EXPECT_EQ(boxes[0].message, "Pipeline logs copied to clipboard (sensitive info masked)!");
}

TEST_F(LogPanel, TallerAndShorterStayWithin70And250) {
    BrisvaneApp& app = start();
    struct Step {
        tk::Button* button;
        int card, text;
    };
    tk::Button* up = app.log_panel().test_widgets().btn_expand_log.get();
    tk::Button* down = app.log_panel().test_widgets().btn_shrink_log.get();
    // Each step gives the button, then the card height and text height expected after it. Card
    // heights move by 30 and are clamped to 70..250: four ups reach 250, a fifth stays there.
    // Going down, the text height is 40 less than the card until the bottom, where a card of 70
    // gets text of 35; a further down changes nothing.
    const Step steps[] = {{up, 160, 120},  {up, 190, 150},   {up, 220, 180},   {up, 250, 210},
                          {up, 250, 210},  {down, 220, 180}, {down, 190, 150}, {down, 160, 120},
                          {down, 130, 90}, {down, 100, 60},  {down, 70, 35},   {down, 70, 35}};
    EXPECT_EQ(app.log_panel().test_widgets().log_card_frame->configured_height(), 130);
    EXPECT_EQ(app.log_panel().test_widgets().txt_log_view->configured_height(), 80);
    for (const Step& s : steps) {
        s.button->invoke();
        EXPECT_EQ(app.log_panel().test_widgets().log_card_frame->configured_height(), s.card);
        EXPECT_EQ(app.log_panel().test_widgets().txt_log_view->configured_height(), s.text);
    }
    // configured_height only reports the requested value. After update() the geometry manager has
    // applied it, so the real height is 70 too.
    tk_->update();
    EXPECT_EQ(app.log_panel().test_widgets().log_card_frame->height(), 70);
}

TEST_F(LogPanel, CardKeepsItsHeightWhateverItHolds) {
    BrisvaneApp& app = start_empty();
    for (int i = 0; i < 60; ++i) log_info("a line to fill the panel " + std::to_string(i));
    pump_until([&] { return log_view_text().find("panel 59") != std::string::npos; });
    // Sixty lines would need more room, yet the card keeps its configured 130 rather than growing
    // with its content.
    EXPECT_EQ(app.log_panel().test_widgets().log_card_frame->height(), 130);
}

TEST_F(LogPanel, HiddenCardStillCollectsLinesAndTheButtonShowsTheState) {
    BrisvaneApp& app = start_empty();
    app.log_panel().test_widgets().btn_toggle_log->invoke();
    // update() lets the unpacking take effect before the pack state is checked.
    tk_->update();
    EXPECT_FALSE(app.log_panel().test_widgets().log_card_visible);
    EXPECT_FALSE(app.log_panel().test_widgets().log_card_frame->is_packed());
    EXPECT_EQ(app.log_panel().test_widgets().btn_toggle_log->options().fg_color, tk::Color("#7F8C8D", "#445566"));

    log_info("while hidden");
    // A line logged while the card is hidden must still be in the panel once the card is shown
    // again.
    pump_for(50ms);
    app.log_panel().test_widgets().btn_toggle_log->invoke();
    tk_->update();
    EXPECT_TRUE(app.log_panel().test_widgets().log_card_visible);
    EXPECT_EQ(app.log_panel().test_widgets().btn_toggle_log->options().fg_color, tk::Color("#D5D8DC", "#34495E"));
    EXPECT_NE(log_view_text().find("while hidden"), std::string::npos);
    // Back between the card list and the status bar.
    EXPECT_GT(app.log_panel().test_widgets().log_card_frame->root_y(),
              app.sync_view().test_widgets().cards_container->root_y());
    EXPECT_LT(app.log_panel().test_widgets().log_card_frame->root_y(),
              app.log_panel().test_widgets().btn_toggle_log->parent()->parent()->root_y());
}

TEST_F(LogPanel, UserCannotTypeIntoIt) {
    BrisvaneApp& app = start_empty();
    EXPECT_EQ(app.log_panel().test_widgets().txt_log_view->state(), "disabled");
    log_info("line");
    pump_until([&] { return !log_view_text().empty(); });
    // The view stays disabled even after a line was appended to it.
    EXPECT_EQ(app.log_panel().test_widgets().txt_log_view->state(), "disabled");
    app.log_panel().test_widgets().txt_log_view->focus_force();
    tk_->call(
        {"event", "generate", app.log_panel().test_widgets().txt_log_view->text_path(), "<KeyPress>", "-keysym", "x"});
    tk_->update();
    EXPECT_EQ(log_view_text(), "line\n");
}

TEST_F(LogPanel, LinesAfterTheApplicationWentAreDropped) {
    start();
    log_info("queued before the window went");  // posted, runs after the application is gone
    app_->window().destroy();
    // The window and application are both gone before either queued line is processed.
    app_.reset();
    log_info("after the window");
    pump_for(50ms);  // must neither crash nor reach a destroyed widget
}

}  // namespace
}  // namespace brisvane::testing
