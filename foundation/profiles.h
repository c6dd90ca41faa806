#pragma once
// Normalisation of connection profiles.
#include "foundation/settings.h"

namespace brisvane {

// The normalised copy of `profile` (which must be a map; throws std::invalid_argument
// otherwise): `webdav_url` trimmed, given "https://" when it has no http(s) scheme and
// stripped of trailing "/"; `remote_folder` (or the legacy `remote_dir`) trimmed, "/" in front
// and no "/" at its end, "/" when empty; `local_download_path` (or the legacy `local_path`)
// trimmed. Every other member, the legacy ones included, is kept as it was and in its place.
ProfileRecord sanitize_profile_data(const ProfileRecord& profile);

// The text form of a member's value: text as it is, numbers in their decimal form, true and
// false as "true" and "false", null as empty text, lists and maps as compact JSON.
std::string profile_value_text(const Json& value);

}  // namespace brisvane
