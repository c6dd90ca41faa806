#pragma once
// Small helpers shared by the benchmarks: timing, medians, shell commands, rclone's WebDAV
// options, and the bare fetch of a JSON-RPC request (what a client call costs without reading
// the reply).
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json.h"

namespace brisvane::testing {
class MiniHttpServer;
class WebDavServer;
}  // namespace brisvane::testing

namespace brisvane::bench {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0);
double median(std::vector<double> values);
// The spread of `values` times `scale`: "min .. max" with `decimals` decimals.
std::string range_text(const std::vector<double>& values, double scale = 1.0, int decimals = 2);

// `s` in single quotes for the shell.
std::string shell_quote(const std::string& s);
// Runs a shell command; its standard output. Throws when it cannot run or exits non-zero.
std::string run_command(const std::string& command);

// The start of an rclone command line for `server`'s folder as the remote ":webdav:", without
// a configuration file: "RCLONE_CONFIG=/dev/null rclone <subcommand> --webdav-url=... ...".
std::string rclone_webdav_command(const testing::WebDavServer& server, const std::string& subcommand);

// POSTs `body` to `url` over a connection of its own and discards the reply; the bytes received.
std::size_t bare_fetch(const std::string& url, const std::string& body);

// The same over one kept connection: one libcurl handle, set up once.
class KeptFetch {
public:
    explicit KeptFetch(const std::string& url);
    ~KeptFetch();
    KeptFetch(const KeptFetch&) = delete;
    KeptFetch& operator=(const KeptFetch&) = delete;
    std::size_t fetch(const std::string& body);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// One task in the daemon's reply format: every number a text, four URI entries on its file,
// no error members unless given (as the daemon leaves them out of running tasks). `index`
// makes the gid and the sizes; a "complete" task has all its bytes, an "active" one a speed.
struct TaskReply {
    unsigned index = 0;
    std::string status;
    std::string dir, name, url;  // the file's folder and name (joined with "\\") and its URL
    std::optional<std::pair<std::string, std::string>> error;  // errorCode, errorMessage
};
Json daemon_task_json(const TaskReply& task);
// A list call's reply text with `result`.
std::string daemon_list_reply(const Json& result);

// Serves a remote configuration without pacing delay for any host and has the program fetch
// it, for as long as the object lives.
class NoPacing {
public:
    NoPacing();
    ~NoPacing();

private:
    std::unique_ptr<testing::MiniHttpServer> vendor_;
};

}  // namespace brisvane::bench
