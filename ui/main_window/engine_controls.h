#pragma once
// The engine's speed controls on the main window: the speed panel's slider and entry and the sync
// view's schedule label, once the layout has made them (attach).
#include <optional>
#include <string>

#include "app/sync_engine.h"

namespace brisvane {

class SpeedPanel;
class SyncView;

class EngineControls final : public SpeedControls {
public:
    void attach(SpeedPanel& speed_panel, SyncView& sync_view);

    double slider_value() const override;
    void set_slider_value(double value) override;
    std::string entry_text() const override;
    void set_entry_text(const std::string& text) override;
    void set_schedule_status(const std::string& text, const std::optional<ScheduleLabelState>& state) override;

private:
    SpeedPanel* speed_panel_ = nullptr;
    SyncView* sync_view_ = nullptr;
};

}  // namespace brisvane
