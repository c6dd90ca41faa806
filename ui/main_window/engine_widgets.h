#pragma once
// The engine's controls: the speed slider, entry and schedule label as the engine's
// SpeedControls, the colours the window gives the states the engine hands it (the sync button,
// the schedule label), and one polling tick shown on the cards and the total-speed label.
#include <memory>
#include <optional>
#include <string>

#include "app/sync_engine.h"
#include "ui/dialogs/palette.h"
#include "ui/main_window/group_cards.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

// The sync button's colour and hover colour in each of its states.
struct ButtonColors {
    ColorPair color, hover;
};
ButtonColors sync_button_colors(SyncButtonState state);
// The schedule label's text colour for what it tells.
ColorPair schedule_label_color(ScheduleLabelState state);

// A slider, an entry and a schedule label as the engine drives them. It refers to its owner's
// widget pointers, which may be set after it is made.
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

// The entry's whole text replaced by `text`.
void replace_entry_text(tk::Entry& entry, const std::string& text);
// The schedule label's text and, when `state` is given, its colour.
void show_schedule_label(tk::Label& label, const std::string& text, const std::optional<ScheduleLabelState>& state);

// The sync button's text and colours.
void apply_sync_button_look(tk::Button& btn_sync, const SyncButtonLook& look);

// One polling tick up to the screen: the engine's work (on its worker), then, back on the event
// loop, the cards and the total-speed label. Nothing while the tick before is still on its way. A
// failure anywhere ends the tick there and is logged as "Exception during UI polling loop: ...";
// the caller re-arms the next tick either way.
void run_polling_tick(SyncEngine& engine, GroupCardsView& cards, tk::Label& lbl_total_speed);

}  // namespace brisvane
