/*
 * Records every log line emitted while an instance lives, by registering a shared handler with the
 * logging system in the constructor and removing it in the destructor. The handler appends each
 * record under its own mutex, so lines may arrive from any thread. Each query copies the records
 * under that lock and then filters the copy, so a result is a snapshot that later lines do not
 * change.
 */
#pragma once
// Collects the process-wide log lines while it lives.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/logging.h"

namespace brisvane::testing {

class LogCapture {
public:
    LogCapture() : handler_(std::make_shared<Handler>()) { add_log_handler(handler_); }
    ~LogCapture() { remove_log_handler(handler_); }

    std::vector<LogRecord> records() const {
        std::lock_guard<std::mutex> lock(handler_->mutex);
        return handler_->records;
    }
    std::vector<std::string> messages(LogLevel level) const {
        std::vector<std::string> out;
        for (const auto& r : records())
            if (r.level == level) out.push_back(r.message);
        return out;
    }
    std::vector<std::string> all_messages() const {
        std::vector<std::string> out;
        for (const auto& r : records()) out.push_back(r.message);
        return out;
    }
    // The lines that hold `needle`, each as "<LEVEL> <message>".
    std::vector<std::string> matching(const std::string& needle) const {
        std::vector<std::string> out;
        for (const auto& r : records()) {
            std::string line = std::string(level_name(r.level)) + " " + r.message;
            if (line.find(needle) != std::string::npos) out.push_back(std::move(line));
        }
        return out;
    }
    std::size_t count_starting_with(const std::string& prefix) const {
        std::size_t n = 0;
        // rfind at position 0 is a prefix test, and the bool adds one per match; an empty prefix
        // counts every record.
        for (const LogRecord& r : records()) n += r.message.rfind(prefix, 0) == 0;
        return n;
    }

private:
    struct Handler : LogHandler {
        mutable std::mutex mutex;
        std::vector<LogRecord> records;
        void emit(const LogRecord& record) noexcept override {
            std::lock_guard<std::mutex> lock(mutex);
            records.push_back(record);
        }
    };
    std::shared_ptr<Handler> handler_;
};

}  // namespace brisvane::testing
