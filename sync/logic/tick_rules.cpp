/*
 * Rules applied to daemon tasks on each tick: what to do with a stopped task, which URIs to keep
 * for history, which numeric fields cannot be read, and the total speed text.
 */
#include "sync/logic/tick_rules.h"

#include <algorithm>

#include "base/number_format.h"
#include "i18n/tr.h"
#include "sync/logic/local_paths.h"

namespace brisvane {

StoppedTaskAction classify_stopped_task(const DaemonTaskRecord& task, bool already_recorded) {
    // A completed task is recorded once; if it is seen again after that, its result is dropped.
    if (task.status == "complete") return already_recorded ? StoppedTaskAction::DropResult : StoppedTaskAction::Record;
    // Statuses other than "complete" and "error", and errors already recorded, are skipped.
    if (task.status != "error" || already_recorded) return StoppedTaskAction::Skip;
    const std::string& path = task.first_path();
    // Error code "1" with a first path that sync::complete_on_disk accepts is recorded without an
    // event; any other error is shown.
    if (task.error_code.value_or("") == "1" && !path.empty() && sync::complete_on_disk(path_from_utf8(path)))
        return StoppedTaskAction::RecordWithoutEvent;
    return StoppedTaskAction::Show;
}

std::vector<std::string> history_urls(const DaemonTaskRecord& task) {
    std::vector<std::string> urls;
    for (const std::string& uri : task.first_uris()) {
        // Empty URIs are dropped, and repeated ones keep only their first place.
        if (!uri.empty() && std::find(urls.begin(), urls.end(), uri) == urls.end()) urls.push_back(uri);
    }
    return urls;
}

std::vector<std::string_view> malformed_number_keys(const DaemonTaskRecord& task) {
    std::vector<std::string_view> keys;
    auto check = [&keys](const std::optional<std::string>& text, std::string_view key) {
        // No single number can equal both 0 and 1, so when the two reads give back their two
        // different fallbacks, the text did not read as a number.
        if (text && decimal_or(text, 0) == 0 && decimal_or(text, 1) == 1) keys.push_back(key);
    };
    check(task.total_length, "totalLength");
    check(task.completed_length, "completedLength");
    check(task.download_speed, "downloadSpeed");
    check(task.error_code, "errorCode");
    return keys;
}

std::string total_speed_text(std::string_view lang, std::uint64_t total_speed_bytes) {
    // 1048576 is 1024 × 1024 bytes per MB.
    return tr(lang, "total_speed") + " " + fixed1_text(static_cast<double>(total_speed_bytes) / 1048576.0) + " MB/s";
}

}  // namespace brisvane
