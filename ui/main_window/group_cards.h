#pragma once
// The task-group cards of the main window's card list: one card per group of the polling tick,
// with its caption, progress bar, progress line, pause/resume and delete buttons and, for a
// folder group, a detail button that unfolds one row per task.
//
// Cards are made for new groups, refreshed in place at every tick (every property set again;
// the widget layer sends nothing to Tk for a value already shown) and destroyed when their
// group vanishes. Unfolded cards are remembered by group key, so a card that vanishes and comes
// back (the daemon unreachable for a tick) comes back unfolded.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sync/logic/card_view.h"
#include "sync/logic/task_groups.h"
#include "ui/dialogs/palette.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

// The colours of a card in each of its states: its background and border, its progress line's
// text, and its pause button (nothing in the error look, where the button keeps its colour).
struct CardColors {
    ColorPair background, border, info_text;
    std::optional<ColorPair> pause_button;
};
CardColors card_colors(CardState state);

// One task row of an unfolded card.
struct TaskRowRecord {
    std::shared_ptr<tk::Frame> row;
    std::shared_ptr<tk::Label> lbl_s;  // the status text
};

// The widgets and state of one card.
struct GroupCardRecord {
    std::string gkey;
    std::shared_ptr<tk::Frame> frame;  // destroying it destroys every widget of the card
    std::shared_ptr<tk::ProgressBar> bar;
    std::shared_ptr<tk::Label> info;
    std::shared_ptr<tk::Button> btn_pause;
    std::shared_ptr<tk::Label> lbl_name;
    std::shared_ptr<tk::Button> btn_expand;  // nullptr for a file group
    std::shared_ptr<tk::Frame> sub_container;
    // True after a refresh in the paused look, false after one in the running look; the error
    // look leaves it. The pause button resumes the group while it is true.
    bool is_paused = false;
    std::unordered_map<std::string, TaskRowRecord> sub_widgets;  // gid -> row
    bool sub_shown = false;                                      // sub_container is packed
};

class GroupCardsView {
public:
    struct Actions {
        // The pause button: the card's group key and its `is_paused`.
        std::function<void(const std::string& gkey, bool is_paused)> toggle_group_pause;
        // The delete button.
        std::function<void(const std::string& gkey)> remove_group_tasks;
    };

    // Cards go into `cards_container`; their texts are in the language `curr_lang` holds at
    // each refresh (the reference must outlive the view).
    GroupCardsView(tk::Widget& cards_container, const std::string& curr_lang, Actions actions);

    // Builds a new card at the end of the list (not stored in group_cards).
    GroupCardRecord create_group_card(const std::string& gkey, const TaskGroupRecord& gdata);
    // Refreshes a card from its group's current tasks.
    void update_group_card(GroupCardRecord& card_obj, const TaskGroupRecord& gdata);
    // The task rows of an unfolded card: made for new tasks, updated, removed for vanished ones.
    void render_card_sub_items(GroupCardRecord& card_obj, const std::vector<DaemonTaskRecord>& tasks);
    // Folds or unfolds a group's card; it changes at its next refresh.
    void toggle_card_expand(const std::string& gkey);
    // The pause button of a group's card: the action with the card's `is_paused`; nothing when
    // the group has no card.
    void toggle_group_pause(const std::string& gkey);

    // The polling tick's card step: a card made for each new group, every card refreshed, the
    // cards of vanished groups destroyed.
    void show_groups(const GroupedTasks& groups);

    // Group key -> card, one per card on screen.
    std::unordered_map<std::string, GroupCardRecord> group_cards;
    // Keys of unfolded cards; never pruned.
    std::set<std::string> expanded_card_groups;

private:
    void build_card(GroupCardRecord& card, const std::string& gkey, const TaskGroupRecord& gdata);

    tk::Widget& container_;
    const std::string& lang_;
    Actions actions_;
};

}  // namespace brisvane
