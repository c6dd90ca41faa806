#include "sync/logic/folder_queue.h"

#include <cctype>

#include "foundation/url_text.h"
#include "sync/logic/digest.h"
#include "sync/logic/url_reference.h"

namespace brisvane::sync {
namespace {

// Bytes a path may hold as they are, without ending the path or splitting a segment.
bool stands_as_is(unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '%' && c != '/' && c != '?' && c != '#';
}

// The path with one spelling per byte: see folder_identity.
std::string canonical_path(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 1);
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (is_percent_escape(path, i)) {
            const std::string byte = percent_decode(path.substr(i, 3));  // U+FFFD for 0x80 and above
            if (byte.size() == 1 && stands_as_is(static_cast<unsigned char>(byte[0]))) {
                out += byte[0];
            } else {
                out += '%';  // the two hex digits in upper case
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(path[i + 1])));
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(path[i + 2])));
            }
            i += 2;
        } else if (c == '/') {
            if (out.empty() || out.back() != '/') out += '/';
        } else if (stands_as_is(static_cast<unsigned char>(c))) {
            out += c;
        } else {
            append_percent_escape(out, static_cast<unsigned char>(c));
        }
    }
    if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
    out = remove_dot_segments(out);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

// The last segment of an href's path: "a.txt" of "/dav/a.txt", "sub" of "/dav/sub/".
std::string_view last_segment(std::string_view href) {
    href = href.substr(0, href.find_first_of("?#"));
    while (!href.empty() && href.back() == '/') href.remove_suffix(1);
    const auto slash = href.rfind('/');
    return slash == std::string_view::npos ? href : href.substr(slash + 1);
}

}  // namespace

std::string folder_identity(std::string_view url) {
    return url_origin(url) + canonical_path(split_url(url).path);
}

void ListingFingerprint::add(std::string_view href, bool is_dir, std::uint64_t props_digest) {
    std::uint64_t h = digest_bytes(DIGEST_START, last_segment(href));
    h = digest_mix(h ^ digest_mix(props_digest + (is_dir ? 1 : 2)));
    sum_ += h;
    mixed_sum_ += digest_mix(h ^ 0x9e3779b97f4a7c15ull);
    ++count_;
}

FolderQueue::FolderQueue(std::string start_url) {
    add(std::move(start_url), npos);
}

std::size_t FolderQueue::take() {
    const std::size_t folder = queue_.front();
    queue_.pop_front();
    return folder;
}

bool FolderQueue::add(std::string url, std::size_t parent) {
    if (!identities_.insert(folder_identity(url)).second) return false;
    folders_.push_back(Folder{std::move(url), parent, {}});
    queue_.push_back(folders_.size() - 1);
    return true;
}

std::size_t FolderQueue::repeats_above(std::size_t folder, const ListingFingerprint& fingerprint) {
    folders_[folder].fingerprint = fingerprint;
    for (std::size_t above = folders_[folder].parent; above != npos; above = folders_[above].parent) {
        if (folders_[above].fingerprint == fingerprint) return above;
    }
    return npos;
}

}  // namespace brisvane::sync
