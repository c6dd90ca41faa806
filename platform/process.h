#pragma once
// Child processes: the hidden start of a helper program and the forced end of the processes of
// one program file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brisvane::platform {

struct ChildProcess {
    std::int64_t id = 0;  // process id
};

// Starts `program` with `args`, without a console window, with standard output and standard
// error discarded, in the current working directory. Does not wait. Throws
// std::runtime_error when the process cannot be started.
ChildProcess start_hidden_process(const std::string& program, const std::vector<std::string>& args);

// A process started by start_watched_process.
class WatchedProcess {
public:
    virtual ~WatchedProcess() = default;
    virtual std::int64_t id() const = 0;
    // False once the process has ended (its id is not taken for another process's meanwhile).
    virtual bool running() = 0;
};

// Starts `program` as start_hidden_process does, except that each line it writes to its
// standard output (without the line end) goes to `on_line`, called on a reader thread of its
// own until the process closes its output. Throws std::runtime_error when the process cannot be
// started.
std::shared_ptr<WatchedProcess> start_watched_process(const std::string& program, const std::vector<std::string>& args,
                                                      std::function<void(std::string_view line)> on_line);

// Force-ends every process of the current user (on Windows, of this logon session too) that
// runs the program file `program_path`: started under that path, or running that very file
// whatever path reached it. Processes of other files are left alone, also those whose file
// bears the same name. Waits until the ended ones are gone (a few seconds at most). Never
// throws; failures are ignored.
void kill_program_processes(const std::string& program_path);

}  // namespace brisvane::platform
