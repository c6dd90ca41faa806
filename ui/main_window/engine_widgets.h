#pragma once
// The engine's controls on the main window: the speed slider, entry and schedule label as the
// engine's SpeedControls, the sync button's looks, and one polling tick shown on the cards and
// the total-speed label.
#include <memory>
#include <optional>
#include <string>

#include "app/sync_engine.h"
#include "ui/dialogs/palette.h"
#include "ui/main_window/group_cards.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

// `speed_slider`, `entry_limit_val` and `lbl_schedule_status` as the engine drives them. It
// refers to its owner's widget pointers, which may be set after it is made (by the layout).
class SpeedControlWidgets final : public SpeedControls {
public:
    SpeedControlWidgets(const std::shared_ptr<tk::Slider>& speed_slider,
                        const std::shared_ptr<tk::Entry>& entry_limit_val,
                        const std::shared_ptr<tk::Label>& lbl_schedule_status);

    double slider_value() const override;
    void set_slider_value(double value) override;
    std::string entry_text() const override;
    void set_entry_text(const std::string& text) override;
    void set_schedule_status(const std::string& text, const std::optional<ScheduleLabelState>& state) override;

private:
    const std::shared_ptr<tk::Slider>& speed_slider_;
    const std::shared_ptr<tk::Entry>& entry_limit_val_;
    const std::shared_ptr<tk::Label>& lbl_schedule_status_;
};

// The sync button's colour and hover colour in each of its states.
struct ButtonColors {
    ColorPair color, hover;
};
ButtonColors sync_button_colors(SyncButtonState state);
// The schedule label's text colour for what it tells.
ColorPair schedule_label_color(ScheduleLabelState state);

// The sync button's text and colours.
void apply_sync_button_look(tk::Button& btn_sync, const SyncButtonLook& look);

// One polling tick up to the screen: the engine's work, the cards, the total-speed label. A
// failure anywhere ends the tick there and is logged as "Exception during UI polling loop: ...";
// the caller re-arms the next tick either way.
void run_polling_tick(SyncEngine& engine, GroupCardsView& cards, tk::Label& lbl_total_speed);

}  // namespace brisvane
