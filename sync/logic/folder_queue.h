#pragma once
// The folders a crawl has still to list, breadth first, each listed at most once per crawl, and
// the folders above each one, so that a folder listing the same entries as a folder above it
// (a loop on the server, such as a link to a parent folder) is told apart.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brisvane::sync {

// The identity of a folder URL: URLs with the same identity name the same folder on a WebDAV
// server that maps paths to a file system. Scheme and host in lower case, the port always
// written, user information, query and fragment left out. In the path every byte that may
// stand as it is (printable ASCII but "%", "/", "?" and "#") is written as it is, every other
// byte as an upper-case escape; "/" and "%2F" stay apart; runs of "/" count as one, dot
// segments are removed and the path ends in one "/". The identity is itself a URL of the
// folder.
std::string folder_identity(std::string_view url);

// What a listing holds, wherever the folder is: the last segment of each entry's href, whether
// the entry is a folder, and the digest of its properties (size, date, entity tag). The order
// of the entries does not matter.
class ListingFingerprint {
public:
    void add(std::string_view href, bool is_dir, std::uint64_t props_digest);
    bool operator==(const ListingFingerprint&) const = default;

private:
    std::uint64_t sum_ = 0;
    std::uint64_t mixed_sum_ = 0;
    std::size_t count_ = 0;
};

class FolderQueue {
public:
    // Starts with `start_url` queued.
    explicit FolderQueue(std::string start_url);

    bool empty() const { return queue_.empty(); }
    // Takes the oldest queued folder; returns its number.
    std::size_t take();
    const std::string& url(std::size_t folder) const { return folders_[folder].url; }

    // Queues `url`, found in the listing of folder `parent`, unless a folder of the same
    // identity has been queued before in this crawl. True when queued.
    bool add(std::string url, std::size_t parent);

    // Records what the listing of `folder` holds. Returns the number of the nearest folder
    // above it whose listing held the same, or `npos` when there is none.
    std::size_t repeats_above(std::size_t folder, const ListingFingerprint& fingerprint);

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    struct Folder {
        std::string url;
        std::size_t parent = npos;
        ListingFingerprint fingerprint;
    };
    std::vector<Folder> folders_;  // every folder queued in this crawl, by number
    std::deque<std::size_t> queue_;
    std::unordered_set<std::string> identities_;
};

}  // namespace brisvane::sync
