#include "foundation/log_handler.h"

#include <cstdio>
#include <exception>

#include "base/text.h"

namespace brisvane {

PipelineLogHandler::PipelineLogHandler(UiCallback ui_callback, std::size_t max_lines)
    : ui_callback_(std::move(ui_callback)), max_lines_(max_lines) {}

void PipelineLogHandler::emit(const LogRecord& record) noexcept {
    try {
        std::lock_guard lock(mutex_);
        // Lines may carry bytes from outside (server replies, parser reports): the panel gets
        // well-formed UTF-8.
        std::string line = utf8_repair(mask_log_line(record.message));
        if (max_lines_ > 0) {
            if (buffer_.size() >= max_lines_) buffer_.pop_front();
            buffer_.push_back(line);
        }
        if (ui_callback_) ui_callback_(line);
    } catch (const std::exception& e) {
        // The handler-error report. The message itself is not repeated: it may hold secrets.
        std::fprintf(stderr, "--- Logging error ---\nPipelineLogHandler could not handle a record: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "--- Logging error ---\nPipelineLogHandler could not handle a record\n");
    }
}

std::string PipelineLogHandler::get_full_log() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        if (i) out += '\n';
        out += buffer_[i];
    }
    return out;
}

void PipelineLogHandler::clear() {
    std::lock_guard lock(mutex_);
    buffer_.clear();
}

}  // namespace brisvane
