/*
 * Keeps per-user autostart entries as string values under win::RUN_KEY_PATH in HKEY_CURRENT_USER.
 * The public functions forward to win helpers that open the key through the Key guard, so every
 * way out, a throw included, closes it. Any registry status other than the ones accepted becomes a
 * std::runtime_error carrying the system's error text.
 */
#include "platform/autostart.h"

#include <windows.h>

#include <stdexcept>

#include "platform/windows/registry.h"
#include "platform/windows/text.h"

namespace brisvane::platform {

namespace win {

namespace {

// An open registry key, closed on every path out.
class Key {
public:
    Key(const std::string& path, REGSAM access) {
        std::wstring wide = to_wide(path);
        status_ = RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, access, &key_);
        // A failed open leaves key_ null, which each caller checks before use and the destructor
        // skips; status_ keeps the reason.
        if (status_ != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }
    LONG status() const { return status_; }

private:
    HKEY key_ = nullptr;
    LONG status_ = ERROR_SUCCESS;
};

[[noreturn]] void fail(LONG status) {
    throw std::runtime_error(error_text(static_cast<unsigned long>(status)));
}

}  // namespace

void set_user_string_value(const std::string& key_path, const std::string& name, const std::string& value) {
    Key key(key_path, KEY_ALL_ACCESS);
    if (!key.get()) fail(key.status());
    std::wstring wide_name = to_wide(name);
    std::wstring data = to_wide(value);
    // The size includes the terminating null: "ab" gives (2 + 1) * 2 = 6 bytes.
    auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    LONG status =
        RegSetValueExW(key.get(), wide_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    if (status != ERROR_SUCCESS) fail(status);
}

void delete_user_value(const std::string& key_path, const std::string& name) {
    Key key(key_path, KEY_ALL_ACCESS);
    if (!key.get()) fail(key.status());
    std::wstring wide_name = to_wide(name);
    LONG status = RegDeleteValueW(key.get(), wide_name.c_str());
    // A value that is already missing counts as deleted.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) fail(status);
}

std::optional<std::string> read_user_string_value(const std::string& key_path, const std::string& name) {
    Key key(key_path, KEY_QUERY_VALUE);
    if (!key.get()) {
        // A missing key means the entry was never written, so this is not an error.
        if (key.status() == ERROR_FILE_NOT_FOUND) return std::nullopt;
        fail(key.status());
    }
    std::wstring wide_name = to_wide(name);
    std::wstring data(64, L'\0');
    for (;;) {
        DWORD type = 0;
        auto bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        LONG status = RegQueryValueExW(key.get(), wide_name.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(data.data()), &bytes);
        // On ERROR_MORE_DATA, bytes holds the size needed; two extra characters leave room in case
        // the stored string lacks its terminator, so 300 bytes needed gives 152 characters.
        if (status == ERROR_MORE_DATA) {
            data.assign(bytes / sizeof(wchar_t) + 2, L'\0');
            continue;
        }
        if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (status != ERROR_SUCCESS) fail(status);
        if (type != REG_SZ && type != REG_EXPAND_SZ) throw std::runtime_error("the value " + name + " is not a string");
        // bytes now holds the size actually written; trailing nulls and any padding are cut before
        // conversion, and a REG_EXPAND_SZ value comes back unexpanded.
        data.resize(bytes / sizeof(wchar_t));
        while (!data.empty() && data.back() == L'\0') data.pop_back();
        return to_utf8(data);
    }
}

}  // namespace win

void set_autostart_entry(const std::string& name, const std::string& command) {
    win::set_user_string_value(win::RUN_KEY_PATH, name, command);
}

void delete_autostart_entry(const std::string& name) {
    win::delete_user_value(win::RUN_KEY_PATH, name);
}

std::optional<std::string> read_autostart_entry(const std::string& name) {
    return win::read_user_string_value(win::RUN_KEY_PATH, name);
}

}  // namespace brisvane::platform
