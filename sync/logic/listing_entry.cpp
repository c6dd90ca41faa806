#include "sync/logic/listing_entry.h"

#include "foundation/url_text.h"
#include "sync/logic/url_reference.h"

namespace brisvane::sync {
namespace {

std::string_view strip_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

std::string_view strip_leading_slashes(std::string_view s) {
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    return s;
}

}  // namespace

// User information goes because credentials travel apart from URLs; the fragment because it is
// never sent to a server.
std::string requestable_url(std::string_view resolved) {
    UrlParts parts = split_url(requote_url(resolved));
    parts.authority = std::string(authority_host_port(parts.authority));
    parts.has_fragment = false;
    parts.fragment.clear();
    return recompose_url(parts);
}

std::string build_start_url(std::string_view server_url, std::string_view remote_path, bool force_trailing_slash) {
    // The typed folder is a path below the server URL's path, never a URL reference of its own:
    // a colon in its first segment names no scheme, and ".." stops at the server URL's path.
    std::string folder = "/";
    folder += quote_path_text(strip_leading_slashes(remote_path));
    UrlParts parts = split_url(requote_url(server_url));
    parts.path = std::string(strip_trailing_slashes(parts.path)) + remove_dot_segments(folder);
    parts.has_query = parts.has_fragment = false;
    parts.query.clear();
    parts.fragment.clear();
    std::string url = recompose_url(parts);
    if (force_trailing_slash && url.back() != '/') url += '/';
    return url;
}

std::string decoded_base_path(std::string_view url) {
    return percent_decode(strip_trailing_slashes(split_url(url).path));
}

std::string decoded_path_trimmed(std::string_view url) {
    const std::string decoded = percent_decode(split_url(url).path);
    return std::string(strip_trailing_slashes(decoded));
}

bool on_profile_server(std::string_view url, std::string_view server_url) {
    const std::string origin = url_origin(url);
    if (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) return false;
    return origin == url_origin(server_url);
}

EntryDecision classify_entry(const CrawlBase& base, std::string_view current_folder_url, std::string_view href,
                             bool is_dir) {
    EntryDecision decision;
    const std::string resolved = resolve_uri_reference(current_folder_url, href);
    const std::string entry_path = decoded_path_trimmed(resolved);
    if (entry_path == decoded_path_trimmed(current_folder_url)) {
        decision.kind = EntryKind::Self;
        return decision;
    }
    decision.url = requestable_url(resolved);
    if (!on_profile_server(decision.url, base.server_url)) {
        decision.kind = EntryKind::ForeignServer;
        return decision;
    }
    const std::size_t cut = std::min(base.base_path_decoded.size(), entry_path.size());
    decision.rel_path = std::string(strip_leading_slashes(std::string_view(entry_path).substr(cut)));
    // A folder goes by the same rules as a file: one whose own path cannot be placed could
    // never hold a file that can.
    auto refuse = [&decision](PathRefusal why) {
        decision.refusal = why;
        decision.kind = why == PathRefusal::Outside ? EntryKind::Outside : EntryKind::UnfitName;
        return std::move(decision);
    };
    if (is_dir) {
        const CheckedPath checked = check_relative_path(decision.rel_path, base.style);
        if (checked.refusal != PathRefusal::None) return refuse(checked.refusal);
        if (check_path_length(base.local_dir_units, checked.components, true, base.style) != PathRefusal::None) {
            decision.kind = EntryKind::TooDeep;
            decision.refusal = PathRefusal::PathTooLong;
            return decision;
        }
        decision.kind = EntryKind::Folder;
        return decision;
    }
    FilePlacement placement = place_below(base.local_dir, base.local_dir_units, decision.rel_path, base.style);
    if (!placement) return refuse(placement.refusal);
    decision.kind = EntryKind::File;
    decision.placement = std::move(placement);
    return decision;
}

}  // namespace brisvane::sync
