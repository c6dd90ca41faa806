/*
 * Resolves a reference against a base URL by splitting both with split_url, taking each part of
 * the target from the reference or from the base, and joining them again with recompose_url. Paths
 * that come from the reference, or from merging it with the base's folder, go through
 * remove_dot_segments; a base path kept as it is does not.
 */
#include "sync/logic/url_reference.h"

#include "foundation/url_text.h"

namespace brisvane::sync {
namespace {

// Merge of section 5.2.3.
std::string merge_paths(const UrlParts& base, std::string_view ref_path) {
    // A base with an authority but an empty path counts as the root, so the reference "d" becomes
    // "/d".
    if (base.has_authority && base.path.empty()) {
        std::string out = "/";
        out.append(ref_path);
        return out;
    }
    // Otherwise the base path is kept up to and including its last slash: base "/a/b/c" and
    // reference "d" give "/a/b/d". A base path with no slash keeps nothing.
    const auto slash = base.path.rfind('/');
    std::string out = slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1);
    out.append(ref_path);
    return out;
}

}  // namespace

std::string remove_dot_segments(std::string_view in) {
    std::string input(in);
    std::string output;
    std::size_t pos = 0;
    auto starts = [&](std::string_view prefix) { return input.compare(pos, prefix.size(), prefix) == 0; };
    auto rest_is = [&](std::string_view whole) { return std::string_view(input).substr(pos) == whole; };
    // Drops the last output segment together with its leading slash; with no slash left, the whole
    // output goes.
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
            // Stepping two bytes leaves the slash at pos, so "/./x" carries on as "/x".
            pos += 2;  // leaves "/"
        } else if (rest_is("/.")) {
            input.replace(pos, 2, "/");
        } else if (starts("/../")) {
            // Leaves "/" at pos and takes back the last segment: "/a/b/../c" gives "/a/b", then
            // "/a", then "/a/c".
            pos += 3;
            pop_last();
        } else if (rest_is("/..")) {
            input.replace(pos, 3, "/");
            pop_last();
        } else if (rest_is(".") || rest_is("..")) {
            pos = input.size();
        } else {
            // Copies one segment, with its leading slash, up to the next slash.
            const auto next = input.find('/', pos + (input[pos] == '/' ? 1 : 0));
            const auto stop = next == std::string::npos ? input.size() : next;
            output.append(input, pos, stop - pos);
            pos = stop;
        }
    }
    return output;
}

std::string resolve_uri_reference(std::string_view base_text, std::string_view ref_text) {
    const UrlParts r = split_url(ref_text);
    const UrlParts base = split_url(base_text);
    UrlParts t;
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
    // The fragment always comes from the reference, never from the base.
    t.has_fragment = r.has_fragment;
    t.fragment = r.fragment;
    return recompose_url(t);
}

// Each byte for which url_keeps_byte is false, and every "#" and "?", is percent-encoded.
std::string quote_path_text(std::string_view text) {
    return percent_encode(
        text, [](std::string_view t, std::size_t i) { return t[i] != '#' && t[i] != '?' && url_keeps_byte(t, i); });
}

}  // namespace brisvane::sync
