/*
 * Tests rules applied to daemon tasks on each tick. classify_stopped_task picks an action for a
 * stopped task from its status, error code, whether it was already recorded, and the file it left
 * on disk. The other tests cover the URLs kept for history, the numeric fields that are present
 * but not decimal, and the localized total-speed label. The fixture gives each test a fresh
 * temporary folder for the files the classification inspects.
 */
#include "sync/logic/tick_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace brisvane {
namespace {

namespace fs = std::filesystem;

// The folder name joins the random seed and the test name so that concurrent or repeated runs do
// not share files. remove_all before create clears anything left by an interrupted run.
class StoppedTasks : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brisvane-tick-rules-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes size bytes of 'x' and returns the full path. The temporary stream closes at the end
    // of the statement, so the file is complete on disk before it is inspected.
    std::string file(const std::string& name, std::size_t size) const {
        std::ofstream(dir_ / name, std::ios::binary) << std::string(size, 'x');
        return (dir_ / name).string();
    }

    fs::path dir_;
};

// Builds a task with one file and one URI.
DaemonTaskRecord stopped(std::string status, std::optional<std::string> code, std::string path) {
    DaemonTaskRecord task;
    task.gid = "g";
    task.status = std::move(status);
    task.error_code = std::move(code);
    task.files.push_back({std::move(path), {"http://h/a"}});
    return task;
}

// Only error code "1" with a non-empty file and no ".aria2" control file beside it counts as
// finished, recorded without an event. A control file, an empty or missing file, no path, another
// code or no code shows the error. A task already recorded gives DropResult when complete and Skip
// when it failed.
TEST_F(StoppedTasks, FinishedFailedAndRemovedTasks) {
    using A = StoppedTaskAction;
    const std::string whole = file("whole.bin", 10);
    const std::string empty = file("empty.bin", 0);
    const std::string partial = file("partial.bin", 10);
    // This control file makes partial.bin count as unfinished despite its 10 bytes.
    file("partial.bin.aria2", 1);
    const std::string missing = (dir_ / "missing.bin").string();
    const struct {
        const char* what;
        DaemonTaskRecord task;
        bool recorded;
        A action;
    } cases[] = {
        {"complete", stopped("complete", std::nullopt, whole), false, A::Record},
        {"complete, recorded before", stopped("complete", std::nullopt, whole), true, A::DropResult},
        {"error 1, file complete", stopped("error", "1", whole), false, A::RecordWithoutEvent},
        {"error 1, control file beside it", stopped("error", "1", partial), false, A::Show},
        {"error 1, empty file", stopped("error", "1", empty), false, A::Show},
        {"error 1, no file", stopped("error", "1", missing), false, A::Show},
        {"error 1, no path", stopped("error", "1", ""), false, A::Show},
        {"error 3, file complete", stopped("error", "3", whole), false, A::Show},
        {"error without a code", stopped("error", std::nullopt, whole), false, A::Show},
        {"error, recorded or removed before", stopped("error", "1", whole), true, A::Skip},
        {"removed", stopped("removed", std::nullopt, whole), false, A::Skip},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_stopped_task(c.task, c.recorded), c.action) << c.what;
}

// Only the first file's URIs are kept, without empties and with repeats dropped in first-seen
// order. A task with no files gives none.
TEST(HistoryUrls, FirstFileUrlsWithoutEmptiesAndRepeats) {
    DaemonTaskRecord task;
    task.files.push_back({"/d/a", {"http://h/a", "", "http://h/a", "http://m/a"}});
    task.files.push_back({"/d/b", {"http://h/b"}});
    EXPECT_EQ(history_urls(task), (std::vector<std::string>{"http://h/a", "http://m/a"}));
    EXPECT_TRUE(history_urls(DaemonTaskRecord{}).empty());
}

// Keys come back under their JSON names in field order. "0" is valid, while an empty string and
// "-1" are not decimal. Fields that are unset are not reported.
TEST(OddNumbers, PresentButNotDecimal) {
    DaemonTaskRecord task;
    task.total_length = "12abc";
    task.completed_length = "0";
    task.download_speed = "";
    task.error_code = "-1";
    EXPECT_EQ(malformed_number_keys(task),
              (std::vector<std::string_view>{"totalLength", "downloadSpeed", "errorCode"}));
    EXPECT_TRUE(malformed_number_keys(DaemonTaskRecord{}).empty());
}

// Bytes per second are divided by 1048576, so 1048576 + 524288 = 1572864 gives 1.5. The locale
// picks only the label.
TEST(TotalSpeed, OneDecimalOfMegabytes) {
    EXPECT_EQ(total_speed_text("en_US", 0), "Total Speed: 0.0 MB/s");
    EXPECT_EQ(total_speed_text("en_US", 1048576 + 524288), "Total Speed: 1.5 MB/s");
    EXPECT_EQ(total_speed_text("ru_RU", 2621440), "Общая скорость: 2.5 MB/s");
}

}  // namespace
}  // namespace brisvane
