#pragma once
// The sync row of the main window (the big sync button, the schedule label, the total-speed
// label) and the card list with its task-group cards.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/sync_engine.h"
#include "ui/dialogs/text_lookup.h"
#include "ui/main_window/group_cards.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

class SyncView {
public:
    // The sync row at the bottom of what `window` holds so far: the button in its start look
    // (its command: `toggle_sync`), an empty schedule label, the total speed 0.0 MB/s.
    SyncView(tk::Widget& window, TextLookup tr, std::function<void()> toggle_sync);

    // The card list, filling what is left of `window`; the cards' texts in the language
    // `curr_lang` holds at each refresh.
    void build_cards(tk::Widget& window, const std::string& curr_lang, GroupCardsView::Actions actions);

    // One polling tick of `engine` shown: its groups as cards and its total speed (a failure is
    // logged and ends the tick there).
    void run_tick(SyncEngine& engine);
    void show_sync_button(const SyncButtonLook& look);
    // The sync button's text alone (after a language change; its colours stay).
    void set_sync_text(const std::string& text);
    void show_schedule_status(const std::string& text, const std::optional<ScheduleLabelState>& state);

    GroupCardsView& cards() { return *cards_; }

    // For tests: the widgets.
    struct Widgets {
        std::shared_ptr<tk::Button> btn_sync;
        std::shared_ptr<tk::Label> lbl_schedule_status, lbl_total_speed;
        std::shared_ptr<tk::ScrollableFrame> cards_container;
    };
    const Widgets& test_widgets() const { return w_; }

private:
    Widgets w_;
    std::unique_ptr<GroupCardsView> cards_;
};

}  // namespace brisvane
