#pragma once
// URL text helpers shared by the history file, the crawler and the HTTP clients.
#include <cstddef>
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

// Appends `byte` as "%" and two upper-case hex digits.
void append_percent_escape(std::string& out, unsigned char byte);

// True when text[i] is "%" followed by two hex digits: an escape already in place.
bool is_percent_escape(std::string_view text, std::size_t i);

// True when a URL may carry text[i] as it is: printable ASCII other than the blank and
// "\"<>\\^`{|}", and "%" only where it starts an escape.
bool url_keeps_byte(std::string_view text, std::size_t i);

// `text` with every byte for which `keep(text, i)` is false percent-encoded. The predicate
// sees the whole text, so that it can keep escapes already in place.
template <class Keep>
std::string percent_encode(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (keep(text, i)) out += text[i];
        else append_percent_escape(out, static_cast<unsigned char>(text[i]));
    }
    return out;
}

// The history's `rel_path` of a file URL: the URL's path (without query, fragment and the
// ";params" of its last segment), every leading "/" removed, then percent-decoded.
std::string rel_path_from_url(std::string_view url);

}  // namespace brisvane
