#pragma once
// The log panel of the main window: the card that shows the masked log lines as they are
// written, with copy, clear, taller and shorter, and the status bar's button that hides and
// shows it.
#include <functional>
#include <memory>
#include <string>

#include "foundation/log_handler.h"
#include "ui/dialogs/text_lookup.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

class LogPanel {
public:
    // `log_handler` gives the lines to copy and is cleared with the panel (it may be set later);
    // the copy's message box is owned by `owner` (the main window).
    LogPanel(TextLookup tr, tk::Widget& owner, const std::shared_ptr<PipelineLogHandler>& log_handler);

    // The card, at the bottom of what `window` holds so far (130 high, whatever the text box
    // holds), and the button that hides and shows it, in `status_box`.
    void build_card(tk::Widget& window);
    void build_toggle(tk::Widget& status_box);

    // One masked line appended (at most 500 lines stay), scrolled into view.
    void append_line(const std::string& msg_str);
    void toggle_log_window();
    void resize_log_window(int delta);
    void copy_log();
    void clear_log();

    // The buttons' texts in the current language (the title stays).
    void relabel();

    // For tests: the widgets.
    struct Widgets {
        bool log_card_visible = false;
        std::shared_ptr<tk::Frame> log_card_frame;
        std::shared_ptr<tk::Label> lbl_log_title;
        std::shared_ptr<tk::Button> btn_expand_log, btn_shrink_log, btn_copy_log, btn_clear_log, btn_toggle_log;
        std::shared_ptr<tk::TextBox> txt_log_view;
    };
    const Widgets& test_widgets() const { return w_; }

private:
    void pack_card();

    TextLookup tr_;
    tk::Widget& owner_;
    const std::shared_ptr<PipelineLogHandler>& log_handler_;
    Widgets w_;
};

}  // namespace brisvane
