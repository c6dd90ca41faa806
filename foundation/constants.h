#pragma once
// Program constants, resource paths and the autostart entry.
#include <string>
#include <vector>

// The build passes these settings as compile definitions of brisvane_foundation.
#ifndef BRISVANE_APP_VERSION
#error "BRISVANE_APP_VERSION must come from the build"
#endif
#ifndef BRISVANE_OFFICIAL_DOMAIN
#error "BRISVANE_OFFICIAL_DOMAIN must come from the build"
#endif
#ifndef BRISVANE_SUPPORT_EMAIL
#error "BRISVANE_SUPPORT_EMAIL must come from the build"
#endif

namespace brisvane {

inline constexpr const char* APP_VERSION = BRISVANE_APP_VERSION;
inline constexpr const char* OFFICIAL_DOMAIN = BRISVANE_OFFICIAL_DOMAIN;
inline constexpr const char* SUPPORT_EMAIL = BRISVANE_SUPPORT_EMAIL;
// The per-user Run key under HKEY_CURRENT_USER, and the value the program owns in it.
inline constexpr const char* REG_KEY_PATH = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* APP_REG_NAME = "Brisvane";

// The full path of `relative_path` in the folder of the running executable, whatever the
// working directory. No check that the file exists. On Linux the build links the system
// daemon beside the program as "aria2c.exe", so the name is the same on every platform.
std::string get_resource_path(const std::string& relative_path);

// The daemon executable beside the program.
extern const std::string ARIA2_PATH;

// Whether the tray icon can be shown. Decided once, at the first use (the start-up sequence
// makes that use); false when the tray facility cannot be reached.
struct TrayAvailability {
    operator bool() const;
};
inline constexpr TrayAvailability TRAY_AVAILABLE{};

// The argument of the autostart entry's command. The system starts the entry in a working
// folder of its own (C:\Windows\System32 on Windows), while the settings and the history are
// the files of the working folder: a start with this argument makes the program's own folder the
// working folder first (apply_start_arguments), so that it reads the files that a start from
// its own folder reads.
inline constexpr const char* AUTOSTART_ARGUMENT = "--autostart";

// Writes (enable) or removes the per-user autostart entry "Brisvane" whose command is the
// running executable's full path in double quotes, then AUTOSTART_ARGUMENT. A failure is logged
// at error level as "Failed to configure autostart: " + the error's text.
void set_autostart(bool enable = true);

// The program's command-line arguments (after its own path): AUTOSTART_ARGUMENT alone makes the
// folder of the running executable the working folder; anything else changes nothing. A folder
// that cannot be entered is logged at error level as "Cannot enter the program's folder: " +
// the error's text, and the working folder stays.
void apply_start_arguments(const std::vector<std::string>& args);

}  // namespace brisvane
