#pragma once
// The in-window log: each line masked, the last lines kept, each passed to the log panel.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/log_mask.h"
#include "base/logging.h"

namespace brisvane {

class PipelineLogHandler : public LogHandler {
public:
    using UiCallback = std::function<void(const std::string&)>;

    explicit PipelineLogHandler(UiCallback ui_callback = nullptr, std::size_t max_lines = 500);

    // Masks the record's bare message, appends it to the buffer (dropping the oldest line when
    // full) and hands it to ui_callback, all under the handler's lock. Never throws: a failure
    // is reported on standard error and the call returns.
    void emit(const LogRecord& record) noexcept override;

    // The buffered lines joined with "\n"; empty text when there are none.
    std::string get_full_log() const;

    // Empties the buffer.
    void clear();

    std::size_t max_lines() const { return max_lines_; }

private:
    // Recursive, so that a callback that logs does not deadlock its own thread.
    mutable std::recursive_mutex mutex_;
    UiCallback ui_callback_;
    std::size_t max_lines_;
    std::deque<std::string> buffer_;
};

}  // namespace brisvane
