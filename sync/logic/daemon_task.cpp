#include "sync/logic/daemon_task.h"

#include <limits>

namespace brisvane {

const std::string& DaemonTaskRecord::first_path() const {
    static const std::string empty;
    return files.empty() ? empty : files.front().path;
}

const std::vector<std::string>& DaemonTaskRecord::first_uris() const {
    static const std::vector<std::string> empty;
    return files.empty() ? empty : files.front().uris;
}

std::uint64_t decimal_or(const std::optional<std::string>& text, std::uint64_t fallback) {
    if (!text || text->empty()) return fallback;
    std::uint64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return fallback;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace brisvane
