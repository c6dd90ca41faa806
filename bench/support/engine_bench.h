#pragma once
// Speed controls for benchmarks that run the engine without the main window: a slider and an
// entry that stay at one value, a schedule label that shows nothing.
#include <optional>
#include <string>

#include "app/sync_engine.h"
#include "base/number_format.h"

namespace brisvane::bench {

class FixedSpeedControls final : public SpeedControls {
public:
    explicit FixedSpeedControls(double speed) : speed_(speed) {}
    double slider_value() const override { return speed_; }
    void set_slider_value(double) override {}
    std::string entry_text() const override { return fixed1_text(speed_); }
    void set_entry_text(const std::string&) override {}
    void set_schedule_status(const std::string&, const std::optional<std::string>&) override {}

private:
    double speed_;
};

}  // namespace brisvane::bench
