// Saves that are cut short: a saving process killed after each step of a save, a write that
// fails part way over an existing file, a copy that does not fit. The file on disk is always a
// whole old or a whole new one. (POSIX: fork, kill and the file-size limit make the faults.)
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/file_io.h"
#include "foundation/json_text.h"
#include "foundation/settings.h"
#include "work_dir.h"

namespace brisvane {
namespace {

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
    Json extra = Json::array();
    for (int i = 0; i < entries; ++i) extra.push_back(tag + " entry " + std::to_string(i));
    c.store("carried_along", std::move(extra));
    return c;
}

// One file kind: how to save the old and the new contents, and their texts on disk.
struct SavedFile {
    const char* name;
    std::function<void(bool)> save;  // false: the old contents, true: the new
};

std::vector<SavedFile> saved_files() {
    // The history is written in pieces of 4096 records: three pieces.
    static const HistoryMap old_history = sample_history(10'000, "old"), new_history = sample_history(10'000, "new");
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

// Where a save is stopped: after the `occurrence`-th time it reaches `step`.
struct StopPoint {
    ReplaceStep step;
    int occurrence;
};

// The child's side: the stop point, and the pipe on which it says it has stopped there.
StopPoint stop_at{ReplaceStep::StaleRemoved, 1};
int stopped_fd = -1;
int reached_count = 0;

void stop_when_reached(ReplaceStep step) {
    if (step != stop_at.step || ++reached_count != stop_at.occurrence) return;
    (void)!::write(stopped_fd, "s", 1);
    for (;;) ::pause();  // until the kill
}

void count_pieces(ReplaceStep step) {
    if (step == ReplaceStep::PieceWritten) ++reached_count;
}

const char* step_name(ReplaceStep step) {
    switch (step) {
        case ReplaceStep::StaleRemoved: return "stale files removed";
        case ReplaceStep::TempCreated: return "temporary file created";
        case ReplaceStep::PieceWritten: return "piece written";
        case ReplaceStep::Flushed: return "flushed";
        case ReplaceStep::Closed: return "closed";
        case ReplaceStep::Renamed: return "renamed";
        case ReplaceStep::FolderSynced: return "folder synced";
    }
    return "?";
}

// A save of the new contents over the old is killed after each of its steps in turn (and after
// the first and the last of the pieces it writes): until the rename the file is the whole old
// one, from the rename on the whole new one, and what the killed saves leave is removed by the
// next save or load.
TEST_F(CrashSafeSave, KilledSavesLeaveTheOldOrTheNewFileWhole) {
    for (const auto& file : saved_files()) {
        file.save(true);
        const std::string new_text = read_file(file.name);
        file.save(false);
        const std::string old_text = read_file(file.name);
        ASSERT_NE(old_text, new_text);

        reached_count = 0;
        set_replace_step_hook(count_pieces);
        file.save(true);
        set_replace_step_hook(nullptr);
        const int pieces = reached_count;
        ASSERT_GE(pieces, 1) << file.name;

        std::vector<StopPoint> stops{
            {ReplaceStep::StaleRemoved, 1}, {ReplaceStep::TempCreated, 1}, {ReplaceStep::PieceWritten, 1}};
        if (pieces > 1) stops.push_back({ReplaceStep::PieceWritten, pieces});
        // Closed comes last: what it leaves is for the load at the end.
        for (ReplaceStep step :
             {ReplaceStep::Flushed, ReplaceStep::Renamed, ReplaceStep::FolderSynced, ReplaceStep::Closed})
            stops.push_back({step, 1});

        for (const StopPoint& stop : stops) {
            const std::string where = std::string(file.name) + ", killed after \"" + step_name(stop.step) + "\" (" +
                                      std::to_string(stop.occurrence) + ")";
            SCOPED_TRACE(where);
            write_file(file.name, old_text);
            if (stop.step == ReplaceStep::StaleRemoved)  // as an earlier killed save leaves it
                write_file("." + std::string(file.name) + ".0123456789abcdef.tmp", new_text.substr(0, 100));
            int stopped[2];
            ASSERT_EQ(::pipe(stopped), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(stopped[0]);
                stop_at = stop;
                stopped_fd = stopped[1];
                reached_count = 0;
                set_replace_step_hook(stop_when_reached);
                file.save(true);
                ::_exit(3);  // the save ended without reaching the stop point
            }
            ::close(stopped[1]);
            char byte = 0;
            const bool reached = ::read(stopped[0], &byte, 1) == 1;
            ::close(stopped[0]);
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(reached) << "the save never stopped there";
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

            const bool replaced = stop.step == ReplaceStep::Renamed || stop.step == ReplaceStep::FolderSynced;
            const std::string text = read_file(file.name);
            EXPECT_EQ(text.size(), (replaced ? new_text : old_text).size());
            EXPECT_TRUE(text == (replaced ? new_text : old_text))
                << (replaced ? "not the new text" : "not the old text");
            const bool temp_open = !replaced && stop.step != ReplaceStep::StaleRemoved;
            EXPECT_EQ(temporary_files(), temp_open ? 1u : 0u);
        }
        // The next load removes what the last killed save left.
        file.name == std::string(HISTORY_FILE) ? (void)load_history() : (void)load_config();
        EXPECT_EQ(temporary_files(), 0u) << file.name;
        EXPECT_EQ(read_file(file.name), old_text) << file.name;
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
