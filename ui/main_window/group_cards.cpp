/*
 * Keeps the card list in step with each polling tick's groups. show_groups builds a card for each
 * key not yet in group_cards, refreshes every listed card through update_group_card, and then
 * destroys the cards whose key is gone. Cards are built in the running look; describe_group_card
 * then picks the caption, progress, texts and state, and card_colors picks the colours. An
 * unfolded folder card has one row per task, keyed by gid and reconciled the same way. The pause
 * and delete buttons call back through Actions with the card's key.
 */
#include "ui/main_window/group_cards.h"

#include <utility>

#include "i18n/tr.h"
#include "ui/dialogs/palette.h"

namespace brisvane {

using tk::Color;

CardColors card_colors(CardState state) {
    switch (state) {
        case CardState::Paused:
            return {COLOR_CARD_PAUSED_BG, COLOR_CARD_PAUSED_BORDER, COLOR_TEXT_MUTED, one_color("#0088AA")};
        case CardState::Error:
            return {COLOR_CARD_ERROR_BG, COLOR_CARD_ERROR_BORDER, one_color("#CC0000"), std::nullopt};
        case CardState::Running: break;
    }
    // Running, and any value the switch does not return for, gets these colours; only Error leaves
    // pause_button empty, so a refresh keeps the button's colour.
    return {COLOR_CARD_RUNNING_BG, COLOR_CARD_RUNNING_BORDER, COLOR_TEXT_MUTED, ColorPair{"#D5D8DC", "#445566"}};
}

GroupCardsView::GroupCardsView(tk::Widget& cards_container, const std::string& curr_lang, Actions actions)
    : container_(cards_container), lang_(curr_lang), actions_(std::move(actions)) {}

GroupCardRecord GroupCardsView::create_group_card(const std::string& gkey, const TaskGroupRecord& gdata) {
    GroupCardRecord card;
    // build_card fills `card` step by step, so on a throw the frame, if it was already made, is
    // the only widget left to destroy: its children go with it.
    try {
        build_card(card, gkey, gdata);
    } catch (...) {
        if (card.frame) card.frame->destroy();  // no half-made card stays in the list
        throw;
    }
    return card;
}

// The button commands capture `this` and the key, so the view must outlive the card's widgets.
void GroupCardsView::build_card(GroupCardRecord& card, const std::string& gkey, const TaskGroupRecord& gdata) {
    card.gkey = gkey;
    const CardColors running = card_colors(CardState::Running);
    card.frame = tk::Frame::create(
        container_,
        {.corner_radius = 8, .border_width = 1, .fg_color = running.background, .border_color = running.border});
    card.frame->pack({.fill = "x", .padx = 5, .pady = 5});

    auto top = tk::Frame::create(*card.frame, {.fg_color = Color::transparent()});
    top->pack({.fill = "x", .padx = 10, .pady = {6, 2}});
    card.lbl_name = tk::Label::create(
        *top, {.text = gdata.title, .text_color = COLOR_TEXT_MAIN, .font = {"Segoe UI", 13, "bold"}, .anchor = "w"});

    card.btn_pause = tk::Button::create(*top, {.text = tr(lang_, "card_btn_pause"),
                                               .width = 65,
                                               .height = 24,
                                               .fg_color = *running.pause_button,
                                               .hover_color = {"#ABB2B9", "#556677"},
                                               .text_color = COLOR_TEXT_MAIN,
                                               .command = [this, gkey] { toggle_group_pause(gkey); }});
    card.btn_pause->pack({.side = "right", .padx = {5, 0}});

    // The delete button is not kept in the record, since it is never updated and is destroyed with
    // the frame.
    tk::Button::create(*top, {.text = "🗑",
                              .width = 32,
                              .height = 24,
                              .fg_color = "#C0392B",
                              .hover_color = "#A93226",
                              .command = [this, gkey] { actions_.remove_group_tasks(gkey); }})
        ->pack({.side = "right", .padx = 2});

    card.bar = tk::ProgressBar::create(
        *card.frame, {.height = 8, .fg_color = {"#D5D8DC", "#1E2A30"}, .progress_color = COLOR_PROGRESS_BAR});
    card.bar->set(0);
    card.bar->pack({.fill = "x", .padx = 10, .pady = 4});

    card.info = tk::Label::create(
        *card.frame, {.text = "...", .text_color = running.info_text, .font = {"Segoe UI", 11, ""}, .anchor = "w"});
    card.info->pack({.fill = "x", .padx = 10, .pady = {2, 6}});

    // This container is made but not packed; update_group_card packs it only while the card is
    // unfolded.
    card.sub_container = tk::Frame::create(*card.frame, {.corner_radius = 6, .fg_color = {"#EAECEE", "#1B242B"}});

    // Only folder groups get the detail button; for a file group btn_expand stays null, and
    // update_group_card uses that to skip the fold step.
    if (gdata.is_dir) {
        card.btn_expand = tk::Button::create(*top, {.text = tr(lang_, "card_btn_expand"),
                                                    .width = 50,
                                                    .height = 24,
                                                    .fg_color = Color::transparent(),
                                                    .hover_color = {"#D5D8DC", "#334455"},
                                                    .text_color = COLOR_TEXT_MAIN,
                                                    .command = [this, gkey] { toggle_card_expand(gkey); }});
        card.btn_expand->pack({.side = "right", .padx = 2});
    }
    // The caption takes what the buttons leave: packed before them, a long file name would
    // push them off the card.
    card.lbl_name->pack({.side = "left", .fill = "x", .expand = true});
}

// Every property is set again at each tick. The optional parts of the look (pause text, pause
// colour, paused flag) are applied only when present, so the error look leaves the button's text,
// its colour and is_paused as they were.
void GroupCardsView::update_group_card(GroupCardRecord& card_obj, const TaskGroupRecord& gdata) {
    const CardLook look = describe_group_card(gdata, lang_);
    card_obj.bar->set(look.progress);
    card_obj.lbl_name->set_text(look.caption);
    const CardColors colors = card_colors(look.state);
    card_obj.frame->set_fg_color(colors.background);
    card_obj.frame->set_border_color(colors.border);
    if (look.pause_text) card_obj.btn_pause->set_text(*look.pause_text);
    if (colors.pause_button) card_obj.btn_pause->set_fg_color(*colors.pause_button);
    card_obj.info->set_text(look.info_text);
    card_obj.info->set_text_color(colors.info_text);
    if (look.is_paused) card_obj.is_paused = *look.is_paused;

    if (!card_obj.btn_expand) return;
    // The fold state comes from expanded_card_groups rather than from the card, so a toggle shows
    // at the next tick. Rows are rendered only while the card is unfolded, so a folded card's
    // hidden rows keep their old status until it is unfolded again.
    if (expanded_card_groups.count(card_obj.gkey)) {
        card_obj.btn_expand->set_text(tr(lang_, "card_btn_collapse"));
        card_obj.sub_container->pack({.fill = "x", .padx = 10, .pady = {2, 8}});
        render_card_sub_items(card_obj, gdata.tasks);
    } else {
        card_obj.btn_expand->set_text(tr(lang_, "card_btn_expand"));
        card_obj.sub_container->pack_forget();  // the rows stay, hidden
    }
}

void GroupCardsView::render_card_sub_items(GroupCardRecord& card_obj, const std::vector<DaemonTaskRecord>& tasks) {
    // This works in two passes: add or update a row for each task, then drop the rows whose gid
    // was not seen. For example, with rows {a, b} and tasks {b, c}, b is updated, c is added and a
    // is destroyed.
    std::set<std::string> seen_gids;
    for (const DaemonTaskRecord& task : tasks) {
        seen_gids.insert(task.gid);
        const TaskRowLook look = describe_task_row(task);
        auto it = card_obj.sub_widgets.find(task.gid);
        if (it != card_obj.sub_widgets.end()) {
            // An existing row gets only its status updated; the file-name label is set once, when
            // the row is made.
            it->second.lbl_s->set_text(look.status_text);
            continue;
        }
        TaskRowRecord row;
        row.row = tk::Frame::create(*card_obj.sub_container, {.fg_color = Color::transparent()});
        row.row->pack({.fill = "x", .padx = 5, .pady = 1});
        auto file_name = tk::Label::create(
            *row.row,
            {.text = look.file_name, .text_color = COLOR_TEXT_MAIN, .font = {"Segoe UI", 11, ""}, .anchor = "w"});
        row.lbl_s = tk::Label::create(
            *row.row, {.text = look.status_text, .text_color = COLOR_TEXT_MUTED, .font = {"Segoe UI", 10, ""}});
        // The status first: a long file name takes only what it leaves.
        row.lbl_s->pack({.side = "right", .padx = 5});
        file_name->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
        card_obj.sub_widgets.emplace(task.gid, std::move(row));
    }
    for (auto it = card_obj.sub_widgets.begin(); it != card_obj.sub_widgets.end();) {
        if (seen_gids.count(it->first)) {
            ++it;
            continue;
        }
        // Destroying the row's frame removes both of its labels, and erase returns the next
        // iterator, so the loop goes on.
        it->second.row->destroy();
        it = card_obj.sub_widgets.erase(it);
    }
}

void GroupCardsView::toggle_group_pause(const std::string& gkey) {
    auto it = group_cards.find(gkey);
    // A key with no card does nothing. Otherwise the action receives is_paused as the last refresh
    // left it.
    if (it == group_cards.end()) return;
    actions_.toggle_group_pause(gkey, it->second.is_paused);
}

void GroupCardsView::toggle_card_expand(const std::string& gkey) {
    // erase returns 0 when the key was absent, so a single call flips the key in or out.
    if (!expanded_card_groups.erase(gkey)) expanded_card_groups.insert(gkey);
}

void GroupCardsView::show_groups(const GroupedTasks& groups) {
    for (const auto& [key, group] : groups.entries()) {
        auto it = group_cards.find(key);
        // A new card is built just before its first refresh. If building throws, nothing is stored
        // and the exception leaves show_groups.
        if (it == group_cards.end()) it = group_cards.emplace(key, create_group_card(key, group)).first;
        update_group_card(it->second, group);
    }
    // Removal runs only after every listed group is shown. The key stays in expanded_card_groups,
    // so the card comes back unfolded if its group returns.
    for (auto it = group_cards.begin(); it != group_cards.end();) {
        if (groups.contains(it->first)) {
            ++it;
            continue;
        }
        it->second.frame->destroy();
        it = group_cards.erase(it);
    }
}

}  // namespace brisvane
