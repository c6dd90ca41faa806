#pragma once
// UTF-8 at the boundary of the platform layer, UTF-16 inside the Windows calls.
#include <string>
#include <string_view>

namespace brisvane::platform::win {

// Invalid sequences become U+FFFD in both directions.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// Appends `arg` to a command line, quoted so that the C runtime's command-line parser gives it
// back unchanged.
void append_argument(std::wstring& line, const std::wstring& arg);

// The system's text for an error code (FormatMessageW), without the trailing line break,
// followed by the code: "Access is denied. (error 5)".
std::string error_text(unsigned long code);

}  // namespace brisvane::platform::win
