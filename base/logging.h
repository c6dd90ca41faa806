#pragma once
// The process-wide logger: level INFO, lines on standard error (secrets masked as in
// base/log_mask.h), extra handlers on top (they get the bare, unmasked record). Control
// characters in a message are shown escaped everywhere (base/text.h), so that one record is
// always one line, and a record holds at most LOG_MESSAGE_MAX_BYTES of its message: a longer one
// is shown as its head and how much was left out.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace brisvane {

enum class LogLevel : int { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// The most bytes of a message that a record shows, escapes included: 16 KiB. Every line the
// program writes of its own fits whole (the longest name a URL or path: a server takes request
// lines of at most 8 KiB), while text from outside cannot make one record cost more than this
// in the log panel, its 500-line buffer (at most 8 MiB) or on standard error.
inline constexpr std::size_t LOG_MESSAGE_MAX_BYTES = 16 * 1024;

// What a record shows of `message`: its control characters escaped and, when that does not fit
// in `max_bytes`, the head that fits, followed by " ... [<n> bytes left out]" (n counted in
// `message`). The head is cut at a character boundary and gives up the last run of characters
// that an e-mail address or GUID could be made of, so that masking it hides everything that
// masking the whole message would hide of it. Costs what the head costs, however long the
// message.
std::string log_message_text(std::string_view message, std::size_t max_bytes = LOG_MESSAGE_MAX_BYTES);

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
