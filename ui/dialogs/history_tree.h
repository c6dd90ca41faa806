#pragma once
// The download history as the history manager lists it: every record placed in a tree of two
// folder levels (a root folder, and a sub-folder that lists every file below it flat), filtered
// by a search text. Pure code, no widgets.
//
// Deriving the place of each record (its path, segments, lower-cased path, fields) is the
// linear part of the work; HistoryIndex does it once per state of the history map (reading only
// what was appended since), and every rendering while the map stays the same only filters and
// counts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/history_map.h"

namespace brisvane {

inline constexpr std::uint32_t kNoHistoryId = std::numeric_limits<std::uint32_t>::max();

// What the history manager reads of every record of a history map, in map order.
//
// A record's path is its `rel_path` when that is a non-empty text, else the path derived from
// its URL (rel_path_from_url). The segments are the parts between "/" characters, empty parts
// dropped; a record without a segment (or whose URL cannot be split) is left out. The root is the
// first segment when there are two or more, else "Root"; the sub-folder is the second segment
// when there are three or more; the file name is the last segment. `timestamp` and `size_bytes`
// count when they are numbers (0 otherwise; a size beyond the whole numbers' range is held at
// its end), `completed_time` when it is a text ("Unknown Time" otherwise); a record that is not
// a map has none of them.
//
// Of each record the index keeps its place, its numbers and its lower-cased path; the texts a
// row shows (URL, file name, time) are read from the map's record when asked for, so they may
// be asked for only while the index is current for the map (current_for). Records that the map
// appends later are taken in with extend.
class HistoryIndex {
public:
    explicit HistoryIndex(const HistoryMap& history);

    // The map still holds every record read here, unchanged (HistoryMap::stamp), and possibly
    // more after them.
    bool current_for(const HistoryMap& history) const {
        return history.stamp() == stamp_ && history.size() >= map_size_;
    }
    // Reads the records appended to `history` since (current_for must hold). Records placed
    // before keep their numbers.
    void extend(const HistoryMap& history);

    // Records placed (records without a segment are not counted).
    std::uint32_t size() const { return static_cast<std::uint32_t>(items_.size()); }

    // Only while current_for(the map) holds.
    std::string_view url(std::uint32_t rec) const { return items_[rec]->first; }
    std::string file_name(std::uint32_t rec) const;
    std::string_view time_str(std::uint32_t rec) const;

    double ts(std::uint32_t rec) const { return ts_[rec]; }
    long long size_bytes(std::uint32_t rec) const { return sizes_[rec]; }
    std::uint32_t root_of(std::uint32_t rec) const { return root_of_[rec]; }
    // kNoHistoryId for a file directly under its root.
    std::uint32_t sub_of(std::uint32_t rec) const { return sub_of_[rec]; }
    // True when the lower-cased path contains `query` (already lower-cased; empty matches all).
    bool matches(std::uint32_t rec, std::string_view query) const;
    // Calls `fn` with each record among the first `records` whose lower-cased path contains
    // `query`, in map order.
    template <class Fn>
    void for_each_match(std::string_view query, std::uint32_t records, Fn&& fn) const;

    std::uint32_t root_count() const { return static_cast<std::uint32_t>(roots_.size()); }
    std::uint32_t sub_count() const { return static_cast<std::uint32_t>(subs_.size()); }
    const std::string& root_name(std::uint32_t root) const { return roots_[root].name; }
    const std::string& sub_name(std::uint32_t sub) const { return subs_[sub].name; }
    std::uint32_t root_of_sub(std::uint32_t sub) const { return subs_[sub].root; }
    // kNoHistoryId when there is no such root (sub-folder).
    std::uint32_t find_root(std::string_view name) const;
    std::uint32_t find_sub(std::uint32_t root, std::string_view name) const;

    // The records by `timestamp`, greatest first; equal timestamps in map order. Made at its
    // first use, kept up to date by extend.
    const std::vector<std::uint32_t>& newest_first() const;

private:
    struct Folder {
        std::string name;
        std::uint32_t root = kNoHistoryId;  // a sub-folder's root
    };
    // Folder ids by (root id, name): roots under kNoHistoryId, sub-folders under their root.
    struct FolderKey {
        std::uint32_t root;
        std::string_view name;
    };
    struct FolderHash {
        using is_transparent = void;
        std::size_t operator()(const FolderKey& key) const noexcept;
        std::size_t operator()(const std::pair<std::uint32_t, std::string>& key) const noexcept {
            return (*this)(FolderKey{key.first, key.second});
        }
    };
    struct FolderEqual {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            return key_of(a).root == key_of(b).root && key_of(a).name == key_of(b).name;
        }
        static FolderKey key_of(const FolderKey& k) { return k; }
        static FolderKey key_of(const std::pair<std::uint32_t, std::string>& k) { return {k.first, k.second}; }
    };

    // Reads the records from `first` to the map's end.
    void add(HistoryMap::const_iterator first, HistoryMap::const_iterator last, std::size_t count);
    std::uint32_t folder_id(std::vector<Folder>& folders, std::uint32_t root, std::string_view name);
    std::uint32_t find_folder(std::uint32_t root, std::string_view name) const;

    std::uint64_t stamp_ = 0;
    std::size_t map_size_ = 0;  // records of the map read, placed or not
    // By record: the map's item, root and sub-folder, timestamp, size.
    std::vector<const HistoryMap::value_type*> items_;
    std::vector<std::uint32_t> root_of_, sub_of_;
    std::vector<double> ts_;
    std::vector<long long> sizes_;
    // The lower-cased paths one after the other, each closed by a NUL byte, so that one search
    // runs over all of them; record i's path starts at lower_at_[i] (one more entry: the end).
    std::string lowered_;
    std::vector<std::size_t> lower_at_{0};
    std::vector<Folder> roots_, subs_;
    std::unordered_map<std::pair<std::uint32_t, std::string>, std::uint32_t, FolderHash, FolderEqual> folder_ids_;
    mutable std::vector<std::uint32_t> newest_first_;
    mutable bool newest_first_made_ = false;
};

template <class Fn>
void HistoryIndex::for_each_match(std::string_view query, std::uint32_t records, Fn&& fn) const {
    records = std::min(records, size());
    if (query.empty()) {
        for (std::uint32_t rec = 0; rec < records; ++rec) fn(rec);
        return;
    }
    if (query.find('\0') != std::string_view::npos) {
        for (std::uint32_t rec = 0; rec < records; ++rec)
            if (matches(rec, query)) fn(rec);
        return;
    }
    const std::string_view all(lowered_.data(), lower_at_[records]);
    std::size_t from = 0;
    std::uint32_t rec = 0;
    while (true) {
        const std::size_t at = all.find(query, from);
        if (at == std::string_view::npos) return;
        // The record whose path holds the match (the matches come in order, so the record is
        // found by walking on from the last one); the search goes on after that path.
        while (lower_at_[rec + 1] <= at) ++rec;
        fn(rec);
        from = lower_at_[rec + 1];
        ++rec;
    }
}

// The index of a history map kept between renderings and between windows: the one made before
// while it is current for the map (extended with the records added since), else a new one.
class HistoryIndexCache {
public:
    std::shared_ptr<HistoryIndex> index_for(const HistoryMap& history);

private:
    std::shared_ptr<HistoryIndex> index_;
};

// The search text as the filter uses it: white space removed at both ends, lower-cased.
std::string history_query(std::string_view search_text);

// A folder of one rendering's tree. `latest` is the record whose `completed_time` the folder's
// row shows: the first in map order among those with the greatest `timestamp`.
struct HistoryFolderNode {
    std::uint32_t id = kNoHistoryId;  // the root's or sub-folder's id in the index
    double latest_ts = 0;
    std::uint32_t latest = kNoHistoryId;
    std::uint32_t first = kNoHistoryId;  // its first record in map order
    std::size_t file_count = 0;          // a root's count includes its sub-folders' files
    long long byte_sum = 0;              // likewise; held at the ends of the whole numbers
    // A root's sub-folders (indexes into HistoryTree::subs) in the order of first sight.
    std::vector<std::uint32_t> children;
    // Newest first (equal timestamps in map order); filled only for the expanded folders. A
    // root's list holds its own files only.
    std::vector<std::uint32_t> files;
    std::size_t own_file_count = 0;  // a root's files directly under it
};

struct HistoryTree {
    std::vector<HistoryFolderNode> roots;  // by latest timestamp, newest first, stable
    std::vector<HistoryFolderNode> subs;
    std::size_t total_files = 0;
    long long total_bytes = 0;
};

// The tree of the records whose lower-cased path contains `query` (empty: all). The flags say
// which roots and sub-folders (by id in the index) are expanded: only those get their file
// lists.
HistoryTree build_nested_tree(const HistoryIndex& index, std::string_view query,
                              const std::vector<bool>& expanded_roots, const std::vector<bool>& expanded_subs);

// One entry of the list under an expanded root: a sub-folder (index into HistoryTree::subs) or
// one of the root's own files (record).
struct HistoryListEntry {
    bool folder = false;
    std::uint32_t id = 0;
};

// The first `limit` entries under the expanded `root`: its sub-folders and its own files,
// newest first; on equal timestamps sub-folders before files, each in its own order. The whole
// list has root.children.size() + root.own_file_count entries.
std::vector<HistoryListEntry> root_list_entries(const HistoryIndex& index, const HistoryTree& tree,
                                                const HistoryFolderNode& root, std::size_t limit);

// The URLs that a rendering for `query` listed under the root `root` (its own files and those of
// every sub-folder, shown or not), in map order, among the index's first `records` records. Only
// while the index is current for the map.
std::vector<std::string> root_urls(const HistoryIndex& index, std::string_view query, std::uint32_t root,
                                   std::uint32_t records);

}  // namespace brisvane
