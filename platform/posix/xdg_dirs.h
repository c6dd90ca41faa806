#pragma once
// The XDG base folders of the POSIX stand-ins (internal to platform/posix).
#include <string>

namespace brisvane::platform {

// The folder named by the environment variable `variable` (such as "XDG_CONFIG_HOME") when it
// holds an absolute path; otherwise `below_home` (such as ".config") inside the home folder,
// which is $HOME when that is absolute and else the user's entry in the password database.
// Empty when no home folder can be found.
std::string xdg_base_dir(const char* variable, const char* below_home);

// Creates every missing folder of the absolute `path`: the last one with `last_mode`, the ones
// above it with 0755. Throws std::runtime_error naming the folder that cannot be made.
void make_folders(const std::string& path, unsigned last_mode = 0755);

}  // namespace brisvane::platform
