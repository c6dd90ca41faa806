#pragma once
// The profile's credentials: where they come from, where they go, and the options that carry
// them to the download daemon with each file.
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

// The daemon follows a server's redirects on its own and would take the credentials along.
// So before a file goes to the daemon with them, the crawler asks for the file itself
// (redirects not followed) and reads the answer with this step, once per redirect:
struct RedirectStep {
    enum class Kind {
        Stay,    // no redirect: the daemon fetches the file's own URL, with the credentials
        Follow,  // a redirect within the profile's origin: ask again at `url`
        Leave,   // a redirect to another origin: the daemon fetches `url`, without credentials
        Refuse,  // a redirect to something other than http or https: the file is not handed over
    };
    Kind kind = Kind::Stay;
    std::string url;  // the Location, resolved against the URL asked and made requestable
};

// A redirect is a 301, 302, 303, 307 or 308 reply with a Location.
RedirectStep download_redirect_step(std::string_view asked_url, int status, std::string_view location,
                                    std::string_view server_url);

// The most redirects followed within the origin before the file is given up for this pass.
inline constexpr int MAX_DOWNLOAD_REDIRECTS = 10;

// dir, out, continue, allow-overwrite, auto-file-renaming (values are texts), then:
// - with `credentials`: http-user, http-passwd and http-auth-challenge "true" (the daemon sends
//   them only to a server that asks for them, on the URLs given to it);
// - for a file handed over at the address a redirect leads to (`redirected`): split "1" and
//   uri-selector "inorder", so that the file's own URL, listed after that address, serves only
//   as a fallback (and keeps the task recognisable by it).
Json per_file_daemon_options(std::string_view target_dir, std::string_view file_name,
                             const std::optional<Credentials>& credentials, bool redirected = false);

}  // namespace brisvane::sync
