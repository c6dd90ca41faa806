#pragma once
// URL text helpers shared by the history file and the crawler.
#include <string>
#include <string_view>

namespace brisvane {

// The parts of a URL as the usual split into scheme, network location, path, parameters of the
// last path segment, query and fragment gives them (the parameters are split off only for
// schemes that use them, such as http and https). The scheme is lower-cased; the rest is as
// written. Leading C0 controls and blanks are dropped and tabs and line breaks removed first.
struct UrlParts {
    std::string scheme;
    std::string netloc;
    std::string path;
    std::string params;
    std::string query;
    std::string fragment;
};

// Throws std::invalid_argument for a network location with an unbalanced "[" or "]".
UrlParts split_url(std::string_view url);

// Decodes every "%" followed by two hex digits; the resulting bytes are read as UTF-8 and every
// ill-formed sequence becomes U+FFFD. A "%" without two hex digits stays; "+" stays "+".
std::string percent_decode(std::string_view text);

// The history's `rel_path` of a file URL: the URL's path (without query, fragment and the
// ";params" of its last segment), every leading "/" removed, then percent-decoded.
std::string rel_path_from_url(std::string_view url);

}  // namespace brisvane
