#pragma once
// URI references as RFC 3986 defines them: splitting (appendix B), dot-segment removal
// (section 5.2.4) and resolution against a base (section 5.2.2, strict form).
#include <string>
#include <string_view>

namespace brisvane::sync {

struct UriParts {
    std::string scheme;
    std::string authority;
    std::string path;
    std::string query;
    std::string fragment;
    bool has_scheme = false;
    bool has_authority = false;
    bool has_query = false;
    bool has_fragment = false;
};

// Splits any text into the five components; never fails (appendix B's expression).
UriParts split_uri(std::string_view uri);

// Section 5.3.
std::string recompose_uri(const UriParts& parts);

// Section 5.2.4 on a path component.
std::string remove_dot_segments(std::string_view path);

// Resolves `reference` against the absolute URI `base` (section 5.2.2, strict: a reference
// that names a scheme is absolute even when the scheme equals the base's).
std::string resolve_uri_reference(std::string_view base, std::string_view reference);

// The raw (still percent-encoded) path component of a URI.
std::string uri_path(std::string_view uri);

// "scheme://host:port" in lower case with the default port of http and https made explicit;
// empty when the URI has no scheme or no authority. User information is left out.
std::string uri_origin(std::string_view uri);

// The host of a URI in lower case, without user information and port; empty without one.
std::string uri_host(std::string_view uri);

// Percent-encodes every byte that may not stand in a URI as it is (blanks, control bytes,
// non-ASCII bytes, and "%" not followed by two hexadecimal digits), keeping every existing
// escape and every reserved character. A valid URI comes back unchanged.
std::string quote_uri_text(std::string_view text);

// As quote_uri_text, and "#" and "?" too: for a path typed by a person, where these are
// parts of a folder name rather than delimiters.
std::string quote_path_text(std::string_view text);

}  // namespace brisvane::sync
