#pragma once
// Child processes: the hidden start of a helper program and the forced end of the processes of
// one program file.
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

// Force-ends every process of the current user (on Windows, of this logon session too) that
// runs the program file `program_path`: started under that path, or running that very file
// whatever path reached it. Processes of other files are left alone, also those whose file
// bears the same name. Waits until the ended ones are gone (a few seconds at most). Never
// throws; failures are ignored.
void kill_program_processes(const std::string& program_path);

}  // namespace brisvane::platform
