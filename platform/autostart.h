#pragma once
// The per-user "start at log-on" entry: the Run key value on Windows, an XDG autostart
// entry elsewhere. Every call throws std::runtime_error with the system's error text on failure.
#include <optional>
#include <string>

namespace brisvane::platform {

// Writes the entry `name` whose command is `command` (already quoted by the caller).
// Windows opens the existing Run key and never creates it; POSIX makes the autostart folder
// when it is missing, as desktop sessions expect.
void set_autostart_entry(const std::string& name, const std::string& command);

// Removes the entry `name`; a missing entry is no error.
void delete_autostart_entry(const std::string& name);

// The command of entry `name`, or nothing when there is none.
std::optional<std::string> read_autostart_entry(const std::string& name);

}  // namespace brisvane::platform
