// The log panel: the masked log lines as they are written, with copy, clear, taller, shorter,
// hide and show.
#include "ui/main_window/log_panel.h"

#include <algorithm>

#include "ui/dialogs/palette.h"
#include "ui/main_window/brisvane_app.h"
#include "ui/main_window/lifeline.h"
#include "ui/main_window/window_look.h"

namespace brisvane {

namespace {

// append_line uses this as the line cap, removing the oldest line each time the count passes it.
constexpr int kMaxPanelLines = 500;
// These bounds govern resize_log_window. The card stays within 70..250, and the text box gets the
// card height less the 40 taken by the head row, but never under 35.
constexpr int kMinCardHeight = 70;
constexpr int kMaxCardHeight = 250;
constexpr int kMinTextHeight = 35;
constexpr int kCardHeadHeight = 40;

const tk::Color kToggleShown{"#D5D8DC", "#34495E"};
const tk::Color kToggleHidden{"#7F8C8D", "#445566"};

// Each button is packed with side right, so the first one made sits rightmost. Reading left to
// right, the head row shows clear, copy, shrink, expand.
std::shared_ptr<tk::Button> log_button(tk::Widget& parent, const std::string& text, int width, tk::Font font,
                                       tk::Color color, tk::Color hover, std::function<void()> command) {
    auto button = tk::Button::create(parent, {.text = text,
                                              .width = width,
                                              .height = 22,
                                              .fg_color = std::move(color),
                                              .hover_color = std::move(hover),
                                              .font = std::move(font),
                                              .command = std::move(command)});
    button->pack({.side = "right", .padx = 2});
    return button;
}

}  // namespace

// `log_handler_` is a reference to the caller's shared_ptr, not a copy, so a handler assigned
// there later is seen here. That pointer must outlive the panel.
LogPanel::LogPanel(TextLookup tr, tk::Widget& owner, const std::shared_ptr<PipelineLogHandler>& log_handler)
    : tr_(std::move(tr)), owner_(owner), log_handler_(log_handler) {}

void LogPanel::build_card(tk::Widget& window) {
    w_.log_card_visible = true;
    w_.log_card_frame = tk::Frame::create(window, {.height = 130, .corner_radius = 8, .fg_color = COLOR_BG_CARD});
    pack_card();
    // Without propagation the frame keeps its configured height instead of fitting the text box,
    // which is what lets resize_log_window set it.
    w_.log_card_frame->pack_propagate(false);
    auto log_head = row_frame(*w_.log_card_frame);
    log_head->pack({.fill = "x", .padx = 8, .pady = {4, 2}});
    w_.lbl_log_title = tk::Label::create(
        *log_head, {.text = "📋 Pipeline Live Logs", .text_color = COLOR_TEXT_MUTED, .font = {"Consolas", 12, "bold"}});
    w_.lbl_log_title->pack({.side = "left"});
    const tk::Font small_bold{"Segoe UI", 10, "bold"};
    const tk::Font small{"Segoe UI", 11, ""};
    w_.btn_expand_log = log_button(*log_head, tr_("log_expand"), 55, small_bold, kCyanButton, kCyanButtonHover,
                                   [this] { resize_log_window(30); });
    w_.btn_shrink_log = log_button(*log_head, tr_("log_shrink"), 55, small_bold, "#555555", "#444444",
                                   [this] { resize_log_window(-30); });
    w_.btn_copy_log = log_button(*log_head, tr_("log_copy"), 65, small, "#34495E", "#2C3E50", [this] { copy_log(); });
    w_.btn_clear_log =
        log_button(*log_head, tr_("log_clear"), 45, small, kRedButton, kRedButtonHover, [this] { clear_log(); });
    w_.txt_log_view = tk::TextBox::create(*w_.log_card_frame, {.height = 80,
                                                               .fg_color = {"#F8F9F9", "#111827"},
                                                               .text_color = {"#333333", "#10B981"},
                                                               .font = {"Consolas", 14, ""}});
    w_.txt_log_view->pack({.fill = "both", .expand = true, .padx = 8, .pady = {0, 6}});
    // The box is kept disabled so the user cannot type into it. Each write opens it to normal and
    // disables it again.
    w_.txt_log_view->set_state("disabled");
}

void LogPanel::build_toggle(tk::Widget& status_box) {
    w_.btn_toggle_log = tk::Button::create(status_box, {.text = tr_("btn_log_window"),
                                                        .width = 140,
                                                        .height = 24,
                                                        .fg_color = kGreyButton,
                                                        .hover_color = kGreyButtonHover,
                                                        .text_color = COLOR_TEXT_MAIN,
                                                        .font = {"Segoe UI", 11, "bold"},
                                                        .command = [this] { toggle_log_window(); }});
    w_.btn_toggle_log->pack({.pady = 6});
}

// Runs on the event-loop thread through Lifeline::post_line. It returns quietly if the box was
// never built or has been destroyed.
void LogPanel::append_line(const std::string& msg_str) {
    tk::TextBox* text = w_.txt_log_view.get();
    if (!text || !text->exists()) return;
    text->set_state("normal");
    text->insert("end", msg_str + "\n");
    const std::string end = text->index("end-1c");
    // The index has the form "line.char", and the part before the dot is taken as the line count.
    const int line_count = tk::to_int(end.substr(0, end.find('.')));
    // Removes the whole first line, "1.0" to "2.0". At most one line goes per append, so the box
    // trims one at a time rather than in bulk.
    if (line_count > kMaxPanelLines) text->delete_text("1.0", "2.0");
    text->see("end");
    text->set_state("disabled");
}

void LogPanel::pack_card() {
    w_.log_card_frame->pack({.side = "bottom", .fill = "x", .padx = 15, .pady = {2, 5}});
}

void LogPanel::toggle_log_window() {
    if (w_.log_card_visible) {
        // pack_forget keeps the frame and its text, and showing it again re-packs it with the
        // options in pack_card. The toggle button's colour tracks the state.
        w_.log_card_frame->pack_forget();
        w_.log_card_visible = false;
        w_.btn_toggle_log->set_fg_color(kToggleHidden);
    } else {
        pack_card();
        w_.log_card_visible = true;
        w_.btn_toggle_log->set_fg_color(kToggleShown);
    }
}

// Example: a card of 130 and delta +30 gives 160, with a text height of 120. A card of 80 and
// delta -30 clamps to 70, and 70-40=30 is raised to 35.
void LogPanel::resize_log_window(int delta) {
    const int current_h = w_.log_card_frame->configured_height();
    const int new_h = std::min(kMaxCardHeight, std::max(kMinCardHeight, current_h + delta));
    w_.log_card_frame->set_height(new_h);
    w_.txt_log_view->set_height(std::max(kMinTextHeight, new_h - kCardHeadHeight));
}

void LogPanel::copy_log() {
    // The copy takes the handler's full log, not just the lines left in the box. With no handler
    // the clipboard gets an empty string.
    const std::string full_log = log_handler_ ? log_handler_->get_full_log() : std::string();
    owner_.app().clipboard_clear();
    owner_.app().clipboard_append(full_log);
    tk::show_info(owner_, tr_("notice"), tr_("log_copied_msg"));
}

void LogPanel::clear_log() {
    // The handler's store and the shown text are both cleared, so a later copy also returns
    // nothing from before.
    if (log_handler_) log_handler_->clear();
    w_.txt_log_view->set_state("normal");
    w_.txt_log_view->delete_text("1.0", "end");
    w_.txt_log_view->set_state("disabled");
}

void LogPanel::relabel() {
    // The title label keeps its fixed text and is not re-texted.
    w_.btn_clear_log->set_text(tr_("log_clear"));
    w_.btn_copy_log->set_text(tr_("log_copy"));
    w_.btn_shrink_log->set_text(tr_("log_shrink"));
    w_.btn_expand_log->set_text(tr_("log_expand"));
    w_.btn_toggle_log->set_text(tr_("btn_log_window"));
}

void BrisvaneApp::_append_log_to_ui(const std::string& msg_str) {
    // May be called from any thread. The line reaches the panel on the event loop, and only if the
    // application still exists then.
    lifeline_->post_line(msg_str);
}

void BrisvaneApp::toggle_log_window() {
    log_panel_->toggle_log_window();
}

void BrisvaneApp::resize_log_window(int delta) {
    log_panel_->resize_log_window(delta);
}

void BrisvaneApp::_copy_pipeline_log() {
    log_panel_->copy_log();
}

void BrisvaneApp::_clear_pipeline_log() {
    log_panel_->clear_log();
}

}  // namespace brisvane
