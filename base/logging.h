#pragma once
// The process-wide logger: level INFO, lines on standard error (secrets masked as in
// base/log_mask.h), extra handlers on top (they get the bare, unmasked record). Control
// characters in a message are shown escaped everywhere (base/text.h), so that one record is
// always one line.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace brisvane {

enum class LogLevel : int { Debug = 10, Info = 20, Warning = 30, Error = 40 };

struct LogRecord {
    LogLevel level = LogLevel::Info;
    std::string message;
    std::chrono::system_clock::time_point time;
};

// A receiver of log records. emit() runs on the logging thread and must not throw.
class LogHandler {
public:
    virtual ~LogHandler() = default;
    virtual void emit(const LogRecord& record) noexcept = 0;
};

// "INFO", "WARNING", "ERROR", "DEBUG".
const char* level_name(LogLevel level);

// "%Y-%m-%d %H:%M:%S [LEVEL] message" in local time.
std::string format_log_line(const LogRecord& record);

// Sets the level to INFO and attaches the standard-error output. Idempotent.
void configure_logging();

void add_log_handler(std::shared_ptr<LogHandler> handler);
void remove_log_handler(const std::shared_ptr<LogHandler>& handler);

// Records below the logger's level are dropped before any handler sees them.
void log(LogLevel level, std::string_view message);
inline void log_debug(std::string_view m) {
    log(LogLevel::Debug, m);
}
inline void log_info(std::string_view m) {
    log(LogLevel::Info, m);
}
inline void log_warning(std::string_view m) {
    log(LogLevel::Warning, m);
}
inline void log_error(std::string_view m) {
    log(LogLevel::Error, m);
}

}  // namespace brisvane
