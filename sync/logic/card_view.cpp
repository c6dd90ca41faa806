/*
 * Sums a group's task records into what its card shows: the progress fraction, caption, state and
 * texts. It also formats one row per task for unfolded folder cards. Lengths and speeds are added
 * with saturation, and state_of picks the state from the sums. group_card_state repeats the same
 * loop without texts, so both give the same state.
 */
#include "sync/logic/card_view.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/number_format.h"
#include "base/text.h"
#include "i18n/tr.h"

namespace brisvane {
namespace {

constexpr double kMiB = 1048576.0;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Clamps at the largest value instead of wrapping, e.g. max − 1 plus 5 gives max.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

double progress_of(std::uint64_t completed, std::uint64_t total) {
    // An empty group sums to 0 and shows 0; a missing total counts 1, so 0 needs every total to be
    // reported as "0".
    return total > 0 ? static_cast<double>(completed) / static_cast<double>(total) : 0.0;
}

long long percent_of(double progress) {
    // Truncates, so 0.999 shows 99% and 100% appears only once completed reaches total.
    return static_cast<long long>(std::trunc(progress * 100));
}

// The state from what the tasks sum to.
CardState state_of(bool all_paused, bool has_error, std::uint64_t total_speed) {
    // Paused comes first, so a failed task among only paused ones still shows Paused.
    if (all_paused) return CardState::Paused;
    if (has_error && total_speed == 0) return CardState::Error;
    return CardState::Running;
}

}  // namespace

CardLook describe_group_card(const TaskGroupRecord& group, std::string_view lang) {
    std::uint64_t total_completed = 0, total_len = 0, total_speed = 0;
    // all_paused starts true, so a group without tasks shows the Paused look.
    bool has_error = false, all_paused = true;
    for (const DaemonTaskRecord& task : group.tasks) {
        total_completed = saturating_add(total_completed, decimal_or(task.completed_length, 0));
        // Each missing total adds 1, e.g. two tasks of unknown size total 2 bytes.
        total_len = saturating_add(total_len, decimal_or(task.total_length, 1));
        total_speed = saturating_add(total_speed, decimal_or(task.download_speed, 0));
        has_error = has_error || task.status == "error";
        all_paused = all_paused && task.status == "paused";
    }
    CardLook look;
    look.progress = progress_of(total_completed, total_len);
    const long long pct = percent_of(look.progress);
    // Megabytes here are MiB (1,048,576 bytes).
    const double speed_mb = static_cast<double>(total_speed) / kMiB;
    const double comp_mb = static_cast<double>(total_completed) / kMiB;
    const double tot_mb = static_cast<double>(total_len) / kMiB;

    const std::string title = shorten_middle(group.title, kCardNameChars);
    look.caption =
        group.is_dir ? tr(lang, "card_dir_info", title, group.tasks.size()) : tr(lang, "card_file_info", title);
    look.state = state_of(all_paused, has_error, total_speed);
    switch (look.state) {
        case CardState::Paused:
            look.pause_text = tr(lang, "card_btn_resume");
            look.info_text = tr(lang, "card_paused", pct, comp_mb, tot_mb);
            look.is_paused = true;
            break;
        case CardState::Error: look.info_text = tr(lang, "card_error", pct, comp_mb, tot_mb); break;
        case CardState::Running:
            look.pause_text = tr(lang, "card_btn_pause");
            look.info_text = tr(lang, "card_running", pct, comp_mb, tot_mb, speed_mb);
            look.is_paused = false;
            break;
    }
    return look;
}

CardState group_card_state(const TaskGroupRecord& group) {
    std::uint64_t total_speed = 0;
    bool has_error = false, all_paused = true;
    for (const DaemonTaskRecord& task : group.tasks) {
        total_speed = saturating_add(total_speed, decimal_or(task.download_speed, 0));
        has_error = has_error || task.status == "error";
        all_paused = all_paused && task.status == "paused";
    }
    return state_of(all_paused, has_error, total_speed);
}

TaskRowLook describe_task_row(const DaemonTaskRecord& task) {
    TaskRowLook row;
    const std::string_view name = file_name_of(task.first_path());
    // A task whose first path has no file name shows "Unknown".
    row.file_name = name.empty() ? "Unknown" : shorten_middle(name, kCardNameChars);
    const std::uint64_t c_len = decimal_or(task.completed_length, 0);
    const std::uint64_t t_len = decimal_or(task.total_length, 1);
    const double speed = static_cast<double>(decimal_or(task.download_speed, 0)) / kMiB;
    const double size = static_cast<double>(t_len) / kMiB;
    // For example completed 308281344 of 734003200 bytes gives progress 0.42, 42% and a size of
    // 700.0 MB.
    row.status_text = "[" + fixed1_text(size) + " MB] [" + std::to_string(percent_of(progress_of(c_len, t_len))) +
                      "%] " + fixed1_text(speed) + " MB/s (" + shorten_middle(task.status, kCardNameChars) + ")";
    return row;
}

}  // namespace brisvane
