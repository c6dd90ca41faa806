#pragma once
// The profile's credentials, where they come from, and the daemon's options for each file.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.h"
#include "foundation/secret_text.h"

namespace brisvane::sync {

struct ProfileCredentials {
    std::string server_url;              // the server URL without user information
    std::optional<Credentials> listing;  // Basic authentication of the listing requests
    std::optional<Credentials> daemon;   // the downloads' credentials (user and password both set)
};

// The profile's user name and password when the user name is set; otherwise the user
// information of a server URL typed as "scheme://user:password@host/..." (percent-decoded).
// Listings authenticate whenever there is a user; downloads only when there is a password too.
// The URL itself is handed on without its user information.
ProfileCredentials profile_credentials(std::string_view server_url, std::string_view user, const SecretText& password);

// dir, out, continue, allow-overwrite, auto-file-renaming (values are texts). The daemon is
// never given credentials: it would take them along wherever a server redirects it. A file whose
// server asks for them goes through the credential relay (sync/credential_relay.h).
Json per_file_daemon_options(std::string_view target_dir, std::string_view file_name);

}  // namespace brisvane::sync
