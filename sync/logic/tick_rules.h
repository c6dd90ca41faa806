#pragma once
// The polling tick's decisions about the daemon's tasks: which finished tasks enter the
// download history (and under which URLs), which failed tasks are shown, and the total-speed
// text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sync/logic/daemon_task.h"

namespace brisvane {

// What the tick does with one task of the daemon's stopped list.
enum class StoppedTaskAction {
    Record,              // complete, not yet recorded: record, one analytics event, drop its result
    RecordWithoutEvent,  // failed with code "1" but its file is complete on disk: record, drop
    DropResult,          // complete and recorded before: only drop its result (again)
    Show,                // failed: shown in its card
    Skip,                // failed and recorded or removed before, or removed: nothing
};

// `already_recorded`: the tick recorded the task before or the user removed it. A failed task
// counts as finished when its errorCode is "1" and its file is complete on disk (not empty,
// no ".aria2" control file beside it); a failed size query throws.
StoppedTaskAction classify_stopped_task(const DaemonTaskRecord& task, bool already_recorded);

// The URLs a finished task is recorded under: its first file's URLs in order, empty ones and
// repeats (the daemon lists a URL once per split) left out.
std::vector<std::string> history_urls(const DaemonTaskRecord& task);

// The number members of a task (totalLength, completedLength, downloadSpeed, errorCode) that
// are present but not decimal texts; readers count them as missing.
std::vector<std::string_view> malformed_number_keys(const DaemonTaskRecord& task);

// "<total_speed text> 2.5 MB/s" for a summed speed in bytes per second.
std::string total_speed_text(std::string_view lang, std::uint64_t total_speed_bytes);

}  // namespace brisvane
