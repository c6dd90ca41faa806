#pragma once
// Child processes: the hidden start of a helper program and the forced end of every process
// of one image name.
#include <cstdint>
#include <string>
#include <vector>

namespace brisvane::platform {

struct ChildProcess {
    std::int64_t id = 0;  // process id
};

// Starts `program` with `args`, without a console window, with standard output and standard
// error discarded, in the current working directory. Does not wait. Throws
// std::runtime_error when the process cannot be started.
ChildProcess start_hidden_process(const std::string& program, const std::vector<std::string>& args);

// Force-ends every process of the current user whose image name is `image_name` and waits
// until they are gone (Windows: "taskkill /F /IM <image_name>" through the command
// interpreter, hidden). Never throws; failures are ignored.
void kill_processes_by_image_name(const std::string& image_name);

}  // namespace brisvane::platform
