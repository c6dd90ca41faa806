/*
 * Lets the engine drive the speed slider, the limit entry and the schedule label through
 * references to the owner's widget pointers, so each call reaches whatever widget the pointer
 * holds at that moment. It also maps the sync-button and schedule-label states to colours, and
 * turns one engine tick's outcome into card and total-speed updates, logging a failure instead of
 * letting it escape.
 */
#include "ui/main_window/engine_widgets.h"

#include <exception>

namespace brisvane {

// References, not copies: the owner's pointers may still be empty here and be filled by the layout
// later, but they must be set before the first call.
SpeedControlWidgets::SpeedControlWidgets(const std::shared_ptr<tk::Slider>& speed_slider,
                                         const std::shared_ptr<tk::Entry>& entry_limit_val,
                                         const std::shared_ptr<tk::Label>& lbl_schedule_status)
    : speed_slider_(speed_slider), entry_limit_val_(entry_limit_val), lbl_schedule_status_(lbl_schedule_status) {}

double SpeedControlWidgets::slider_value() const {
    return speed_slider_->get();
}

void SpeedControlWidgets::set_slider_value(double value) {
    speed_slider_->set(value);
}

std::string SpeedControlWidgets::entry_text() const {
    return entry_limit_val_->get();
}

void SpeedControlWidgets::set_entry_text(const std::string& text) {
    replace_entry_text(*entry_limit_val_, text);
}

void SpeedControlWidgets::set_schedule_status(const std::string& text, const std::optional<ScheduleLabelState>& state) {
    show_schedule_label(*lbl_schedule_status_, text, state);
}

void replace_entry_text(tk::Entry& entry, const std::string& text) {
    // Clearing first leaves only `text` in the entry rather than `text` followed by the old
    // contents.
    entry.delete_text(0, -1);
    entry.insert(0, text);
}

void show_schedule_label(tk::Label& label, const std::string& text, const std::optional<ScheduleLabelState>& state) {
    label.set_text(text);
    if (state) label.set_text_color(schedule_label_color(*state));
}

ButtonColors sync_button_colors(SyncButtonState state) {
    switch (state) {
        case SyncButtonState::Running: return {one_color("#D35400"), one_color("#E67E22")};
        case SyncButtonState::Paused: return {{"#7F8C8D", "#445566"}, {"#95A5A6", "#556677"}};
        case SyncButtonState::Start: break;
    }
    // Start, and any value the switch does not return for, gets the green look.
    return {one_color("#28A745"), one_color("#218838")};
}

ColorPair schedule_label_color(ScheduleLabelState state) {
    switch (state) {
        case ScheduleLabelState::Limiting: return one_color("#00D2FF");
        case ScheduleLabelState::Ready: return one_color("#888888");
        case ScheduleLabelState::Waiting: break;
    }
    return one_color("#FFCC00");
}

void apply_sync_button_look(tk::Button& btn_sync, const SyncButtonLook& look) {
    const ButtonColors colors = sync_button_colors(look.state);
    btn_sync.set_text(look.text);
    btn_sync.set_fg_color(colors.color);
    btn_sync.set_hover_color(colors.hover);
}

void run_polling_tick(SyncEngine& engine, GroupCardsView& cards, tk::Label& lbl_total_speed) {
    // The callback runs later on the event loop with `cards` and the label captured by reference,
    // so both must outlive the tick in flight.
    engine.start_tick([&cards, &lbl_total_speed](TickOutcome outcome) {
        try {
            // Rethrowing the worker's stored exception means one pair of handlers logs both worker
            // failures and widget-update failures.
            if (outcome.failure) std::rethrow_exception(outcome.failure);
            cards.show_groups(outcome.result.groups);
            lbl_total_speed.set_text(outcome.result.total_speed_text);
        } catch (const std::exception& error) {
            log_polling_failure(error.what());
        } catch (...) {
            log_polling_failure("unknown error");
        }
    });
}

}  // namespace brisvane
