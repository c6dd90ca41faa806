#pragma once
// Task groups: the daemon's tasks filed by the first folder below a profile's local folder
// (one card per folder), or one group per loose file. The polling tick and the card actions
// compute a task's group key with the same function, so that both find the same tasks.
//
// Paths are compared as Windows paths on every platform (the daemon reports Windows paths on
// Windows): letter case does not count, "/" and "\" both separate folders.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/profiles.h"
#include "sync/logic/daemon_task.h"

namespace brisvane {

// The tasks shown in one card.
struct TaskGroupRecord {
    bool is_dir = false;  // a folder group (key "dir_...") rather than a loose file
    std::string title;    // folder name in lower case, or the file name; "Unknown" when empty
    std::vector<DaemonTaskRecord> tasks;
};

// The key and caption of a task's group.
struct TaskGroupKey {
    std::string key;  // "dir_" + lower-case folder name, or "file_" + gid
    std::string title;
    bool operator==(const TaskGroupKey&) const = default;
};

// `path` as Windows reads it: "/" becomes "\", a drive ("d:") or share ("\\server\share")
// stays in front, repeated separators become one, "." components go, ".." takes back the
// component before it (dropped at the root, kept at the start of a relative path), a trailing
// separator goes except after a root ("d:\"), and an empty result is ".". Letter case is kept.
std::string normalize_windows_path(std::string_view path);

// The last component of a path, "/" and "\" both separating ("" for a path ending in one).
std::string_view file_name_of(std::string_view path);

// The profiles' local folders (`local_download_path`, skipped when empty), trimmed, lower-cased
// and normalised, longest first; equal lengths keep the profiles' order.
std::vector<std::string> get_profile_local_dirs(const std::vector<ProfileRecord>& profiles);

// The group of a task: "dir_" + the first folder below the first of `profile_local_dirs` that
// holds the task's first file, with that folder (lower case) as the title; otherwise
// "file_" + gid with the file name as the daemon reports it ("Unknown" when empty).
TaskGroupKey get_task_group_key(const DaemonTaskRecord& task, const std::vector<std::string>& profile_local_dirs);

// The groups of one tick, in the order in which their keys first occur.
class GroupedTasks {
public:
    using Entry = std::pair<std::string, TaskGroupRecord>;

    // Files `task` under `key`, making the group (with `title`) when the key is new.
    void add(const TaskGroupKey& key, DaemonTaskRecord task);

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }
    // The group under `key`, or nullptr.
    const TaskGroupRecord* find(std::string_view key) const;
    // The position of the group under `key` in entries(), or npos.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t index_of(std::string_view key) const;

private:
    friend class TaskGrouper;
    // The position of the group under `key.key` in entries(), making it when the key is new.
    std::size_t group_index(const TaskGroupKey& key);

    // Looked up by std::string_view as well, without a copy of the key.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

// Groups the tasks of one polling tick after another. A task's key depends only on its gid, its
// first file's path and the profile folders, so the keys of the last grouping are kept by gid:
// a task seen before, with the same path under the same folders, keeps its key without its
// path being lower-cased and normalised again.
class TaskGrouper {
public:
    // The groups of `tasks` (see group_tasks), each task moved out of *tasks[i] once. Keys of
    // tasks not among `tasks` are forgotten.
    GroupedTasks group(std::span<DaemonTaskRecord* const> tasks, const std::vector<std::string>& profile_local_dirs);

    // The number of tasks whose keys are kept.
    std::size_t known_tasks() const { return known_.size(); }

private:
    struct Known {
        std::string path;  // the first file's path the key was computed from
        TaskGroupKey key;
        std::uint64_t round = 0;  // the last grouping that used it
    };
    const TaskGroupKey& key_of(const DaemonTaskRecord& task);

    std::vector<std::string> dirs_;
    std::unordered_map<std::string, Known> known_;  // by gid
    std::uint64_t round_ = 0;
    std::size_t used_ = 0;  // keys used in this round
};

// Files every task under its group key (see get_task_group_key).
GroupedTasks group_tasks(std::vector<DaemonTaskRecord> tasks, const std::vector<std::string>& profile_local_dirs);

}  // namespace brisvane
