#pragma once
// The task-group cards of the main window's card list: one card per group of the polling tick,
// with its caption, progress bar, progress line, pause/resume and delete buttons and, for a
// folder group, a detail button that unfolds one row per task.
//
// The cards lie in a virtual list: only the cards and task rows in view have widgets, and a card
// or task row that scrolls out of view (or whose group vanishes) leaves its widgets to the next
// one of its kind that comes into view. So a tick costs one screen of widgets whatever the number
// of tasks, and widget names are reused rather than new ones made (Tk keeps every name it has
// seen). A card is drawn as a band of the list, its rounded background and border, behind its
// row (caption and buttons, bar, progress line) and, while unfolded, behind its task rows, which
// lie on a band of their own.
//
// A card keeps its place while its group lasts; cards of new groups come after the others, in
// the order of the tick's groups. Every tick brings the cards in view up to date, every property
// set again (the widget layer sends nothing to Tk for a value already shown). Unfolded cards are
// remembered by group key, so a card that vanishes and comes back (the daemon unreachable for a
// tick), or scrolls out of view and back, comes back unfolded.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

// The widgets of a card in view: its caption, its buttons (from the right edge: pause, delete
// and, on a folder card, detail), its progress bar and progress line, on the card's background.
class CardWidget : public tk::Frame {
public:
    // What the buttons do, given the key of the group the card shows.
    struct Commands {
        std::function<void(const std::string&gkey)> pause, remove, expand;
    };
    static std::shared_ptr<CardWidget> create(tk::Widget& parent, bool is_dir, Commands commands);

    // The group whose card it shows now.
    const std::string& gkey() const { return gkey_; }
    void set_gkey(std::string_view gkey) {
        if (gkey != gkey_) gkey_ = gkey;
    }

    // Its parts.
    const std::shared_ptr<tk::Label>& lbl_name() const { return lbl_name_; }
    const std::shared_ptr<tk::Label>& info() const { return info_; }
    const std::shared_ptr<tk::ProgressBar>& bar() const { return bar_; }
    const std::shared_ptr<tk::Button>& btn_pause() const { return btn_pause_; }
    const std::shared_ptr<tk::Button>& btn_delete() const { return btn_delete_; }
    const std::shared_ptr<tk::Button>& btn_expand() const { return btn_expand_; }  // nullptr on a file card

protected:
    friend struct tk::Maker<CardWidget>;
    CardWidget(tk::Widget& parent, bool is_dir, Commands commands);
    void build();

private:
    bool is_dir_;
    Commands commands_;
    std::string gkey_;
    std::shared_ptr<tk::Label> lbl_name_, info_;
    std::shared_ptr<tk::ProgressBar> bar_;
    std::shared_ptr<tk::Button> btn_pause_, btn_delete_, btn_expand_;
};

// One task row of an unfolded card in view: the file name and the task's status.
class TaskRowWidget : public tk::Frame {
public:
    static std::shared_ptr<TaskRowWidget> create(tk::Widget& parent);

    // The card and task it shows now.
    const std::string& gkey() const { return gkey_; }
    const std::string& gid() const { return gid_; }
    void show(std::string_view gkey, const std::string& gid, const TaskRowLook& look);

    // Its parts: the file name and the status.
    const std::shared_ptr<tk::Label>& lbl_name() const { return lbl_name_; }
    const std::shared_ptr<tk::Label>& lbl_s() const { return lbl_s_; }

protected:
    friend struct tk::Maker<TaskRowWidget>;
    explicit TaskRowWidget(tk::Widget& parent);
    void build();

private:
    std::string gkey_, gid_;
    std::shared_ptr<tk::Label> lbl_name_, lbl_s_;
};

class GroupCardsView {
public:
    struct Actions {
        // The pause button: the card's group key and its `is_paused`.
        std::function<void(const std::string& gkey, bool is_paused)> toggle_group_pause;
        // The delete button.
        std::function<void(const std::string& gkey)> remove_group_tasks;
    };

    // Cards go into `list` (its model from now on); their texts are in the language `curr_lang`
    // holds at each refresh (the reference must outlive the view).
    GroupCardsView(tk::VirtualList& list, const std::string& curr_lang, Actions actions);
    // Takes the cards out of the list.
    ~GroupCardsView();
    GroupCardsView(const GroupCardsView&) = delete;
    GroupCardsView& operator=(const GroupCardsView&) = delete;

    // Folds or unfolds a group's card; it changes at its next refresh.
    void toggle_card_expand(const std::string& gkey);
    // The pause button of a group's card: the action with the card's `is_paused`; nothing when
    // the group has no card.
    void toggle_group_pause(const std::string& gkey);

    // The polling tick's card step: a card for each new group, the cards of vanished groups
    // gone, the cards in view brought up to date. Returns the groups shown before (to be freed
    // where freeing many tasks keeps no one waiting).
    GroupedTasks show_groups(GroupedTasks groups);

    // Whether a group's card is unfolded (or comes unfolded).
    bool is_expanded(const std::string& gkey) const { return expanded_card_groups_.count(gkey) > 0; }

    // What the cards show (tests, benchmarks).
    std::size_t card_count() const { return cards_.size(); }
    bool has_card(const std::string& gkey) const { return groups_.contains(gkey); }
    // True after a refresh in the paused look, false after one in the running look (and for a
    // new card); the error look leaves it. The pause button resumes the group while it is true.
    // Nothing when the group has no card.
    std::optional<bool> is_paused(const std::string& gkey) const;
    // The card's widgets while it is in view, else nullptr.
    std::shared_ptr<CardWidget> shown_card(const std::string& gkey) const;
    // The keys of the cards in view, top to bottom.
    std::vector<std::string> shown_cards() const;
    // The task rows of a card that are in view, top to bottom.
    std::vector<std::shared_ptr<TaskRowWidget>> shown_task_rows(const std::string& gkey) const;
    // The band that draws a card (its background and border), or nothing.
    std::optional<tk::ListBand> card_band(const std::string& gkey) const;
    // Scrolls the list so that a card starts at the top of the view (as far as the list allows).
    void scroll_to_card(const std::string& gkey);

private:
    class Rows;
    // A card: its group this tick, and what it keeps from tick to tick.
    struct Card {
        std::string_view key;   // the group's key in groups_
        std::size_t group = 0;  // its place in groups_.entries()
        CardState state = CardState::Running;
        // As at the last look that was not the error look: whether the group was paused, and
        // the language the button's text was in then.
        bool is_paused = false;
        std::string pause_lang;
        bool unfolded = false;
        // The task rows' order while unfolded (the gids, by first sight; kept while folded), and
        // the tasks of this tick in that order (places in the group's tasks).
        std::vector<std::string> task_gids;
        std::vector<std::size_t> task_rows;
        std::size_t first_row = 0;  // the list row the card starts at
    };
    std::size_t card_of(const std::string& gkey) const;

    std::shared_ptr<tk::VirtualList> list_;
    const std::string& lang_;
    Actions actions_;
    GroupedTasks groups_;
    std::vector<Card> cards_;                 // top to bottom
    std::vector<std::size_t> card_of_group_;  // by place in groups_.entries()
    // Keys of unfolded cards; never pruned.
    std::set<std::string, std::less<>> expanded_card_groups_;
    std::shared_ptr<Rows> rows_;
};

}  // namespace brisvane
