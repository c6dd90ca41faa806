// The log panel: the masked log lines as they are written, with copy, clear, taller, shorter,
// hide and show.
#include <algorithm>

#include "ui/main_window/brisvane_app.h"
#include "ui/main_window/lifeline.h"

namespace brisvane {

namespace {

constexpr int kMaxPanelLines = 500;
constexpr int kMinCardHeight = 70;
constexpr int kMaxCardHeight = 250;
constexpr int kMinTextHeight = 35;
constexpr int kCardHeadHeight = 40;

const tk::Color kToggleShown{"#D5D8DC", "#34495E"};
const tk::Color kToggleHidden{"#7F8C8D", "#445566"};

}  // namespace

void BrisvaneApp::_append_log_to_ui(const std::string& msg_str) {
    lifeline_->post_line(msg_str);
}

void BrisvaneApp::_update(const std::string& msg_str) {
    if (!txt_log_view || !txt_log_view->exists()) return;
    txt_log_view->set_state("normal");
    txt_log_view->insert("end", msg_str + "\n");
    const std::string end = txt_log_view->index("end-1c");
    const int line_count = tk::to_int(end.substr(0, end.find('.')));
    if (line_count > kMaxPanelLines) txt_log_view->delete_text("1.0", "2.0");
    txt_log_view->see("end");
    txt_log_view->set_state("disabled");
}

void BrisvaneApp::pack_log_card() {
    log_card_frame->pack({.side = "bottom", .fill = "x", .padx = 15, .pady = {2, 5}});
}

void BrisvaneApp::toggle_log_window() {
    if (log_card_visible) {
        log_card_frame->pack_forget();
        log_card_visible = false;
        btn_toggle_log->set_fg_color(kToggleHidden);
    } else {
        pack_log_card();
        log_card_visible = true;
        btn_toggle_log->set_fg_color(kToggleShown);
    }
}

void BrisvaneApp::resize_log_window(int delta) {
    const int current_h = log_card_frame->configured_height();
    const int new_h = std::min(kMaxCardHeight, std::max(kMinCardHeight, current_h + delta));
    log_card_frame->set_height(new_h);
    txt_log_view->set_height(std::max(kMinTextHeight, new_h - kCardHeadHeight));
}

void BrisvaneApp::_copy_pipeline_log() {
    const std::string full_log = log_handler ? log_handler->get_full_log() : std::string();
    app().clipboard_clear();
    app().clipboard_append(full_log);
    tk::show_info(*this, tr("notice"), tr("log_copied_msg"));
}

void BrisvaneApp::_clear_pipeline_log() {
    if (log_handler) log_handler->clear();
    txt_log_view->set_state("normal");
    txt_log_view->delete_text("1.0", "end");
    txt_log_view->set_state("disabled");
}

}  // namespace brisvane
