/*
 * Forwards the engine's SpeedControls calls to the speed panel (slider and entry) and to the sync
 * view (schedule label). attach has to run before any other call, because until then both pointers
 * are null.
 */
#include "ui/main_window/engine_controls.h"

#include "ui/main_window/speed_panel.h"
#include "ui/main_window/sync_view.h"

namespace brisvane {

// Only pointers are kept, so both panels must outlive this object.
void EngineControls::attach(SpeedPanel& speed_panel, SyncView& sync_view) {
    speed_panel_ = &speed_panel;
    sync_view_ = &sync_view;
}

double EngineControls::slider_value() const {
    return speed_panel_->slider_value();
}

void EngineControls::set_slider_value(double value) {
    speed_panel_->set_slider_value(value);
}

std::string EngineControls::entry_text() const {
    return speed_panel_->entry_text();
}

void EngineControls::set_entry_text(const std::string& text) {
    speed_panel_->set_entry_text(text);
}

void EngineControls::set_schedule_status(const std::string& text, const std::optional<ScheduleLabelState>& state) {
    sync_view_->show_schedule_status(text, state);
}

}  // namespace brisvane
