#include "sync/logic/card_view.h"

#include <gtest/gtest.h>

namespace brisvane {
namespace {

struct T {
    const char* status;
    std::optional<std::string> completed, total, speed;
};

TaskGroupRecord group_of(bool is_dir, std::initializer_list<T> tasks) {
    TaskGroupRecord group{is_dir, is_dir ? "movies" : "a.mkv", {}};
    int n = 0;
    for (const T& t : tasks) {
        DaemonTaskRecord task;
        task.gid = "g" + std::to_string(++n);
        task.status = t.status;
        task.completed_length = t.completed;
        task.total_length = t.total;
        task.download_speed = t.speed;
        group.tasks.push_back(task);
    }
    return group;
}

TEST(CardLook, StateTextsAndPauseButtonFollowTheTasks) {
    const std::string MB = std::to_string(1048576);
    const struct {
        const char* what;
        TaskGroupRecord group;
        CardState state;
        const char* info;
        std::optional<std::string> pause_text;
        std::optional<bool> is_paused;
    } cases[] = {
        {"one paused, one loading: running", group_of(true, {{"paused", "0", MB, "0"}, {"active", MB, MB, "524288"}}),
         CardState::Running, "Progress: 50% | Total: 1.0 / 2.0 MB | Speed: 0.5 MB/s", "⏸️ Pause", false},
        {"every task paused", group_of(true, {{"paused", "0", MB, "0"}, {"paused", "0", MB, "0"}}), CardState::Paused,
         "Progress: 0% | Total: 0.0 / 2.0 MB | [Paused]", "▶️ Resume", true},
        {"failed beside one loading: running", group_of(true, {{"error", "0", MB, "0"}, {"active", "0", MB, "1"}}),
         CardState::Running, "Progress: 0% | Total: 0.0 / 2.0 MB | Speed: 0.0 MB/s", "⏸️ Pause", false},
        {"failed and nothing loading: error, button untouched",
         group_of(true, {{"error", "0", MB, "0"}, {"waiting", "0", MB, "0"}}), CardState::Error,
         "Progress: 0% | Total: 0.0 / 2.0 MB | Interrupted", std::nullopt, std::nullopt},
        {"missing lengths: total counts 1, done 0",
         group_of(false, {{"active", std::nullopt, std::nullopt, std::nullopt}}), CardState::Running,
         "Progress: 0% | Total: 0.0 / 0.0 MB | Speed: 0.0 MB/s", "⏸️ Pause", false},
        {"size not yet known", group_of(false, {{"active", "0", "0", "0"}}), CardState::Running,
         "Progress: 0% | Total: 0.0 / 0.0 MB | Speed: 0.0 MB/s", "⏸️ Pause", false},
        {"values that are not numbers count as missing", group_of(false, {{"active", "12abc", "-5", "x"}}),
         CardState::Running, "Progress: 0% | Total: 0.0 / 0.0 MB | Speed: 0.0 MB/s", "⏸️ Pause", false},
        {"percent truncated", group_of(false, {{"active", "999", "1000", "0"}}), CardState::Running,
         "Progress: 99% | Total: 0.0 / 0.0 MB | Speed: 0.0 MB/s", "⏸️ Pause", false},
    };
    for (const auto& c : cases) {
        const CardLook look = describe_group_card(c.group, "en_US");
        EXPECT_EQ(look.state, c.state) << c.what;
        EXPECT_EQ(group_card_state(c.group), c.state) << c.what;
        EXPECT_EQ(look.info_text, c.info) << c.what;
        EXPECT_EQ(look.pause_text, c.pause_text) << c.what;
        EXPECT_EQ(look.is_paused, c.is_paused) << c.what;
    }
}

TEST(CardLook, CaptionStateAndProgress) {
    const CardLook dir =
        describe_group_card(group_of(true, {{"active", "1", "4", "0"}, {"active", "0", "0", "0"}}), "en_US");
    EXPECT_EQ(dir.caption, "📁 movies (2 files)");
    EXPECT_DOUBLE_EQ(dir.progress, 0.25);
    EXPECT_EQ(dir.state, CardState::Running);
    EXPECT_EQ(describe_group_card(group_of(false, {{"active", "0", "1", "0"}}), "en_US").caption, "📄 a.mkv");

    EXPECT_EQ(describe_group_card(group_of(false, {{"paused", "0", "1", "0"}}), "en_US").state, CardState::Paused);
    EXPECT_EQ(describe_group_card(group_of(false, {{"error", "0", "1", "0"}}), "en_US").state, CardState::Error);
    // Texts follow the language.
    const CardLook ja = describe_group_card(group_of(false, {{"paused", "0", "1", "0"}}), "ja_JP");
    EXPECT_NE(ja.pause_text, std::optional<std::string>("▶️ Resume"));
    EXPECT_NE(ja.info_text.find("MB"), std::string::npos);
}

TEST(TaskRow, NameAndStatusText) {
    DaemonTaskRecord task;
    task.status = "active";
    task.files.push_back({"D:\\Sync\\Movies\\film.mkv", {}});
    task.total_length = std::to_string(700LL * 1048576);
    task.completed_length = std::to_string(294LL * 1048576);
    task.download_speed = std::to_string(1572864);
    EXPECT_EQ(describe_task_row(task).file_name, "film.mkv");
    EXPECT_EQ(describe_task_row(task).status_text, "[700.0 MB] [42%] 1.5 MB/s (active)");

    DaemonTaskRecord bare;
    bare.status = "waiting";
    bare.total_length = "0";
    EXPECT_EQ(describe_task_row(bare).file_name, "Unknown");
    EXPECT_EQ(describe_task_row(bare).status_text, "[0.0 MB] [0%] 0.0 MB/s (waiting)");
}

// A name of any length shows its start and end, kCardNameChars characters in all.
TEST(CardLook, NamesOfAnyLengthShowABoundedPart) {
    const std::string huge = "start-" + std::string(2u << 20, 'x') + "-end.mkv";
    const auto chars = [](const std::string& s) {
        std::size_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    TaskGroupRecord group = group_of(false, {{"active", "0", "1", "0"}});
    group.title = huge;
    const std::string caption = describe_group_card(group, "en_US").caption;
    EXPECT_EQ(caption.rfind("📄 start-xxx", 0), 0u);
    EXPECT_NE(caption.find("…"), std::string::npos);
    EXPECT_EQ(caption.substr(caption.size() - 8), "-end.mkv");
    EXPECT_LE(chars(caption), kCardNameChars + 2);

    DaemonTaskRecord task = group.tasks.front();
    task.files.push_back({"D:\\Sync\\" + huge, {}});
    task.status = huge;
    const TaskRowLook row = describe_task_row(task);
    EXPECT_EQ(chars(row.file_name), kCardNameChars);
    EXPECT_EQ(row.file_name.rfind("start-", 0), 0u);
    EXPECT_LE(chars(row.status_text), kCardNameChars + 40);
}

}  // namespace
}  // namespace brisvane
