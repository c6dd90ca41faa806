/*
 * Files daemon tasks into card groups by where their first file lies. normalize_windows_path and
 * get_profile_local_dirs put profile folders and task paths into one lower-case, backslash form,
 * so get_task_group_key can match them by prefix. GroupedTasks keeps its groups in a vector in the
 * order they first appear, with a map from key to position. TaskGrouper keeps each gid's key from
 * one call to the next, works it out again when the path or the folder list changes, and drops the
 * keys of gids not seen in the latest call; group_tasks uses a new grouper each time, so it keeps
 * nothing.
 */
#include "sync/logic/task_groups.h"

#include <algorithm>

#include "base/text.h"

namespace brisvane {
namespace {

constexpr char kSep = '\\';

bool starts_with_sep(std::string_view s) {
    return !s.empty() && s.front() == kSep;
}

// Splits off the drive ("d:") or the share prefix ("\\server\share") of a path whose
// separators are already backslashes.
std::pair<std::string_view, std::string_view> split_drive(std::string_view p) {
    // The first byte must be ASCII and not a separator: "d:\x" gives "d:" and "\x".
    if (p.size() >= 2 && p[1] == ':' && static_cast<unsigned char>(p[0]) < 0x80 && p[0] != kSep)
        return {p.substr(0, 2), p.substr(2)};
    // A share needs exactly two leading separators followed by a name; "\\\x" falls through to
    // having no drive.
    if (p.size() >= 3 && p[0] == kSep && p[1] == kSep && p[2] != kSep) {
        const std::size_t server_end = p.find(kSep, 2);
        // "\\server" with no share part becomes the whole drive, with nothing after it.
        if (server_end == std::string_view::npos) return {p, {}};
        if (server_end + 1 < p.size() && p[server_end + 1] == kSep) return {{}, p};  // no share name
        const std::size_t share_end = p.find(kSep, server_end + 1);
        if (share_end == std::string_view::npos) return {p, {}};
        // "\\srv\share\a" gives "\\srv\share" and "\a".
        return {p.substr(0, share_end), p.substr(share_end)};
    }
    return {{}, p};
}

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

std::string_view file_name_of(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string normalize_windows_path(std::string_view path) {
    std::string p(path);
    // Separators are turned into backslashes before the drive is split off, so "//srv/share" is
    // also seen as a share.
    std::replace(p.begin(), p.end(), '/', kSep);
    auto [drive, rest] = split_drive(p);
    std::string prefix(drive);
    if (starts_with_sep(rest)) {
        prefix += kSep;
        // When rest is all separators, find_first_not_of gives npos; the min limits the cut to the
        // whole of rest.
        rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(kSep)));
    }
    std::vector<std::string_view> comps;
    std::size_t pos = 0;
    // pos may equal the size, so the last component is visited even when it is empty; the empty
    // pieces left by repeated or trailing separators are dropped.
    while (pos <= rest.size()) {
        std::size_t end = rest.find(kSep, pos);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view comp = rest.substr(pos, end - pos);
        if (comp.empty() || comp == ".") {
            // dropped
        } else if (comp == "..") {
            // A ".." cancels only a real component. At the start of a rooted path, "\..\b" becomes
            // "\b"; in a relative or drive-relative path it is kept, so "a\..\..\b" becomes
            // "..\b".
            if (!comps.empty() && comps.back() != "..") comps.pop_back();
            else if (!(comps.empty() && !prefix.empty() && prefix.back() == kSep)) comps.push_back(comp);
        } else {
            comps.push_back(comp);
        }
        pos = end + 1;
    }
    // A bare drive such as "d:" keeps a non-empty prefix and is returned as it is.
    if (prefix.empty() && comps.empty()) return ".";
    std::string out = std::move(prefix);
    for (std::size_t i = 0; i < comps.size(); ++i) {
        if (i) out += kSep;
        out += comps[i];
    }
    return out;
}

std::vector<std::string> get_profile_local_dirs(const std::vector<ProfileRecord>& profiles) {
    std::vector<std::string> dirs;
    for (const ProfileRecord& profile : profiles) {
        const std::string& text = profile.local_download_path;
        if (text.empty()) continue;
        // Folders are trimmed, but task paths in get_task_group_key are only lower-cased and
        // normalised.
        dirs.push_back(normalize_windows_path(utf8_lower(strip_unicode_space(text))));
    }
    // Longest first, so a nested folder such as "d:\dl\music" is tried before "d:\dl". The length
    // is counted in code points, not bytes.
    std::stable_sort(dirs.begin(), dirs.end(),
                     [](const std::string& a, const std::string& b) { return code_points(a) > code_points(b); });
    return dirs;
}

TaskGroupKey get_task_group_key(const DaemonTaskRecord& task, const std::vector<std::string>& profile_local_dirs) {
    const std::string& path = task.first_path();
    const std::string norm = normalize_windows_path(utf8_lower(path));
    for (const std::string& dir : profile_local_dirs) {
        // A root such as "d:\" already ends in a separator. Any other folder must be followed by
        // one, so "d:\dl" does not match "d:\dl2\x".
        const bool dir_is_root = !dir.empty() && dir.back() == kSep;
        if (norm.compare(0, dir.size(), dir) != 0) continue;
        if (!dir_is_root && (norm.size() <= dir.size() || norm[dir.size()] != kSep)) continue;
        // The first folder that holds the file decides, whatever it yields.
        const std::string_view rel = std::string_view(norm).substr(dir.size() + (dir_is_root ? 0 : 1));
        const std::size_t last_sep = rel.rfind(kSep);
        // A file lying directly in the folder has no separator in rel, so it gets no folder group
        // and the search ends.
        if (last_sep != std::string_view::npos) {
            std::string_view dir_part = rel.substr(0, last_sep);
            dir_part.remove_prefix(std::min(dir_part.size(), dir_part.find_first_not_of(kSep)));
            // rel "album\cd1\t.flac" gives dir_part "album\cd1", then "album", then the key
            // "dir_album".
            const std::string_view first = dir_part.substr(0, dir_part.find(kSep));
            if (!first.empty()) return {"dir_" + std::string(first), std::string(first)};
        }
        break;
    }
    const std::string_view name = file_name_of(path);
    // The name comes from the original path, so it keeps the daemon's letter case, and the gid
    // gives each loose file a group of its own.
    return {"file_" + task.gid, name.empty() ? std::string("Unknown") : std::string(name)};
}

std::size_t GroupedTasks::group_index(const TaskGroupKey& key) {
    // The new group's position is stored before it is appended. A later key that matches an
    // existing one does not change that group's title.
    auto [it, inserted] = index_.try_emplace(key.key, entries_.size());
    if (inserted) {
        TaskGroupRecord group;
        group.is_dir = key.key.rfind("dir_", 0) == 0;
        group.title = key.title;
        entries_.emplace_back(key.key, std::move(group));
    }
    return it->second;
}

void GroupedTasks::add(const TaskGroupKey& key, DaemonTaskRecord task) {
    entries_[group_index(key)].second.tasks.push_back(std::move(task));
}

const TaskGroupRecord* GroupedTasks::find(std::string_view key) const {
    auto it = index_.find(key);
    // The pointer refers into entries_ and becomes invalid when a later add makes the vector grow.
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::size_t GroupedTasks::index_of(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? npos : it->second;
}

const TaskGroupKey& TaskGrouper::key_of(const DaemonTaskRecord& task) {
    const std::string& path = task.first_path();
    auto [it, inserted] = known_.try_emplace(task.gid);
    Known& known = it->second;
    // A new gid, or a changed first path, leads to the key being worked out again.
    if (inserted || known.path != path) {
        known.key = get_task_group_key(task, dirs_);
        known.path = path;
    }
    // A gid that appears twice in one call is counted only once, so used_ counts distinct gids.
    if (known.round != round_) {
        known.round = round_;
        ++used_;
    }
    return known.key;
}

GroupedTasks TaskGrouper::group(std::span<DaemonTaskRecord* const> tasks,
                                const std::vector<std::string>& profile_local_dirs) {
    // A changed folder list makes every kept key out of date.
    if (profile_local_dirs != dirs_) {
        known_.clear();
        dirs_ = profile_local_dirs;
    }
    ++round_;
    used_ = 0;
    // The groups and their sizes first, so that each task is moved once, into a list of the
    // right size.
    GroupedTasks groups;
    std::vector<std::size_t> group_of(tasks.size());
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        group_of[i] = groups.group_index(key_of(*tasks[i]));
        // A new group always gets the next position, so its index equals sizes.size() at that
        // moment.
        if (group_of[i] == sizes.size()) sizes.push_back(0);
        ++sizes[group_of[i]];
    }
    for (std::size_t g = 0; g < sizes.size(); ++g) groups.entries_[g].second.tasks.reserve(sizes[g]);
    for (std::size_t i = 0; i < tasks.size(); ++i)
        groups.entries_[group_of[i]].second.tasks.push_back(std::move(*tasks[i]));
    // After the loop, known_ holds every gid used in this call plus any stale ones, so the scan
    // runs only when stale gids exist: with 5 kept and 5 used, it is skipped.
    if (known_.size() > used_)
        std::erase_if(known_, [this](const auto& entry) { return entry.second.round != round_; });
    return groups;
}

GroupedTasks group_tasks(std::vector<DaemonTaskRecord> tasks, const std::vector<std::string>& profile_local_dirs) {
    std::vector<DaemonTaskRecord*> order;
    order.reserve(tasks.size());
    for (DaemonTaskRecord& task : tasks) order.push_back(&task);
    // The grouper is temporary, so no keys carry over to the next call.
    return TaskGrouper().group(order, profile_local_dirs);
}

}  // namespace brisvane
