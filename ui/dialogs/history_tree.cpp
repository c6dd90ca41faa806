/*
 * Builds the history manager's search index and folder tree from a history map. HistoryIndex::add
 * reads each record's fields, either from the usual form or from JSON members, and derives and
 * splits its path. It finds or makes the root and sub-folder ids in one shared hash table, then
 * appends parallel per-record arrays and a concatenated buffer of lower-cased paths.
 * build_nested_tree walks the matching records, in map order or in the lazily sorted newest_first
 * order, and adds up counts, held byte sums and the latest record per folder. root_list_entries
 * and root_urls read that tree and index for display and deletion, and HistoryIndexCache keeps one
 * index, extending it while the map only grows.
 */
#include "ui/dialogs/history_tree.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>

#include "base/text.h"
#include "foundation/url_text.h"

namespace brisvane {
namespace {

// Returned as a view by time_str, so it must outlive every caller, which a constexpr literal does.
constexpr std::string_view kUnknownTime = "Unknown Time";
// The root of a record whose path has one segment only: "file.bin" lands under this root.
constexpr std::string_view kRootName = "Root";

// A size as a whole number: integers as they are, fractions cut, held at the range's ends.
long long whole_size(const Json& value) {
    // Worked: 3.9 gives 3 and -2.5 gives -2, since the cast cuts toward zero; 1e19 and an unsigned
    // 2^63 give LLONG_MAX; NaN, texts and null give 0. The float bounds sit just inside the range,
    // so the cast never overflows.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(v);
    }
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (std::isnan(v)) return 0;
        if (v >= 9.2e18) return LLONG_MAX;
        if (v <= -9.2e18) return LLONG_MIN;
        return static_cast<long long>(v);
    }
    return 0;
}

long long add_held(long long a, long long b) {
    long long sum = 0;
    // Overflow can only run past the end that b's sign points to, so b picks the held end; e.g.
    // LLONG_MAX - 1 plus 5 gives LLONG_MAX.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? LLONG_MAX : LLONG_MIN;
    return sum;
}

// Appends `text` lower-cased: ASCII directly, anything else through the Unicode mapping.
void append_lower(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    // Appends first and lowers ASCII in place while OR-ing all bytes. A set high bit means the
    // text is not pure ASCII, so the appended part is dropped and replaced by utf8_lower of the
    // original text. Pure ASCII paths never reach the Unicode call.
    out.append(text);
    unsigned char high = 0;
    for (std::size_t i = at; i < out.size(); ++i) {
        const char c = out[i];
        high |= static_cast<unsigned char>(c);
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
    if (high & 0x80) {
        out.resize(at);
        out += utf8_lower(text);
    }
}

struct Segments {
    std::string_view first, second, last;
    std::size_t count = 0;
};

Segments split_segments(std::string_view path) {
    // Worked: "/a//b/c.txt" gives count 3, first "a", second "b", last "c.txt"; "x" gives count 1
    // with first and last "x"; "" or "///" gives count 0. The views point into `path` and live
    // only as long as it.
    Segments s;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        // Empty parts from leading, trailing or doubled slashes are skipped and not counted.
        if (j > i) {
            const std::string_view segment = path.substr(i, j - i);
            if (s.count == 0) s.first = segment;
            else if (s.count == 1) s.second = segment;
            s.last = segment;
            ++s.count;
        }
        i = j + 1;
    }
    return s;
}

// The fields of a record that the index reads; what it lacks reads as empty or 0.
struct RecordFields {
    std::string_view rel_path;                       // a non-empty text
    double timestamp = 0;                            // a number that is not NaN
    long long size_bytes = 0;                        // see whole_size
    std::optional<std::string_view> completed_time;  // a text
};

RecordFields fields_of(const HistoryRecord& record) {
    RecordFields f;
    if (const auto usual = record.usual()) {
        f.rel_path = usual->rel_path;
        // NaN becomes 0 so that the timestamp sorts and comparisons below stay ordered.
        f.timestamp = std::isnan(usual->timestamp) ? 0 : usual->timestamp;
        f.size_bytes = usual->size_bytes;
        f.completed_time = usual->completed_time;
        return f;
    }
    const Json& other = *record.other();
    // A record that is not an object yields empty fields, so its path is later derived from its
    // URL.
    if (!other.is_object()) return f;
    // The keys told apart by their lengths first: this runs for every record at each opening.
    const auto is = [](const std::string& key, std::string_view name) {
        return key.size() == name.size() && std::memcmp(key.data(), name.data(), name.size()) == 0;
    };
    // Keys of other names, or values of the wrong type, are ignored and keep the defaults.
    for (auto it = other.begin(); it != other.end(); ++it) {
        const std::string& key = it.key();
        switch (key.size()) {
            case 8:
                // The view points into the record's JSON text, valid while the record is
                // unchanged.
                if (is(key, "rel_path") && it->is_string()) f.rel_path = it->get_ref<const std::string&>();
                break;
            case 9:
                if (is(key, "timestamp") && it->is_number()) {
                    f.timestamp = it->get<double>();
                    if (std::isnan(f.timestamp)) f.timestamp = 0;
                }
                break;
            case 10:
                if (is(key, "size_bytes")) f.size_bytes = whole_size(*it);
                break;
            case 14:
                if (is(key, "completed_time") && it->is_string()) f.completed_time = it->get_ref<const std::string&>();
                break;
            default: break;
        }
    }
    return f;
}

// Asks for the memory of the records ahead of a walk through the map: the record 16 steps
// ahead, the path text (or the members) of one 8 steps ahead.
class RecordPrefetch {
public:
    RecordPrefetch(HistoryMap::const_iterator first, HistoryMap::const_iterator last)
        : far_(first), near_(first), last_(last) {
        // Both cursors start kFar and kNear steps ahead of `first`, or at `last` when the range is
        // shorter.
        for (int i = 0; i < kFar && far_ != last_; ++i) ++far_;
        for (int i = 0; i < kNear && near_ != last_; ++i) ++near_;
    }
    void step() {
        // Called once per record of the walk, so each cursor keeps its distance until it reaches
        // `last`. A prefetch is only a hint and never changes a result.
        if (far_ != last_) {
            __builtin_prefetch(&far_->second);
            ++far_;
        }
        if (near_ != last_) {
            if (const auto usual = near_->second.usual()) {
                __builtin_prefetch(usual->rel_path.data());
            } else if (const auto* object = near_->second.other()->get_ptr<const Json::object_t*>();
                       object && !object->empty()) {
                const char* members = reinterpret_cast<const char*>(object->data());
                const std::size_t bytes = object->size() * sizeof(*object->data());
                // The member array is asked for in steps of 64 bytes, so that all of it is
                // requested, not only its start.
                for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(members + at);
            }
            ++near_;
        }
    }

private:
    static constexpr int kFar = 16, kNear = 8;
    HistoryMap::const_iterator far_, near_, last_;
};

// The record's path: its `rel_path`, else derived from the URL into `derived`. False when the
// URL cannot be split.
bool path_of(const HistoryMap::value_type& item, const RecordFields& f, std::string& derived, std::string_view& path) {
    // A non-empty rel_path wins. Otherwise the derived text lives in the caller's buffer, which is
    // reused for every record, so `path` is valid only until the next call with that buffer.
    if (!f.rel_path.empty()) {
        path = f.rel_path;
        return true;
    }
    try {
        derived = rel_path_from_url(item.first);
    } catch (const std::exception&) {
        // A URL that rel_path_from_url rejects leaves this record unplaced instead of failing the
        // whole index.
        return false;
    }
    path = derived;
    return true;
}

}  // namespace

std::size_t HistoryIndex::FolderHash::operator()(const FolderKey& key) const noexcept {
    // Roots and sub-folders share one table; mixing in the root id (kNoHistoryId for roots) keeps
    // a root and a sub-folder of the same name apart.
    return std::hash<std::string_view>()(key.name) * 31 + key.root;
}

// stamp_ records the map's state, which current_for compares against later.
HistoryIndex::HistoryIndex(const HistoryMap& history) : stamp_(history.stamp()) {
    add(history.begin(), history.end(), history.size());
}

void HistoryIndex::extend(const HistoryMap& history) {
    // Needs current_for. map_size_ counts every record read, placed or not, so the map's last
    // `added` items are exactly the new ones; e.g. a map of 105 items with 100 read gives the last
    // 5.
    const std::size_t added = history.size() - map_size_;
    if (added == 0) return;
    add(std::prev(history.end(), static_cast<std::ptrdiff_t>(added)), history.end(), added);
}

void HistoryIndex::add(HistoryMap::const_iterator first, HistoryMap::const_iterator last, std::size_t count) {
    // Marks where the new records begin, for the merge into newest_first_ below.
    const std::size_t placed_before = items_.size();
    const std::size_t room = items_.size() + count;
    items_.reserve(room);
    root_of_.reserve(room);
    sub_of_.reserve(room);
    ts_.reserve(room);
    sizes_.reserve(room);
    // lower_at_ holds one entry more than there are records: the end offset of the last path.
    lower_at_.reserve(room + 1);
    std::string derived;
    // Consecutive records mostly share their folders: the last ones found are tried first.
    std::uint32_t last_root = kNoHistoryId, last_sub = kNoHistoryId;
    std::size_t seen = 0;
    // Reading a record waits mostly for memory (the list node, the record's map, its members):
    // the records a few steps ahead are asked for early, so that they arrive meanwhile.
    RecordPrefetch ahead(first, last);
    for (auto it = first; it != last; ++it, ++seen) {
        ahead.step();
        const RecordFields f = fields_of(it->second);
        std::string_view path;
        if (!path_of(*it, f, derived, path)) continue;  // no path to place it by
        const Segments segments = split_segments(path);
        if (segments.count == 0) continue;

        const std::string_view root_name = segments.count >= 2 ? segments.first : kRootName;
        // Only the name is compared with the cached root, so a run of records in the same root
        // skips the hash lookup.
        if (last_root == kNoHistoryId || root_name != roots_[last_root].name) {
            last_root = folder_id(roots_, kNoHistoryId, root_name);
            // A new root drops the cached sub-folder, whose id belongs to the previous root.
            last_sub = kNoHistoryId;
        }
        std::uint32_t sub = kNoHistoryId;
        if (segments.count >= 3) {
            // last_sub always belongs to last_root here, so comparing names alone is enough.
            if (last_sub == kNoHistoryId || segments.second != subs_[last_sub].name)
                last_sub = folder_id(subs_, last_root, segments.second);
            sub = last_sub;
        }
        const double ts = f.timestamp;
        // Points at the map's item, so the texts read through it are valid only while current_for
        // holds.
        items_.push_back(&*it);
        root_of_.push_back(last_root);
        sub_of_.push_back(sub);
        ts_.push_back(ts);
        sizes_.push_back(f.size_bytes);
        append_lower(lowered_, path);
        // The NUL closes each path, so a bulk search cannot match across two paths unless the
        // query itself holds a NUL.
        lowered_.push_back('\0');
        lower_at_.push_back(lowered_.size());
        // Room for the rest, as the first records measure it, instead of growing by doubling.
        if (seen == 255 && count > 512) lowered_.reserve(lowered_.size() + lowered_.size() / 256 * count * 5 / 4);
    }
    // Adds `count`, not the number placed, so records skipped for lacking a path are not read
    // again by extend.
    map_size_ += count;
    // The order is kept up to date only once it has been made; otherwise newest_first builds it
    // whole at its first use.
    if (newest_first_made_) {
        // The new records, in order among themselves, merged into the order made before.
        const auto newer = [this](std::uint32_t a, std::uint32_t b) {
            return ts_[a] > ts_[b] || (ts_[a] == ts_[b] && a < b);
        };
        const std::size_t old_size = newest_first_.size();
        for (std::size_t i = placed_before; i < items_.size(); ++i)
            newest_first_.push_back(static_cast<std::uint32_t>(i));
        // Every new id is greater than any old one and inplace_merge is stable, so ties keep map
        // order as the `a < b` rule demands.
        std::sort(newest_first_.begin() + static_cast<std::ptrdiff_t>(old_size), newest_first_.end(), newer);
        std::inplace_merge(newest_first_.begin(), newest_first_.begin() + static_cast<std::ptrdiff_t>(old_size),
                           newest_first_.end(), newer);
    }
}

std::uint32_t HistoryIndex::folder_id(std::vector<Folder>& folders, std::uint32_t root, std::string_view name) {
    // The lookup uses a FolderKey view, so no string is built for a known name. Only a new folder
    // copies the name, once into its Folder and once into the key.
    auto it = folder_ids_.find(FolderKey{root, name});
    if (it != folder_ids_.end()) return it->second;
    // Ids are positions in `folders`, so roots_ and subs_ are numbered separately.
    const auto id = static_cast<std::uint32_t>(folders.size());
    folders.push_back({std::string(name), root});
    folder_ids_.emplace(std::pair<std::uint32_t, std::string>(root, name), id);
    return id;
}

std::uint32_t HistoryIndex::find_folder(std::uint32_t root, std::string_view name) const {
    auto it = folder_ids_.find(FolderKey{root, name});
    return it == folder_ids_.end() ? kNoHistoryId : it->second;
}

std::uint32_t HistoryIndex::find_root(std::string_view name) const {
    return find_folder(kNoHistoryId, name);
}

std::uint32_t HistoryIndex::find_sub(std::uint32_t root, std::string_view name) const {
    // Without a root no sub-folder can be found.
    return root == kNoHistoryId ? kNoHistoryId : find_folder(root, name);
}

std::string HistoryIndex::file_name(std::uint32_t rec) const {
    const HistoryMap::value_type& item = *items_[rec];
    std::string derived;
    std::string_view path;
    if (!path_of(item, fields_of(item.second), derived, path)) return {};
    // The name is derived again from the record each time, so the index stores no per-record name
    // text.
    return std::string(split_segments(path).last);
}

std::string_view HistoryIndex::time_str(std::uint32_t rec) const {
    const RecordFields f = fields_of(items_[rec]->second);
    // kUnknownTime when the record has no completed_time text.
    return f.completed_time ? *f.completed_time : kUnknownTime;
}

bool HistoryIndex::matches(std::uint32_t rec, std::string_view query) const {
    if (query.empty()) return true;
    // Spans from the record's start offset to the byte before the next start, leaving out the
    // closing NUL; e.g. offsets 4 and 9 give the four bytes of "c/ab".
    const std::string_view path(lowered_.data() + lower_at_[rec], lower_at_[rec + 1] - lower_at_[rec] - 1);
    return path.find(query) != std::string_view::npos;
}

const std::vector<std::uint32_t>& HistoryIndex::newest_first() const {
    // Made lazily because only renderings with an expanded folder use it; the mutable members let
    // this const method keep it.
    if (!newest_first_made_) {
        newest_first_.resize(items_.size());
        for (std::uint32_t i = 0; i < newest_first_.size(); ++i) newest_first_[i] = i;
        // Ties go by id, and ids follow map order.
        std::sort(newest_first_.begin(), newest_first_.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return ts_[a] > ts_[b] || (ts_[a] == ts_[b] && a < b); });
        newest_first_made_ = true;
    }
    return newest_first_;
}

std::shared_ptr<HistoryIndex> HistoryIndexCache::index_for(const HistoryMap& history) {
    // An index whose map changed otherwise than by appending is dropped and built again from
    // scratch.
    if (index_ && index_->current_for(history)) index_->extend(history);
    else index_ = std::make_shared<HistoryIndex>(history);
    return index_;
}

std::string history_query(std::string_view search_text) {
    // Lower-cased like the paths in append_lower, so a query compares with them directly.
    return utf8_lower(strip_unicode_space(search_text));
}

HistoryTree build_nested_tree(const HistoryIndex& index, std::string_view query,
                              const std::vector<bool>& expanded_roots, const std::vector<bool>& expanded_subs) {
    HistoryTree tree;
    // Map index ids to positions in the tree's vectors; kNoHistoryId marks a folder not yet seen
    // in this rendering.
    std::vector<std::uint32_t> root_slot(index.root_count(), kNoHistoryId);
    std::vector<std::uint32_t> sub_slot(index.sub_count(), kNoHistoryId);
    const auto expanded = [](const std::vector<bool>& flags, std::uint32_t id) {
        // Ids beyond the flag vectors count as collapsed.
        return id < flags.size() && flags[id];
    };
    // The folder's latest record is the one with the greatest timestamp, the first in map order
    // among equals, whatever order the records come in.
    const auto note = [&](HistoryFolderNode& node, std::uint32_t rec) {
        const double ts = index.ts(rec);
        if (node.latest == kNoHistoryId || ts > node.latest_ts || (ts == node.latest_ts && rec < node.latest)) {
            node.latest_ts = ts;
            node.latest = rec;
        }
        // `first` is the smallest record id, which is the earliest in map order whatever order the
        // records are visited in.
        node.first = std::min(node.first, rec);
        ++node.file_count;
        // Held sums keep very large sizes from wrapping the totals.
        node.byte_sum = add_held(node.byte_sum, index.size_bytes(rec));
    };
    const auto visit = [&](std::uint32_t rec) {
        const std::uint32_t root_id = index.root_of(rec);
        if (root_slot[root_id] == kNoHistoryId) {
            root_slot[root_id] = static_cast<std::uint32_t>(tree.roots.size());
            tree.roots.emplace_back().id = root_id;
        }
        HistoryFolderNode& root = tree.roots[root_slot[root_id]];
        note(root, rec);
        const std::uint32_t sub_id = index.sub_of(rec);
        if (sub_id == kNoHistoryId) {
            ++root.own_file_count;
            // A root's list holds only its own files, and only an expanded root builds it.
            if (expanded(expanded_roots, root_id)) root.files.push_back(rec);
        } else {
            if (sub_slot[sub_id] == kNoHistoryId) {
                sub_slot[sub_id] = static_cast<std::uint32_t>(tree.subs.size());
                tree.subs.emplace_back().id = sub_id;
                // A sub-folder joins its root's children the first time it is seen.
                root.children.push_back(sub_slot[sub_id]);
            }
            HistoryFolderNode& sub = tree.subs[sub_slot[sub_id]];
            note(sub, rec);
            if (expanded(expanded_subs, sub_id)) sub.files.push_back(rec);
        }
        ++tree.total_files;
        tree.total_bytes = add_held(tree.total_bytes, index.size_bytes(rec));
    };

    // With a folder expanded, the records come newest first, so that its files are listed in
    // order as they come; otherwise map order does, and no order need be made.
    const bool any_expanded = std::find(expanded_roots.begin(), expanded_roots.end(), true) != expanded_roots.end() ||
                              std::find(expanded_subs.begin(), expanded_subs.end(), true) != expanded_subs.end();
    // With nothing expanded no file list is filled, so map order does and no sort is made.
    if (!any_expanded) {
        index.for_each_match(query, index.size(), visit);
    } else if (query.empty()) {
        for (std::uint32_t rec : index.newest_first()) visit(rec);
    } else {
        // With a query, the matches are first marked in one bulk search, then visited newest
        // first, so every file list comes out sorted without a sort per folder.
        std::vector<char> hit(index.size(), 0);
        index.for_each_match(query, index.size(), [&hit](std::uint32_t rec) { hit[rec] = 1; });
        for (std::uint32_t rec : index.newest_first())
            if (hit[rec]) visit(rec);
    }

    // Roots newest first, equal ones in the order of first sight; sub-folders in that order.
    const auto newer = [](const HistoryFolderNode& a, const HistoryFolderNode& b) {
        return a.latest_ts > b.latest_ts || (a.latest_ts == b.latest_ts && a.first < b.first);
    };
    // The tie on `first` makes this order the same whether the records were visited in map order
    // or newest first.
    std::sort(tree.roots.begin(), tree.roots.end(), newer);
    for (HistoryFolderNode& root : tree.roots) {
        // Sorting by first record restores the map order of first sight whatever the visit order
        // was.
        std::sort(root.children.begin(), root.children.end(),
                  [&tree](std::uint32_t a, std::uint32_t b) { return tree.subs[a].first < tree.subs[b].first; });
    }
    return tree;
}

std::vector<HistoryListEntry> root_list_entries(const HistoryIndex& index, const HistoryTree& tree,
                                                const HistoryFolderNode& root, std::size_t limit) {
    std::vector<std::uint32_t> subs = root.children;
    // The stable sort keeps sub-folders with equal latest timestamps in their children order.
    std::stable_sort(subs.begin(), subs.end(), [&tree](std::uint32_t a, std::uint32_t b) {
        return tree.subs[a].latest_ts > tree.subs[b].latest_ts;
    });
    // The own files come newest first already: merge, sub-folders first on equal timestamps.
    const std::vector<std::uint32_t>& files = root.files;
    std::vector<HistoryListEntry> out;
    out.reserve(std::min(limit, subs.size() + files.size()));
    std::size_t i = 0, j = 0;
    while (out.size() < limit && (i < subs.size() || j < files.size())) {
        // Worked: sub-folders with latest 5 and 3 and own files with 5 and 4 give sub(5), file(5),
        // file(4), sub(3); `>=` puts the folder first on the tie.
        const bool folder =
            j == files.size() || (i < subs.size() && tree.subs[subs[i]].latest_ts >= index.ts(files[j]));
        if (folder) out.push_back({true, subs[i++]});
        else out.push_back({false, files[j++]});
    }
    return out;
}

std::vector<std::string> root_urls(const HistoryIndex& index, std::string_view query, std::uint32_t root,
                                   std::uint32_t records) {
    std::vector<std::string> urls;
    // `records` bounds the walk to what the rendering counted, so records appended since are left
    // out, and the query filters as it did then.
    index.for_each_match(query, records, [&](std::uint32_t rec) {
        if (index.root_of(rec) == root) urls.emplace_back(index.url(rec));
    });
    return urls;
}

}  // namespace brisvane
