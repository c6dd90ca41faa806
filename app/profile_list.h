#pragma once
// The connection profiles of the settings record as the profile editor reads and changes them:
// the list `profiles` in tab order and the index `active_profile_index` of the profile shown.
// The editor changes them through the application's SettingsStore, under the lock the scan
// threads take to copy the list, so that no thread sees a profile half written; a save replaces
// a record whole, so a copy taken earlier keeps the old values.
#include <cstddef>
#include <string>

#include "foundation/settings.h"
#include "foundation/settings_store.h"

namespace brisvane {

// The position of the profile the editor shows: the stored `active_profile_index` when it lies
// in the list, the last profile for an index past the end, and 0 for an empty list (a stored
// index that is negative or no whole number reads as 0).
std::size_t active_profile_index(const ConfigRecord& config);

// The name a tab and the delete question show: the profile's `name`; for a profile without one
// (a hand-edited file), "WebDAV #" and its position counted from 1.
std::string profile_display_name(const ProfileRecord& profile, std::size_t index);

// Stores `index` as `active_profile_index` (in memory; the caller saves).
void set_active_profile_index(ConfigRecord& config, std::size_t index);
// Stores active_profile_index() when the stored index differs from it (past the end, negative
// or no number). Nothing is written to the settings file.
void correct_active_profile_index(SettingsStore& settings);

// The texts of the profile form.
struct ProfileForm {
    std::string name, webdav_url, username;
    SecretText password;
    std::string remote_folder, local_download_path;
};

// The record that saving the form makes for the profile at `index`, whose stored record is
// `stored`: every text without white space at either end (the password too); an empty name
// keeps the stored `name`, or is "WebDAV #" and `index` + 1 when the stored record has none;
// normalised with sanitize_profile_data. Nothing else of the stored record is kept.
ProfileRecord profile_from_form(const ProfileForm& form, const ProfileRecord& stored, std::size_t index);

// A new profile named `name`, with the server root as its remote folder and every other field
// empty, normalised.
ProfileRecord new_profile(const std::string& name);

// Whether files can be made in the local folder `local_dir` (UTF-8). A missing folder is judged
// by its nearest existing parent, where a scan would make it. Writing is tried for real (a folder
// of a random name is made and removed at once), as permission bits tell nothing for the
// administrator, a read-only file system or a folder shared over the network.
struct LocalFolderCheck {
    bool exists = false;
    std::string problem;  // empty when files can be made there
};
LocalFolderCheck check_local_folder(const std::string& local_dir);

// Logs what keeps the saved profile `record` from being scanned as the user may expect: no
// server address or no local folder (scans skip the profile), a local folder in which no file can
// be made, and, for information, a local folder that the next scan makes.
void log_profile_gaps(const ProfileRecord& record);

}  // namespace brisvane
