#pragma once
// One download task as the aria2 daemon reports it. Plain data: the JSON-RPC client fills it,
// the engine's decisions read it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisvane {

// One file of a task: its local path (folder plus name) and its download URLs, in the
// daemon's order (the daemon repeats a URL once per split).
struct DaemonFileRecord {
    std::string path;
    std::vector<std::string> uris;

    bool operator==(const DaemonFileRecord&) const = default;
};

// One task as the daemon reports it (the nine keys of `DAEMON_TASK_KEYS`). Numbers stay the
// daemon's decimal texts; a key the reply lacks (active tasks have no errorCode) is nullopt.
// A number that the daemon sent as a JSON integer is turned into its decimal text; a value of
// any other type counts as missing. Read numbers with `decimal_or`.
struct DaemonTaskRecord {
    std::string gid;
    std::string status;                           // "active", "waiting", "paused", "complete", "error", "removed"
    std::optional<std::string> total_length;      // totalLength, bytes
    std::optional<std::string> completed_length;  // completedLength, bytes
    std::optional<std::string> download_speed;    // downloadSpeed, bytes per second
    std::vector<DaemonFileRecord> files;          // empty when the reply has none
    std::string dir;
    std::optional<std::string> error_code;  // errorCode
    std::string error_message;              // errorMessage

    // The first file's path, or "" when there is no file.
    const std::string& first_path() const;
    // The first file's URLs, or an empty list.
    const std::vector<std::string>& first_uris() const;

    bool operator==(const DaemonTaskRecord&) const = default;
};

// The whole number a decimal text stands for; `fallback` when the text is missing, empty, not
// made of decimal digits only, or too large.
std::uint64_t decimal_or(const std::optional<std::string>& text, std::uint64_t fallback);

}  // namespace brisvane
