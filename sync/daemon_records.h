#pragma once
// The daemon's task records (sync/logic/daemon_task.h): what the list calls ask for, and how
// a reply becomes records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.h"
#include "sync/logic/daemon_task.h"

namespace brisvane {

// The key list sent with every list request, in this order:
// gid, status, totalLength, completedLength, downloadSpeed, files, dir, errorCode, errorMessage.
const std::vector<std::string>& daemon_task_keys();

// The task records of a list reply's "result" member. An empty list when the reply is
// missing, has no "result" list (an error reply, e.g. after a wrong secret), or is not an
// object. Entries that are not objects are skipped; never throws.
std::vector<DaemonTaskRecord> parse_task_list(const std::optional<Json>& reply);
// One entry of a list reply (an object); never throws.
DaemonTaskRecord parse_task_record(const Json& entry);
// The same records read straight from a reply's text (what the list methods use). Nothing, with
// the JSON parser's message in `error`, when the text is not JSON; never throws.
// The text is read by a SIMD parser (simdjson) straight into records; a text that it does not
// take goes to the tree, which gives the same records or the error.
std::optional<std::vector<DaemonTaskRecord>> read_task_list(const std::string& reply_body,
                                                            std::string* error = nullptr);
// The fast reader behind read_task_list: nothing for every text that it does not take (no JSON,
// and JSON that only the tree reads, such as a whole number beyond 64 bits).
std::optional<std::vector<DaemonTaskRecord>> read_task_list_fast(const std::string& reply_body);

// What one call of a system.multicall request gave.
struct DaemonCallResult {
    std::optional<Json> result;           // its value (a list call's goes into `tasks`)
    std::optional<Json> fault;            // the daemon refused this call: {"code", "message"}
    std::vector<DaemonTaskRecord> tasks;  // a list call's records (empty after a fault)

    bool operator==(const DaemonCallResult&) const = default;
};

// The entries of a system.multicall reply, one per call: a one-element list holding the call's
// value, or a fault map. `task_lists[i]` tells whether call i is a list call, whose value is
// read into records (as read_task_list does). A reply that is an error as a whole gives that
// error as every call's fault. Nothing, with the reason in `error`, when the text is not JSON or
// does not hold one entry per call; never throws. Read by the SIMD parser, or the tree for what
// it does not take.
std::optional<std::vector<DaemonCallResult>> read_multicall_reply(const std::string& reply_body,
                                                                  const std::vector<bool>& task_lists,
                                                                  std::string* error = nullptr);

}  // namespace brisvane
