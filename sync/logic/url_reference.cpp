#include "sync/logic/url_reference.h"

#include <cctype>
#include <vector>

#include "foundation/url_text.h"

namespace brisvane::sync {
namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Merge of section 5.2.3.
std::string merge_paths(const UriParts& base, std::string_view ref_path) {
    if (base.has_authority && base.path.empty()) {
        std::string out = "/";
        out.append(ref_path);
        return out;
    }
    const auto slash = base.path.rfind('/');
    std::string out = slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1);
    out.append(ref_path);
    return out;
}

std::string quote(std::string_view text, bool quote_delimiters) {
    return percent_encode(text, [quote_delimiters](std::string_view t, std::size_t i) {
        if (quote_delimiters && (t[i] == '#' || t[i] == '?')) return false;
        return url_keeps_byte(t, i);
    });
}

}  // namespace

UriParts split_uri(std::string_view s) {
    // ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
    UriParts p;
    std::size_t i = 0;
    const auto first_delim = s.find_first_of(":/?#");
    if (first_delim != std::string_view::npos && first_delim > 0 && s[first_delim] == ':') {
        p.has_scheme = true;
        p.scheme = std::string(s.substr(0, first_delim));
        i = first_delim + 1;
    }
    if (s.substr(i, 2) == "//") {
        p.has_authority = true;
        const auto end = s.find_first_of("/?#", i + 2);
        const auto stop = end == std::string_view::npos ? s.size() : end;
        p.authority = std::string(s.substr(i + 2, stop - i - 2));
        i = stop;
    }
    {
        const auto end = s.find_first_of("?#", i);
        const auto stop = end == std::string_view::npos ? s.size() : end;
        p.path = std::string(s.substr(i, stop - i));
        i = stop;
    }
    if (i < s.size() && s[i] == '?') {
        p.has_query = true;
        const auto end = s.find('#', i + 1);
        const auto stop = end == std::string_view::npos ? s.size() : end;
        p.query = std::string(s.substr(i + 1, stop - i - 1));
        i = stop;
    }
    if (i < s.size() && s[i] == '#') {
        p.has_fragment = true;
        p.fragment = std::string(s.substr(i + 1));
    }
    return p;
}

std::string recompose_uri(const UriParts& p) {
    std::string out;
    if (p.has_scheme) {
        out += p.scheme;
        out += ':';
    }
    if (p.has_authority) {
        out += "//";
        out += p.authority;
    }
    out += p.path;
    if (p.has_query) {
        out += '?';
        out += p.query;
    }
    if (p.has_fragment) {
        out += '#';
        out += p.fragment;
    }
    return out;
}

std::string remove_dot_segments(std::string_view in) {
    std::string input(in);
    std::string output;
    std::size_t pos = 0;
    auto starts = [&](std::string_view prefix) { return input.compare(pos, prefix.size(), prefix) == 0; };
    auto rest_is = [&](std::string_view whole) { return std::string_view(input).substr(pos) == whole; };
    auto pop_last = [&] {
        const auto slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (pos < input.size()) {
        if (starts("../")) {
            pos += 3;
        } else if (starts("./")) {
            pos += 2;
        } else if (starts("/./")) {
            pos += 2;  // leaves "/"
        } else if (rest_is("/.")) {
            input.replace(pos, 2, "/");
        } else if (starts("/../")) {
            pos += 3;
            pop_last();
        } else if (rest_is("/..")) {
            input.replace(pos, 3, "/");
            pop_last();
        } else if (rest_is(".") || rest_is("..")) {
            pos = input.size();
        } else {
            const auto next = input.find('/', pos + (input[pos] == '/' ? 1 : 0));
            const auto stop = next == std::string::npos ? input.size() : next;
            output.append(input, pos, stop - pos);
            pos = stop;
        }
    }
    return output;
}

std::string resolve_uri_reference(std::string_view base_text, std::string_view ref_text) {
    const UriParts r = split_uri(ref_text);
    const UriParts base = split_uri(base_text);
    UriParts t;
    if (r.has_scheme) {
        t = r;
        t.path = remove_dot_segments(r.path);
    } else {
        if (r.has_authority) {
            t.has_authority = true;
            t.authority = r.authority;
            t.path = remove_dot_segments(r.path);
            t.has_query = r.has_query;
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = base.path;
                if (r.has_query) {
                    t.has_query = true;
                    t.query = r.query;
                } else {
                    t.has_query = base.has_query;
                    t.query = base.query;
                }
            } else {
                if (r.path.front() == '/') {
                    t.path = remove_dot_segments(r.path);
                } else {
                    t.path = remove_dot_segments(merge_paths(base, r.path));
                }
                t.has_query = r.has_query;
                t.query = r.query;
            }
            t.has_authority = base.has_authority;
            t.authority = base.authority;
        }
        t.has_scheme = base.has_scheme;
        t.scheme = base.scheme;
    }
    t.has_fragment = r.has_fragment;
    t.fragment = r.fragment;
    return recompose_uri(t);
}

std::string uri_path(std::string_view uri) {
    return split_uri(uri).path;
}

std::string uri_origin(std::string_view uri) {
    const UriParts p = split_uri(uri);
    if (!p.has_scheme || !p.has_authority) return {};
    std::string scheme;
    for (char c : p.scheme) scheme.push_back(ascii_lower(c));
    std::string_view host_port = p.authority;
    if (const auto at = host_port.rfind('@'); at != std::string_view::npos) host_port.remove_prefix(at + 1);
    std::string host;
    std::string port;
    // A bracketed IPv6 literal holds colons of its own.
    const auto bracket = host_port.rfind(']');
    const auto colon = host_port.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = std::string(host_port.substr(0, colon));
        port = std::string(host_port.substr(colon + 1));
    } else {
        host = std::string(host_port);
    }
    for (auto& c : host) c = ascii_lower(c);
    if (port.empty()) {
        if (scheme == "http") port = "80";
        if (scheme == "https") port = "443";
    }
    std::string out = scheme + "://" + host;
    if (!port.empty()) out += ":" + port;
    return out;
}

std::string uri_host(std::string_view uri) {
    const UriParts p = split_uri(uri);
    if (!p.has_authority) return {};
    std::string_view host_port = p.authority;
    if (const auto at = host_port.rfind('@'); at != std::string_view::npos) host_port.remove_prefix(at + 1);
    const auto bracket = host_port.rfind(']');
    const auto colon = host_port.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host_port = host_port.substr(0, colon);
    }
    std::string host(host_port);
    for (auto& c : host) c = ascii_lower(c);
    return host;
}

std::string quote_uri_text(std::string_view text) {
    return quote(text, false);
}

std::string quote_path_text(std::string_view text) {
    return quote(text, true);
}

}  // namespace brisvane::sync
