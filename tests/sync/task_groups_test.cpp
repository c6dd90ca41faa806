#include "sync/logic/task_groups.h"

#include <gtest/gtest.h>

#include <set>

namespace brisvane {
namespace {

DaemonTaskRecord task_at(std::string path, std::string gid = "ab12") {
    DaemonTaskRecord task;
    task.gid = std::move(gid);
    task.status = "active";
    if (!path.empty()) task.files.push_back({std::move(path), {}});
    return task;
}

std::vector<ProfileRecord> profiles_with_folders(const std::vector<Json>& local_paths) {
    std::vector<ProfileRecord> profiles;
    for (const auto& path : local_paths) {
        Json profile = {{"name", "p"}};
        if (!path.is_null()) profile["local_download_path"] = path;
        profiles.push_back(profile_from_json(profile));
    }
    return profiles;
}

TEST(WindowsPath, NormalisesAsWindowsReadsIt) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"D:/Sync/Work/", "D:\\Sync\\Work"},
        {"d:\\sync\\\\work\\.\\x", "d:\\sync\\work\\x"},
        {"d:\\", "d:\\"},  // a drive root keeps its separator
        {"d:", "d:"},
        {"d:\\..\\x", "d:\\x"},  // ".." at the root is dropped
        {"d:\\a\\..\\b", "d:\\b"},
        {"d:..\\x", "d:..\\x"},  // drive-relative: ".." at the start stays
        {"a\\..\\..\\b", "..\\b"},
        {"\\..\\x", "\\x"},
        {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"/home/u//Sync/", "\\home\\u\\Sync"},  // the daemon's paths on this platform
        {"///a//b/", "\\a\\b"},
        {"./a/./b", "a\\b"},
        {"", "."},
        {".", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_windows_path(c.in), c.out) << c.in;
}

TEST(ProfileLocalDirs, LowerCasedNormalisedLongestFirst) {
    const std::vector<ProfileRecord> profiles = profiles_with_folders(
        {"D:\\Sync", "  D:/Sync/Work/  ", "", nullptr, "E:\\Backup", "d:\\sync", "\\\\Nas\\Share\\Фото"});
    EXPECT_EQ(get_profile_local_dirs(profiles), (std::vector<std::string>{"\\\\nas\\share\\фото", "d:\\sync\\work",
                                                                          "e:\\backup", "d:\\sync", "d:\\sync"}));
    EXPECT_TRUE(get_profile_local_dirs({}).empty());
}

TEST(GroupKey, FirstFolderBelowTheLongestMatchingProfileFolder) {
    const std::vector<std::string> dirs = get_profile_local_dirs(
        profiles_with_folders({"D:\\Sync", "D:\\Sync\\Work", "E:\\Backup", "F:\\", "/home/u/Sync"}));
    const struct {
        const char* path;
        const char* key;
        const char* title;
    } cases[] = {
        {"D:\\Sync\\Work\\Reports\\2024\\a.pdf", "dir_reports", "reports"},  // longest folder first
        {"D:/Sync/Movies/A/b.mkv", "dir_movies", "movies"},
        {"E:\\Backup\\movies\\c.mkv", "dir_movies", "movies"},  // shared across profiles
        {"d:\\SYNC\\Фильмы\\d.mkv", "dir_фильмы", "фильмы"},
        {"F:\\Films\\a.mkv", "dir_films", "films"},  // a drive root as a profile folder
        {"/home/u/Sync/Music/x.mp3", "dir_music", "music"},
        {"D:\\Sync\\Notes.txt", "file_ab12", "Notes.txt"},  // directly in the profile folder
        {"E:\\Other\\f.bin", "file_ab12", "f.bin"},
        {"D:\\Sync2\\x\\y.bin", "file_ab12", "y.bin"},  // a name that only begins like a profile folder
        {"D:\\Sync\\Work", "file_ab12", "Work"},        // the profile folder itself
        {"/tmp/Loose File.bin", "file_ab12", "Loose File.bin"},
        {"D:\\Sync\\", "file_ab12", "Unknown"},
        {"", "file_ab12", "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_task_group_key(task_at(c.path), dirs), (TaskGroupKey{c.key, c.title})) << c.path;
    }
}

TEST(GroupKey, OnlyTheFirstMatchingFolderCounts) {
    // Two profiles with the same folder: the first decides, the key is the same either way.
    const auto dirs = get_profile_local_dirs(profiles_with_folders({"D:\\Sync", "d:/sync/"}));
    EXPECT_EQ(get_task_group_key(task_at("D:\\Sync\\A\\x"), dirs).key, "dir_a");
    // A file directly in the longer folder is loose, even though the shorter one would give a
    // folder: the first match is used whatever it yields.
    const auto nested = get_profile_local_dirs(profiles_with_folders({"D:\\Sync", "D:\\Sync\\Work"}));
    EXPECT_EQ(get_task_group_key(task_at("D:\\Sync\\Work\\x.bin", "g1"), nested).key, "file_g1");
}

TEST(GroupTasks, GroupsInTheOrderOfTheirFirstTask) {
    const auto dirs = get_profile_local_dirs(profiles_with_folders({"/data"}));
    std::vector<DaemonTaskRecord> tasks = {task_at("/data/B/1", "g1"), task_at("/data/a.bin", "g2"),
                                           task_at("/data/b/2", "g3"), task_at("", "g4")};
    const GroupedTasks groups = group_tasks(tasks, dirs);
    ASSERT_EQ(groups.size(), 3u);
    const auto& e = groups.entries();
    EXPECT_EQ(e[0].first, "dir_b");
    EXPECT_TRUE(e[0].second.is_dir);
    EXPECT_EQ(e[0].second.title, "b");
    ASSERT_EQ(e[0].second.tasks.size(), 2u);
    EXPECT_EQ(e[0].second.tasks[1].gid, "g3");
    EXPECT_EQ(e[1].first, "file_g2");
    EXPECT_FALSE(e[1].second.is_dir);
    EXPECT_EQ(e[2].second.title, "Unknown");
    EXPECT_NE(groups.find("file_g4"), nullptr);
    EXPECT_EQ(groups.find("dir_a"), nullptr);
}

// What a grouping shows: each group's key, title, kind and its tasks' gids and paths.
std::string shown(const GroupedTasks& groups) {
    std::string out;
    for (const auto& [key, group] : groups.entries()) {
        out += key + " '" + group.title + "'" + (group.is_dir ? " dir:" : " file:");
        for (const DaemonTaskRecord& t : group.tasks) out += " " + t.gid + "@" + t.first_path();
        out += "\n";
    }
    return out;
}

TEST(TaskGrouper, KeysKeptBetweenTicksMatchKeysComputedAfresh) {
    // Tick after tick, the grouper that remembers keys groups exactly as a fresh grouping does,
    // also when a known gid moves to another path, the profile folders change, a gid comes
    // twice, or tasks come and go.
    const auto data = get_profile_local_dirs(profiles_with_folders({"/data"}));
    const auto moved = get_profile_local_dirs(profiles_with_folders({"/data/Work"}));
    const struct {
        const char* what;
        std::vector<std::string> dirs;
        std::vector<std::pair<const char*, const char*>> tasks;  // gid, path
    } ticks[] = {
        {"first tick", data, {{"g1", "/data/Work/a"}, {"g2", "/data/b.bin"}, {"g3", "/data/Work/c"}}},
        {"nothing changed", data, {{"g1", "/data/Work/a"}, {"g2", "/data/b.bin"}, {"g3", "/data/Work/c"}}},
        {"a known gid at another path", data, {{"g1", "/data/Music/a"}, {"g2", "/data/x/b.bin"}, {"g3", "/data/c"}}},
        {"other order, one gone, one new", data, {{"g3", "/data/c"}, {"g4", "/elsewhere/d"}, {"g1", "/data/Music/a"}}},
        {"profile folders changed", moved, {{"g3", "/data/c"}, {"g4", "/elsewhere/d"}, {"g1", "/data/Work/Music/a"}}},
        {"one gid twice", moved, {{"g1", "/data/Work/A/x"}, {"g1", "/data/Work/B/y"}, {"g1", "/data/Work/A/x"}}},
        {"a task without gid or file", moved, {{"", "/data/Work/A/x"}, {"", ""}, {"g5", ""}}},
        {"empty tick", moved, {}},
        {"back again", data, {{"g1", "/data/Work/a"}, {"g2", "/data/b.bin"}}},
    };
    TaskGrouper grouper;
    for (const auto& tick : ticks) {
        std::vector<DaemonTaskRecord> tasks;
        std::set<std::string> gids;
        for (const auto& [gid, path] : tick.tasks) {
            tasks.push_back(task_at(path, gid));
            gids.insert(gid);
        }
        const std::string expected = shown(group_tasks(tasks, tick.dirs));
        std::vector<DaemonTaskRecord*> order;
        for (DaemonTaskRecord& t : tasks) order.push_back(&t);
        EXPECT_EQ(shown(grouper.group(order, tick.dirs)), expected) << tick.what;
        // Keys of tasks that left the daemon's lists are not kept.
        EXPECT_EQ(grouper.known_tasks(), gids.size()) << tick.what;
    }
}

}  // namespace
}  // namespace brisvane
