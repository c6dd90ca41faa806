#include "base/logging.h"

#include "base/local_time.h"
#include "base/log_mask.h"
#include "base/text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace brisvane {
namespace {

struct Logger {
    std::mutex mutex;
    LogLevel level = LogLevel::Info;
    bool to_stderr = false;
    std::vector<std::shared_ptr<LogHandler>> handlers;
};

Logger& logger() {
    static Logger* instance = new Logger;  // outlives every static destructor that may log
    return *instance;
}

}  // namespace

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return "INFO";
        case LogLevel::Warning: return "WARNING";
        case LogLevel::Error: return "ERROR";
    }
    return "INFO";
}

std::string format_log_line(const LogRecord& record) {
    char stamp[32];
    std::string line(format_local_time(std::chrono::system_clock::to_time_t(record.time), stamp));
    line += " [";
    line += level_name(record.level);
    line += "] ";
    line += record.message;
    return line;
}

std::string log_message_text(std::string_view message, std::size_t max_bytes) {
    std::size_t shown = 0;
    std::string text = escape_control_characters_head(message, max_bytes, shown);
    if (shown == message.size()) return text;
    // The head gives up its last run of address and GUID characters (plain ASCII, shown as they
    // are), and a control character just before that run, whose escape ends in such characters.
    std::size_t kept = shown - maskable_tail(message.substr(0, shown));
    if (kept > 0 && (static_cast<unsigned char>(message[kept - 1]) < 0x20 || message[kept - 1] == 0x7F)) --kept;
    else if (kept > 1 && static_cast<unsigned char>(message[kept - 2]) == 0xC2 &&
             static_cast<unsigned char>(message[kept - 1]) >= 0x80 &&
             static_cast<unsigned char>(message[kept - 1]) <= 0x9F)
        kept -= 2;
    if (kept < shown) text = escape_control_characters(message.substr(0, kept));
    text += text.empty() || text.back() == ' ' ? "... [" : " ... [";
    text += std::to_string(message.size() - kept);
    text += " bytes left out]";
    return text;
}

void configure_logging() {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    l.level = LogLevel::Info;
    l.to_stderr = true;
}

void add_log_handler(std::shared_ptr<LogHandler> handler) {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    l.handlers.push_back(std::move(handler));
}

void remove_log_handler(const std::shared_ptr<LogHandler>& handler) {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    std::erase(l.handlers, handler);
}

void log(LogLevel level, std::string_view message) {
    Logger& l = logger();
    std::vector<std::shared_ptr<LogHandler>> handlers;
    bool to_stderr;
    {
        std::lock_guard lock(l.mutex);
        if (level < l.level) return;
        handlers = l.handlers;
        to_stderr = l.to_stderr;
    }
    // One record, one line of a bounded length: control characters in text from outside are
    // shown escaped, and a message too long for the panel is cut before anything else is done
    // with it.
    LogRecord record{level, log_message_text(message), std::chrono::system_clock::now()};
    if (to_stderr) {
        // Standard error gets the same masking as the in-window log: secrets stay out of
        // terminals and session logs.
        LogRecord masked{record.level, mask_log_line(record.message), record.time};
        std::string line = format_log_line(masked);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    for (auto& h : handlers) h->emit(record);
}

}  // namespace brisvane
