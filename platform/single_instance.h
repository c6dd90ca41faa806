#pragma once
// Named per-session mutex and the top-level window search used to hand a second start over to
// the running instance.
#include <cstdint>
#include <functional>
#include <string>

namespace brisvane::platform {

// The error code the system reports when a named mutex already exists.
inline constexpr unsigned long ERROR_ALREADY_EXISTS_CODE = 183;

// Creates (or opens) the named mutex and keeps its handle until the process ends.
// Returns the system's last-error value right after the creation: 183 when another
// process already holds the name, 0 on a fresh creation, any other value on failure.
// Throws std::runtime_error when the service cannot be reached at all.
unsigned long create_named_mutex(const std::string& name);

// An opaque top-level window handle.
using WindowHandle = std::uintptr_t;

// Calls `callback` for every top-level window in the system's window order until it
// returns false. Throws std::runtime_error when windows cannot be enumerated at all.
void enum_windows(const std::function<bool(WindowHandle)>& callback);

bool is_window_visible(WindowHandle window);
// Title length in characters (UTF-16 units on Windows, code points elsewhere); 0 when none.
int get_window_text_length(WindowHandle window);
// The title as UTF-8, read into a buffer of `max_chars` characters (length + 1).
std::string get_window_text(WindowHandle window, int max_chars);
bool is_iconic(WindowHandle window);
// `command` takes the Windows ShowWindow values; 9 restores a minimised window.
void show_window(WindowHandle window, int command);
bool set_foreground_window(WindowHandle window);

}  // namespace brisvane::platform
