#include "ui/main_window/group_cards.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "i18n/tr.h"
#include "ui/dialogs/palette.h"

namespace brisvane {

using tk::Color;

namespace {

// The background of an unfolded card's task rows.
const Color kTaskRowsColor{"#EAECEE", "#1B242B"};

// The rows of a card, from its first: the space above it, its own row, and while unfolded the
// space above its task rows, the task rows and the space below them.
enum class Part { Gap, Card, TasksTop, Task, TasksEnd };
constexpr std::size_t kCardRows = 2;       // the gap and the card's own row
constexpr std::size_t kUnfoldedExtra = 2;  // the spaces around the task rows

// A row key of bounded length: keys are hashed and compared at every layout, and a group key or
// gid from the daemon may be of any length. Two rows that come out alike are told apart by the
// list.
std::string key_part(std::string_view text) {
    constexpr std::size_t kMax = 200;
    if (text.size() <= kMax) return std::string(text);
    return std::string(text.substr(0, kMax)) + "\x1f" + std::to_string(text.size());
}

}  // namespace

CardColors card_colors(CardState state) {
    switch (state) {
        case CardState::Paused:
            return {COLOR_CARD_PAUSED_BG, COLOR_CARD_PAUSED_BORDER, COLOR_TEXT_MUTED, one_color("#0088AA")};
        case CardState::Error:
            return {COLOR_CARD_ERROR_BG, COLOR_CARD_ERROR_BORDER, one_color("#CC0000"), std::nullopt};
        case CardState::Running: break;
    }
    return {COLOR_CARD_RUNNING_BG, COLOR_CARD_RUNNING_BORDER, COLOR_TEXT_MUTED, ColorPair{"#D5D8DC", "#445566"}};
}

std::shared_ptr<CardWidget> CardWidget::create(tk::Widget& parent, bool is_dir, Commands commands) {
    return tk::Maker<CardWidget>::make(parent, is_dir, std::move(commands));
}

CardWidget::CardWidget(tk::Widget& parent, bool is_dir, Commands commands)
    : tk::Frame(parent, {.corner_radius = 0, .fg_color = card_colors(CardState::Running).background}),
      is_dir_(is_dir),
      commands_(std::move(commands)) {}

void CardWidget::build() {
    tk::Frame::build();
    const CardColors running = card_colors(CardState::Running);
    // The buttons act on the group the card shows when they are pressed.
    const auto on_card = [w = weak_from_this()](std::function<void(const std::string&)> CardWidget::Commands::*which) {
        return [w, which] {
            if (auto self = std::static_pointer_cast<CardWidget>(w.lock()); self && self->commands_.*which)
                (self->commands_.*which)(self->gkey_);
        };
    };
    // The card's border (1 unit, drawn by the list) lies around the widget: 1 unit of each pad is
    // the border's.
    auto top = tk::Frame::create(*this, {.fg_color = Color::transparent()});
    top->pack({.fill = "x", .pady = {5, 2}});
    lbl_name_ =
        tk::Label::create(*top, {.text_color = COLOR_TEXT_MAIN, .font = {"Segoe UI", 13, "bold"}, .anchor = "w"});
    btn_pause_ = tk::Button::create(*top, {.width = 65,
                                           .height = 24,
                                           .fg_color = *running.pause_button,
                                           .hover_color = {"#ABB2B9", "#556677"},
                                           .text_color = COLOR_TEXT_MAIN,
                                           .command = on_card(&Commands::pause)});
    btn_pause_->pack({.side = "right", .padx = {5, 0}});
    btn_delete_ = tk::Button::create(*top, {.text = "🗑",
                                            .width = 32,
                                            .height = 24,
                                            .fg_color = "#C0392B",
                                            .hover_color = "#A93226",
                                            .command = on_card(&Commands::remove)});
    btn_delete_->pack({.side = "right", .padx = 2});

    bar_ = tk::ProgressBar::create(
        *this, {.height = 8, .fg_color = {"#D5D8DC", "#1E2A30"}, .progress_color = COLOR_PROGRESS_BAR});
    bar_->set(0);
    bar_->pack({.fill = "x", .pady = 4});
    info_ = tk::Label::create(
        *this, {.text = "...", .text_color = running.info_text, .font = {"Segoe UI", 11, ""}, .anchor = "w"});
    info_->pack({.fill = "x", .pady = {2, 5}});

    if (is_dir_) {
        btn_expand_ = tk::Button::create(*top, {.width = 50,
                                                .height = 24,
                                                .fg_color = Color::transparent(),
                                                .hover_color = {"#D5D8DC", "#334455"},
                                                .text_color = COLOR_TEXT_MAIN,
                                                .command = on_card(&Commands::expand)});
        btn_expand_->pack({.side = "right", .padx = 2});
    }
    // The caption takes what the buttons leave: packed before them, a long file name would
    // push them off the card.
    lbl_name_->pack({.side = "left", .fill = "x", .expand = true});
}

std::shared_ptr<TaskRowWidget> TaskRowWidget::create(tk::Widget& parent) {
    return tk::Maker<TaskRowWidget>::make(parent);
}

TaskRowWidget::TaskRowWidget(tk::Widget& parent)
    : tk::Frame(parent, {.corner_radius = 0, .fg_color = kTaskRowsColor}) {}

void TaskRowWidget::build() {
    tk::Frame::build();
    lbl_name_ = tk::Label::create(*this, {.text_color = COLOR_TEXT_MAIN, .font = {"Segoe UI", 11, ""}, .anchor = "w"});
    lbl_s_ = tk::Label::create(*this, {.text_color = COLOR_TEXT_MUTED, .font = {"Segoe UI", 10, ""}});
    // The status first: a long file name takes only what it leaves.
    lbl_s_->pack({.side = "right", .padx = 5});
    lbl_name_->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
}

void TaskRowWidget::show(std::string_view gkey, const std::string& gid, const TaskRowLook& look) {
    if (gkey != gkey_) gkey_ = gkey;
    if (gid != gid_) gid_ = gid;
    lbl_name_->set_text(look.file_name);
    lbl_s_->set_text(look.status_text);
}

// The cards as the rows of the list.
class GroupCardsView::Rows : public tk::VirtualListModel {
public:
    explicit Rows(GroupCardsView& view) : view_(view) {}

    // The heights of a card's row and a task row (logical units), from one of each made once.
    void measure(tk::VirtualList& list) {
        std::vector<std::shared_ptr<tk::Widget>> samples;
        for (bool is_dir : {true, false}) {
            auto card = CardWidget::create(list, is_dir, {});
            card->lbl_name()->set_text("📁 Folder (1 files)");
            card->btn_pause()->set_text("⏸️ Pause");
            if (card->btn_expand()) card->btn_expand()->set_text("▶ Detail");
            card->info()->set_text("Progress: 0% | Total: 0.0 / 1.0 MB | Speed: 0.0 MB/s");
            samples.push_back(card);
        }
        auto task = TaskRowWidget::create(list);
        task->show("", "", {"file.bin", "[1.0 MB] [0%] 0.0 MB/s (active)"});
        samples.push_back(task);
        tk::App& app = list.app();
        app.update_idletasks();
        const auto height = [&](const tk::Widget& w) {
            return static_cast<int>(std::ceil(w.req_height() / app.scaling()));
        };
        card_height_ = std::max(height(*samples[0]), height(*samples[1]));
        task_height_ = height(*samples[2]);
        for (auto& w : samples) w->destroy();
    }

    // The rows as the cards stand now (after each tick).
    void relayout() {
        std::size_t row = 0;
        for (Card& card : view_.cards_) {
            card.first_row = row;
            row += rows_of(card);
        }
        rows_ = row + 1;  // the space below the last card
    }

    std::size_t row_count() const override { return rows_; }

    tk::ListRowPlace row_place(std::size_t row) const override {
        const auto [card, part] = locate(row);
        switch (part) {
            case Part::Gap: return {.height = card == 0 || card == view_.cards_.size() ? 5 : 10, .has_widget = false};
            case Part::Card: return {.height = card_height_ + 2, .padx = {15, 15}, .pady = 1};
            case Part::TasksTop: return {.height = 2, .has_widget = false};
            case Part::Task: return {.height = task_height_ + 2, .padx = {20, 20}, .pady = 1};
            case Part::TasksEnd: return {.height = 8, .has_widget = false};
        }
        return {};
    }

    std::string row_key(std::size_t row) const override {
        const auto [card, part] = locate(row);
        const Card& c = view_.cards_[card];
        if (part == Part::Card) return "c\x1f" + key_part(c.key);
        const DaemonTaskRecord& task = task_of(c, row);
        return "t\x1f" + key_part(c.key) + "\x1f" + key_part(task.gid);
    }

    std::string row_kind(std::size_t row) const override {
        const auto [card, part] = locate(row);
        if (part == Part::Task) return "task";
        return group(view_.cards_[card]).is_dir ? "dir" : "file";
    }

    std::shared_ptr<tk::Widget> show_row(std::size_t row, tk::VirtualList& list,
                                         const std::shared_ptr<tk::Widget>& current) override {
        const auto [card, part] = locate(row);
        const Card& c = view_.cards_[card];
        if (part == Part::Task) {
            auto widget = std::dynamic_pointer_cast<TaskRowWidget>(current);
            if (!widget) widget = TaskRowWidget::create(list);
            const DaemonTaskRecord& task = task_of(c, row);
            widget->show(c.key, task.gid, describe_task_row(task));
            return widget;
        }
        const TaskGroupRecord& g = group(c);
        auto widget = std::dynamic_pointer_cast<CardWidget>(current);
        if (!widget || static_cast<bool>(widget->btn_expand()) != g.is_dir) widget = make_card(list, g.is_dir);
        show_card(*widget, c, g);
        return widget;
    }

    bool bands_over(std::size_t first, std::size_t end, std::vector<tk::ListBand>& out) const override {
        const std::vector<Card>& cards = view_.cards_;
        auto it = std::upper_bound(cards.begin(), cards.end(), first,
                                   [](std::size_t row, const Card& c) { return row < c.first_row; });
        if (it != cards.begin()) --it;
        for (; it != cards.end() && it->first_row < end; ++it) {
            const std::size_t card_first = it->first_row + 1, card_end = it->first_row + rows_of(*it);
            if (card_end <= first) continue;
            const CardColors colors = card_colors(it->state);
            out.push_back({.first = card_first,
                           .end = card_end,
                           .padx = {5, 5},
                           .corner_radius = 8,
                           .color = colors.background,
                           .border_width = 1,
                           .border_color = colors.border});
            if (it->unfolded)
                out.push_back({.first = card_first + 2,
                               .end = card_end - 1,
                               .padx = {15, 15},
                               .corner_radius = 6,
                               .color = kTaskRowsColor});
        }
        return true;
    }

private:
    const TaskGroupRecord& group(const Card& card) const { return view_.groups_.entries()[card.group].second; }

    static std::size_t rows_of(const Card& card) {
        return kCardRows + (card.unfolded ? kUnfoldedExtra + card.task_rows.size() : 0);
    }

    // The card a row belongs to (cards_.size() for the space below the last) and its part.
    std::pair<std::size_t, Part> locate(std::size_t row) const {
        const std::vector<Card>& cards = view_.cards_;
        if (cards.empty()) return {0, Part::Gap};
        // The rows are mostly asked for in order: the card of the row asked last, or the next
        // one, before a search.
        const auto holds = [&](std::size_t k) {
            return k < cards.size() && cards[k].first_row <= row &&
                   (k + 1 == cards.size() || row < cards[k + 1].first_row);
        };
        std::size_t card = last_card_;
        if (!holds(card)) {
            if (holds(card + 1)) {
                ++card;
            } else {
                auto found = std::upper_bound(cards.begin(), cards.end(), row,
                                              [](std::size_t r, const Card& c) { return r < c.first_row; });
                card = static_cast<std::size_t>(found - cards.begin()) - 1;  // card 0 starts at row 0
            }
        }
        last_card_ = card;
        const auto it = cards.begin() + static_cast<std::ptrdiff_t>(card);
        const std::size_t offset = row - it->first_row;
        if (offset >= rows_of(*it)) return {cards.size(), Part::Gap};
        if (offset == 0) return {card, Part::Gap};
        if (offset == 1) return {card, Part::Card};
        if (offset == 2) return {card, Part::TasksTop};
        if (offset - 3 < it->task_rows.size()) return {card, Part::Task};
        return {card, Part::TasksEnd};
    }

    const DaemonTaskRecord& task_of(const Card& card, std::size_t row) const {
        return group(card).tasks[card.task_rows[row - card.first_row - 3]];
    }

    std::shared_ptr<CardWidget> make_card(tk::VirtualList& list, bool is_dir) {
        GroupCardsView* view = &view_;
        return CardWidget::create(
            list, is_dir,
            {.pause = [view](const std::string& gkey) { view->toggle_group_pause(gkey); },
             .remove = [view](const std::string& gkey) { view->actions_.remove_group_tasks(gkey); },
             .expand = [view](const std::string& gkey) { view->toggle_card_expand(gkey); }});
    }

    void show_card(CardWidget& widget, const Card& card, const TaskGroupRecord& g) const {
        const std::string& lang = view_.lang_;
        const CardLook look = describe_group_card(g, lang);
        const CardColors colors = card_colors(look.state);
        widget.set_gkey(card.key);
        widget.bar()->set(look.progress);
        widget.lbl_name()->set_text(look.caption);
        widget.set_fg_color(colors.background);
        // The error look leaves the button as the look before it gave it.
        const CardColors button = card_colors(card.is_paused ? CardState::Paused : CardState::Running);
        widget.btn_pause()->set_text(tr(card.pause_lang, card.is_paused ? "card_btn_resume" : "card_btn_pause"));
        widget.btn_pause()->set_fg_color(*button.pause_button);
        widget.info()->set_text(look.info_text);
        widget.info()->set_text_color(colors.info_text);
        if (widget.btn_expand())
            widget.btn_expand()->set_text(tr(lang, card.unfolded ? "card_btn_collapse" : "card_btn_expand"));
    }

    GroupCardsView& view_;
    int card_height_ = 88, task_height_ = 28;
    std::size_t rows_ = 1;
    mutable std::size_t last_card_ = 0;
};

GroupCardsView::GroupCardsView(tk::VirtualList& list, const std::string& curr_lang, Actions actions)
    : list_(std::static_pointer_cast<tk::VirtualList>(list.shared_from_this())),
      lang_(curr_lang),
      actions_(std::move(actions)),
      rows_(std::make_shared<Rows>(*this)) {
    rows_->measure(list);
    rows_->relayout();
    list.set_model(rows_);
}

GroupCardsView::~GroupCardsView() {
    list_->set_model(nullptr);
}

GroupedTasks GroupCardsView::show_groups(GroupedTasks groups) {
    // The cards that stay keep their places (moved up over those that go); the new ones follow
    // in the order of the groups.
    const auto& entries = groups.entries();
    std::vector<Card>& cards = cards_;
    std::vector<std::size_t> card_of_group(entries.size(), GroupedTasks::npos);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        Card& card = cards[i];
        // Mostly the groups come in the order of the cards: compared in place before a look-up.
        const std::size_t at = i < entries.size() && entries[i].first == card.key ? i : groups.index_of(card.key);
        if (at == GroupedTasks::npos) continue;
        card.key = entries[at].first;  // the old groups go
        card.group = at;
        card_of_group[at] = kept;
        if (kept != i) cards[kept] = std::move(card);
        ++kept;
    }
    cards.resize(kept);
    for (std::size_t at = 0; at < entries.size(); ++at) {
        if (card_of_group[at] != GroupedTasks::npos) continue;
        Card& card = cards.emplace_back();
        card.key = entries[at].first;
        card.group = at;
        card.pause_lang = lang_;
        card_of_group[at] = cards.size() - 1;
    }

    for (Card& card : cards) {
        const TaskGroupRecord& group = entries[card.group].second;
        card.state = group_card_state(group);
        if (card.state != CardState::Error) {
            card.is_paused = card.state == CardState::Paused;
            if (card.pause_lang != lang_) card.pause_lang = lang_;
        }
        card.unfolded = group.is_dir && expanded_card_groups_.count(card.key) != 0;
        if (!card.unfolded) {
            card.task_rows.clear();
            continue;
        }
        // The rows of tasks still there keep their order; new tasks' rows come after them. A
        // gid listed twice shows its last record.
        std::unordered_map<std::string_view, std::size_t> place;
        place.reserve(group.tasks.size());
        for (std::size_t i = 0; i < group.tasks.size(); ++i) place[group.tasks[i].gid] = i;
        std::vector<std::string> gids;
        gids.reserve(place.size());
        card.task_rows.clear();
        for (std::string& gid : card.task_gids) {
            auto it = place.find(gid);
            if (it == place.end() || it->second == GroupedTasks::npos) continue;
            card.task_rows.push_back(it->second);
            it->second = GroupedTasks::npos;  // taken
            gids.push_back(std::move(gid));
        }
        for (std::size_t i = 0; i < group.tasks.size(); ++i) {
            auto it = place.find(group.tasks[i].gid);
            if (it->second == GroupedTasks::npos) continue;
            card.task_rows.push_back(it->second);
            it->second = GroupedTasks::npos;
            gids.push_back(group.tasks[i].gid);
        }
        card.task_gids = std::move(gids);
    }

    card_of_group_ = std::move(card_of_group);
    std::swap(groups_, groups);
    rows_->relayout();
    list_->refresh();
    return groups;
}

std::size_t GroupCardsView::card_of(const std::string& gkey) const {
    const std::size_t at = groups_.index_of(gkey);
    return at == GroupedTasks::npos ? GroupedTasks::npos : card_of_group_[at];
}

void GroupCardsView::toggle_group_pause(const std::string& gkey) {
    const std::size_t card = card_of(gkey);
    if (card == GroupedTasks::npos) return;
    actions_.toggle_group_pause(gkey, cards_[card].is_paused);
}

void GroupCardsView::toggle_card_expand(const std::string& gkey) {
    if (!expanded_card_groups_.erase(gkey)) expanded_card_groups_.insert(gkey);
}

std::optional<bool> GroupCardsView::is_paused(const std::string& gkey) const {
    const std::size_t card = card_of(gkey);
    if (card == GroupedTasks::npos) return std::nullopt;
    return cards_[card].is_paused;
}

std::shared_ptr<CardWidget> GroupCardsView::shown_card(const std::string& gkey) const {
    for (const auto& [row, widget] : list_->shown_rows())
        if (auto card = std::dynamic_pointer_cast<CardWidget>(widget); card && card->gkey() == gkey) return card;
    return nullptr;
}

std::vector<std::string> GroupCardsView::shown_cards() const {
    std::vector<std::string> keys;
    for (const auto& [row, widget] : list_->shown_rows())
        if (auto card = std::dynamic_pointer_cast<CardWidget>(widget)) keys.push_back(card->gkey());
    return keys;
}

std::vector<std::shared_ptr<TaskRowWidget>> GroupCardsView::shown_task_rows(const std::string& gkey) const {
    std::vector<std::shared_ptr<TaskRowWidget>> rows;
    for (const auto& [row, widget] : list_->shown_rows())
        if (auto task = std::dynamic_pointer_cast<TaskRowWidget>(widget); task && task->gkey() == gkey)
            rows.push_back(task);
    return rows;
}

std::optional<tk::ListBand> GroupCardsView::card_band(const std::string& gkey) const {
    const std::size_t card = card_of(gkey);
    if (card == GroupedTasks::npos) return std::nullopt;
    std::vector<tk::ListBand> bands;
    const std::size_t row = cards_[card].first_row + 1;
    rows_->bands_over(row, row + 1, bands);
    for (const tk::ListBand& band : bands)
        if (band.first == row) return band;
    return std::nullopt;
}

void GroupCardsView::scroll_to_card(const std::string& gkey) {
    const std::size_t card = card_of(gkey);
    if (card != GroupedTasks::npos) list_->scroll_to_row(cards_[card].first_row + 1);
}

}  // namespace brisvane
