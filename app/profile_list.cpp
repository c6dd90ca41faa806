/*
 * Provides the rules the profile editor applies to the `profiles` list and to
 * `active_profile_index`. The active index is clamped into the list, and names fall back to a
 * numbered name. A profile record is built from the trimmed texts of the form. A local folder is
 * judged by actually making and removing a probe folder in it or in its nearest existing parent.
 * The outcome of that check is logged together with missing fields.
 */
#include "app/profile_list.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#include "base/logging.h"
#include "base/text.h"
#include "foundation/profiles.h"
#include "sync/logic/local_paths.h"

namespace brisvane {

namespace {

std::string fallback_name(std::size_t index) {
    return "WebDAV #" + std::to_string(index + 1);
}

std::string trimmed(const std::string& text) {
    return std::string(strip_unicode_space(text));
}

}  // namespace

std::size_t active_profile_index(const ConfigRecord& config) {
    const std::size_t count = config.profiles().size();
    // An empty list returns before `count - 1`, which would wrap around for a size of zero.
    if (count == 0) return 0;
    const long long stored = config.get(settings::active_profile_index);
    // An index past the end becomes the last position: a stored 5 with 3 profiles gives 2.
    return std::min(static_cast<std::size_t>(stored), count - 1);
}

std::string profile_display_name(const ProfileRecord& profile, std::size_t index) {
    return profile.has("name") ? profile.name : fallback_name(index);
}

void set_active_profile_index(ConfigRecord& config, std::size_t index) {
    config.set(settings::active_profile_index, static_cast<long long>(index));
}

// Changes only a key that is present. For example, a stored 7 with 2 profiles reads as 1; since
// that differs from the stored value, 1 is written through `change_unsaved`, in memory only.
void correct_active_profile_index(SettingsStore& settings) {
    const ConfigRecord& config = settings.record();
    if (!config.contains("active_profile_index")) return;
    const std::size_t used = active_profile_index(config);
    if (config.stored("active_profile_index") == Json(used)) return;
    settings.change_unsaved([used](ConfigRecord& record) { set_active_profile_index(record, used); });
}

ProfileRecord profile_from_form(const ProfileForm& form, const ProfileRecord& stored, std::size_t index) {
    std::string name = trimmed(form.name);
    // A blank name after trimming keeps the stored name, or "WebDAV #n" when there is none.
    if (name.empty()) name = profile_display_name(stored, index);
    return sanitize_profile_data(make_profile(name, trimmed(form.webdav_url), trimmed(form.username),
                                              form.password.trimmed(), trimmed(form.remote_folder),
                                              trimmed(form.local_download_path)));
}

ProfileRecord new_profile(const std::string& name) {
    return sanitize_profile_data(make_profile(name, "", "", SecretText(), "/", ""));
}

LocalFolderCheck check_local_folder(const std::string& local_dir) {
    namespace fs = std::filesystem;
    LocalFolderCheck check;
    std::error_code ec;
    // When the absolute path cannot be formed, the error text is the problem and `exists` stays
    // false.
    fs::path folder = fs::absolute(path_from_utf8(local_dir), ec).lexically_normal();
    if (ec) return {false, ec.message()};
    // A trailing separator leaves an empty file name, and `parent_path` would then return the same
    // folder. Dropping the separator first makes the parent walk below work on real parents.
    if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();  // "dl/" -> "dl"
    // The folder itself, or the nearest parent that exists.
    fs::path existing = folder;
    fs::file_status status = fs::status(existing, ec);
    check.exists = fs::exists(status);
    // Walks up until an existing path is found. A path with no relative part left is a root that
    // does not exist.
    while (!fs::exists(status)) {
        if (!existing.has_relative_path()) return {false, "its drive does not exist"};
        existing = existing.parent_path();
        status = fs::status(existing, ec);
    }
    if (!fs::is_directory(status)) {
        // When the folder itself is a file, `exists` is true and the problem names no path; when a
        // parent is the file, that parent is named.
        if (check.exists) return {true, "it is a file, not a folder"};
        return {false, "\"" + path_to_utf8(existing) + "\" is a file, not a folder"};
    }
    // Seeded once per thread, so probe names differ between calls and between threads.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const fs::path probe = existing / (".brisvane-write-check-" + std::to_string(random()));
    // `create_directory` returning false with no error means the probe name already existed, which
    // is reported as a name in use.
    if (!fs::create_directory(probe, ec) || ec) {
        check.problem = check.exists ? "it cannot be written (" : "no folder can be made there (";
        check.problem += (ec ? ec.message() : std::string("a name is in use")) + ")";
        return check;
    }
    // A failed removal is ignored; the check still reports the folder as writable.
    fs::remove(probe, ec);
    return check;
}

void log_profile_gaps(const ProfileRecord& record) {
    const std::string head = "Profile [" + record.name + "]";
    if (record.webdav_url.empty()) log_warning(head + " has no server address: scans skip it");
    const std::string& local = record.local_download_path;
    if (local.empty()) {
        log_warning(head + " has no local folder: scans skip it");
        return;
    }
    const LocalFolderCheck folder = check_local_folder(local);
    // A problem is warned about first; only a writable folder that is missing gets the
    // informational line.
    if (!folder.problem.empty())
        log_warning(head + ": no file can be saved in the local folder \"" + local + "\": " + folder.problem);
    else if (!folder.exists)
        log_info(head + ": the local folder \"" + local + "\" does not exist yet; the next scan makes it");
}

}  // namespace brisvane
