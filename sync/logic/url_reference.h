#pragma once
// Resolution of URI references as RFC 3986 defines it: dot-segment removal (section 5.2.4) and
// resolution against a base (section 5.2.2, strict form), on the splitter of
// foundation/url_text.h.
#include <string>
#include <string_view>

namespace brisvane::sync {

// Section 5.2.4 on a path component.
std::string remove_dot_segments(std::string_view path);

// Resolves `reference` against the absolute URI `base` (section 5.2.2, strict: a reference
// that names a scheme is absolute even when the scheme equals the base's).
std::string resolve_uri_reference(std::string_view base, std::string_view reference);

// As requote_url, and "#" and "?" too: for a path typed by a person, where these are parts of
// a folder name rather than delimiters.
std::string quote_path_text(std::string_view text);

}  // namespace brisvane::sync
