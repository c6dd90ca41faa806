// Any href (and any typed remote folder) through the crawler's handling: resolution, decoding,
// the folder comparison and the placement below the local folder. Whatever the text, a file
// never lands outside the local folder and every URL handed on is free of characters that may
// not stand in a URL, and the local path it gets is no longer than the local file system holds.
// A folder's identity (the key of the crawl's "listed once" test) is stable: the identity of an
// identity is itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8_path.h"
#include "foundation/url_text.h"
#include "sync/logic/folder_queue.h"
#include "sync/logic/listing_entry.h"
#include "sync/logic/url_reference.h"

namespace {

bool clean_url(const std::string& url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
            return false;
    }
    return true;
}

bool below(const std::filesystem::path& file, const std::filesystem::path& dir) {
    const auto f = file.lexically_normal();
    const auto rel = f.lexically_relative(dir);
    if (rel.empty()) return false;
    const auto first = *rel.begin();
    return first != ".." && first != "." && !rel.is_absolute();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brisvane::sync;
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // Text before the first newline: the typed remote folder; after it: the href.
    std::string_view remote = "/Movies";
    if (auto nl = rest.find('\n'); nl != std::string_view::npos) {
        remote = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
    }
    const std::string server = "https://host.test:8443/dav";
    const std::string start = build_start_url(server, remote, flags & 1);
    if (!clean_url(start)) __builtin_trap();
    // Whatever is typed, the start folder is a path below the server URL.
    const brisvane::UrlParts start_parts = brisvane::split_url(start);
    if (start_parts.scheme != "https" || start_parts.authority != "host.test:8443" ||
        start_parts.path.rfind("/dav/", 0) != 0)
        __builtin_trap();

    CrawlBase base;
    base.server_url = server;
    base.base_path_decoded = decoded_base_path(start);
    base.local_dir = "/srv/local";
    base.style = (flags & 2) ? PathStyle::Windows : PathStyle::Posix;
    base.local_dir_units = (flags & 16) ? 200 : 10;
    const bool is_dir = flags & 4;
    const std::string current = (flags & 8) ? start + "sub%20folder/" : start;

    const EntryDecision d = classify_entry(base, current, rest, is_dir);
    switch (d.kind) {
        case EntryKind::Folder: {
            if (!clean_url(d.url)) __builtin_trap();
            if (!on_profile_server(d.url, server)) __builtin_trap();
            const std::string id = folder_identity(d.url);
            if (folder_identity(id) != id) __builtin_trap();
            break;
        }
        case EntryKind::File:
            if (!clean_url(d.url)) __builtin_trap();
            if (!on_profile_server(d.url, server)) __builtin_trap();
            if (d.placement.file_name.empty()) __builtin_trap();
            if (!below(d.placement.local_file, base.local_dir)) __builtin_trap();
            if (!below(d.placement.target_dir / "x", base.local_dir)) __builtin_trap();
            if (base.local_dir_units + 1 +
                    path_units(brisvane::path_to_utf8(d.placement.local_file.lexically_relative(base.local_dir)),
                               base.style) >
                path_limits(base.style).path)
                __builtin_trap();
            break;
        default: break;
    }
    // Resolution of arbitrary text against an absolute base never fails.
    (void)resolve_uri_reference(current, rest);
    return 0;
}
