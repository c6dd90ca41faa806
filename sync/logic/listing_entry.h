#pragma once
// What the crawler makes of one entry of a folder listing: the start URL of a profile, the
// listed folder itself, a sub-folder to queue, a file with its place below the local folder,
// or an entry left out and why.
#include <filesystem>
#include <string>
#include <string_view>

#include "sync/logic/local_paths.h"

namespace brisvane::sync {

// The start folder's URL: `remote_path` appended to the path of `server_url` as a path below
// it, whatever it holds: a colon in its first segment is part of a name (no scheme), its "."
// and ".." segments are resolved without climbing above the server URL's path, and a blank,
// "#", "?" or non-ASCII letter typed in either is percent-encoded as part of a name. A query
// or fragment of the server URL is dropped. With `force_trailing_slash` a final "/" is added
// when missing.
std::string build_start_url(std::string_view server_url, std::string_view remote_path, bool force_trailing_slash);

// The percent-decoded path of a URL with every trailing "/" removed (the path is cut before
// decoding, so an encoded "%2F" at the end stays).
std::string decoded_base_path(std::string_view url);

// The percent-decoded path of a URL, then with every trailing "/" removed.
std::string decoded_path_trimmed(std::string_view url);

struct CrawlBase {
    std::string server_url;           // the profile's server URL, no trailing "/"
    std::string base_path_decoded;    // decoded path of the start URL, no trailing "/"
    std::filesystem::path local_dir;  // the profile's local folder
    std::size_t local_dir_units = 0;  // length of its absolute path, as path_units counts
    PathStyle style = native_path_style();
};

enum class EntryKind {
    Self,           // the listed folder itself
    Folder,         // a sub-folder: queue `url`
    File,           // a file: `url`, `placement`
    Outside,        // a file or folder that would land outside the local folder
    UnfitName,      // a file or folder with a name or path the local folder cannot hold (`refusal` says why)
    TooDeep,        // a folder whose local path would be too long to hold a file: not to be listed
    ForeignServer,  // an entry off the profile's origin (scheme, host, port), or not http(s)
};

struct EntryDecision {
    EntryKind kind = EntryKind::Self;
    std::string url;                          // the entry's URL (folders and files)
    std::string rel_path;                     // files and folders: the decoded path below the start folder
    PathRefusal refusal = PathRefusal::None;  // Outside, UnfitName: why
    FilePlacement placement;                  // files
};

// A resolved URL as it may be requested and handed to the daemon: characters that may not stand
// in a URL escaped, user information and the fragment dropped.
std::string requestable_url(std::string_view resolved);

// True when `url` is an http or https URL of the origin of `server_url`: the same scheme, host
// and port (the default port of the scheme written or not). The only places the profile's
// credentials are sent to.
bool on_profile_server(std::string_view url, std::string_view server_url);

// What one listing entry is. `href` exactly as listed (must not be empty: the caller fails the
// crawl on an empty one). It is resolved against the listed folder's URL (for the usual
// absolute-path href the server's scheme and host followed by the href); the resulting path is
// percent-decoded for the comparison with the folder and for the local path. A folder's path
// goes through the checks of a file's (a folder that could hold no file is not listed), and a
// folder whose local path would be too long to hold a file is TooDeep.
EntryDecision classify_entry(const CrawlBase& base, std::string_view current_folder_url, std::string_view href,
                             bool is_dir);

}  // namespace brisvane::sync
