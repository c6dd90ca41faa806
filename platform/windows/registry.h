#pragma once
// String values below HKEY_CURRENT_USER. The autostart entry lives in the Run key; the
// functions take the key's path so that tests can use a key of their own.
#include <optional>
#include <string>

namespace brisvane::platform::win {

inline constexpr const char* RUN_KEY_PATH = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Opens the existing key (never creates it) with full access and sets a REG_SZ value.
void set_user_string_value(const std::string& key_path, const std::string& name, const std::string& value);
// Deletes the value; a value that does not exist is no error, a key that does not exist is.
void delete_user_value(const std::string& key_path, const std::string& name);
// The string value, or nothing when the key or the value does not exist.
std::optional<std::string> read_user_string_value(const std::string& key_path, const std::string& name);

}  // namespace brisvane::platform::win
