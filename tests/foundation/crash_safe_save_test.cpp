// Saves that are cut short: a saving process killed at random moments, a write that fails part
// way over an existing file, a copy that does not fit. The file on disk is always a whole old
// or a whole new one. (POSIX: fork, kill and the file-size limit make the faults.)
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include "foundation/json_text.h"
#include "foundation/settings.h"
#include "work_dir.h"

namespace brisvane {
namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// While alive, no file of this process may grow past `bytes`: a write beyond fails with EFBIG,
// as one on a full disk fails with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

HistoryMap sample_history(int records, const std::string& tag) {
    HistoryMap h;
    for (int i = 0; i < records; ++i) {
        const std::string url =
            "https://dav.test/" + tag + "/folder%20" + std::to_string(i / 100) + "/file-" + std::to_string(i) + ".mkv";
        h.insert_or_assign(url, make_history_record(url, 1'800'000'000.0 + i, 1000 + i));
    }
    return h;
}

ConfigRecord sample_config(int entries, const std::string& tag) {
    ConfigRecord c = default_config();
    json extra = json::array();
    for (int i = 0; i < entries; ++i) extra.push_back(tag + " entry " + std::to_string(i));
    c["carried_along"] = std::move(extra);
    return c;
}

// One file kind: how to save the old and the new contents, and their texts on disk.
struct SavedFile {
    const char* name;
    std::function<void(bool)> save;  // false: the old contents, true: the new
};

std::vector<SavedFile> saved_files() {
    static const HistoryMap old_history = sample_history(4000, "old"), new_history = sample_history(4000, "new");
    static const ConfigRecord old_config = sample_config(20'000, "old"), new_config = sample_config(20'000, "new");
    return {
        {HISTORY_FILE, [](bool fresh) { save_history(fresh ? new_history : old_history); }},
        {CONFIG_FILE, [](bool fresh) { save_config(fresh ? new_config : old_config); }},
    };
}

class CrashSafeSave : public testing_support::WorkDirTest {
protected:
    // Files whose name marks them as temporary files of a save.
    std::size_t temporary_files() const {
        std::size_t n = 0;
        for (const auto& name : listing())
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) ++n;
        return n;
    }
};

// A child saves the old and the new contents in turn until it is killed at a random moment,
// again and again: the file is always one of the two, whole.
TEST_F(CrashSafeSave, KilledSavesLeaveTheOldOrTheNewFileWhole) {
    for (const auto& file : saved_files()) {
        file.save(true);
        const std::string new_text = read_file(file.name);
        file.save(false);
        const std::string old_text = read_file(file.name);
        ASSERT_NE(old_text, new_text);
        // The time of one save sets the range of the kill moments: a few saves long.
        const auto start = Clock::now();
        for (int i = 0; i < 4; ++i) file.save(i % 2 == 1);
        const auto save_time = (Clock::now() - start) / 4;

        std::mt19937 rng(20270115);
        std::uniform_int_distribution<long long> moment(0, std::chrono::nanoseconds(save_time * 3).count());
        int kills = 0, mid_save = 0, old_seen = 0, new_seen = 0;
        for (; kills < 60; ++kills) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(ready[0]);
                file.save(true);  // the first save of a new process is slower: it sets no moment
                (void)!::write(ready[1], "r", 1);
                for (bool fresh = false;; fresh = !fresh) file.save(fresh);
            }
            ::close(ready[1]);
            char byte;
            (void)!::read(ready[0], &byte, 1);
            ::close(ready[0]);
            std::this_thread::sleep_for(std::chrono::nanoseconds(moment(rng)));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            if (temporary_files() > 0) ++mid_save;
            const std::string text = read_file(file.name);
            if (text == old_text) ++old_seen;
            else if (text == new_text) ++new_seen;
            else
                FAIL() << file.name << ": after kill " << kills << " the file holds " << text.size() << " bytes, "
                       << "neither the old (" << old_text.size() << ") nor the new (" << new_text.size() << ") text";
        }
        // The kills did land inside saves (a test that never cut one short would prove nothing).
        EXPECT_GT(mid_save, 0) << file.name;
        EXPECT_GT(old_seen + new_seen, 0);
        // The next load removes what the killed saves left.
        file.name == std::string(HISTORY_FILE) ? (void)load_history() : (void)load_config();
        EXPECT_EQ(temporary_files(), 0u) << file.name;
        std::cout << file.name << ": " << kills << " kills, " << mid_save << " inside a write; old " << old_seen
                  << ", new " << new_seen << "\n";
    }
}

// A save whose write fails part way (the disk is full) leaves the old file as it was, logs the
// failure and leaves no temporary file behind.
TEST_F(CrashSafeSave, WriteFailingPartWayKeepsTheOldFile) {
    for (const auto& file : saved_files()) {
        file.save(false);
        const std::string old_text = read_file(file.name);
        log_->records.clear();
        {
            FileSizeLimit limit(old_text.size() / 2);
            file.save(true);
        }
        EXPECT_EQ(read_file(file.name), old_text) << file.name;
        ASSERT_EQ(log_->records.size(), 1u) << log_->joined();
        EXPECT_EQ(log_->records[0].level, LogLevel::Error);
        EXPECT_NE(log_->records[0].message.find("Failed to save"), std::string::npos) << log_->joined();
        EXPECT_EQ(temporary_files(), 0u) << file.name;
    }
}

// A damaged settings file whose copy does not fit keeps no partial copy. A damaged history file
// is set aside by its name alone: a full disk does not stop that.
TEST_F(CrashSafeSave, CopyOfADamagedFileIsWholeOrAbsent) {
    const std::string damaged = "{\"broken\": \"" + std::string(256 * 1024, 'x');
    write_file(CONFIG_FILE, damaged);
    {
        FileSizeLimit limit(64 * 1024);
        load_config();
    }
    EXPECT_EQ(listing(), std::vector<std::string>{CONFIG_FILE}) << "no partial copy, no temporary file";
    ASSERT_EQ(log_->records.size(), 2u) << log_->joined();
    EXPECT_NE(log_->records[1].message.find("Could not keep a copy of the unreadable file"), std::string::npos)
        << log_->joined();
    // With room on the disk, the next load keeps its copy.
    log_->records.clear();
    load_config();
    ASSERT_EQ(listing().size(), 2u);
    EXPECT_EQ(read_file(listing()[1]), damaged);

    for (const auto& n : listing()) std::filesystem::remove(n);
    write_file(HISTORY_FILE, damaged);
    log_->records.clear();
    {
        FileSizeLimit limit(64 * 1024);
        load_history();
    }
    ASSERT_EQ(listing().size(), 1u);
    EXPECT_EQ(read_file(listing()[0]), damaged);
    EXPECT_NE(log_->records[1].message.find("Kept the unreadable file as " + listing()[0]), std::string::npos)
        << log_->joined();
}

}  // namespace
}  // namespace brisvane
#endif
