#pragma once
// What a task-group card shows: its caption, progress, state and texts, computed from the
// group's tasks. The card widgets only apply it, giving each state its colours.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/logic/task_groups.h"

namespace brisvane {

// The look of a card, chosen in this order: every task paused, some task failed while nothing
// loads (summed speed 0), otherwise running.
enum class CardState { Running, Paused, Error };

struct CardLook {
    double progress = 0;  // the bar, 0..1 (0 while the lengths sum to 0)
    std::string caption;  // "📁 <title> (<n> files)" or "📄 <title>"
    CardState state = CardState::Running;
    std::string info_text;  // the progress line
    // The pause button's text (resume while paused) and the card's paused flag; nothing in the
    // error look, where the button keeps what the previous look gave it.
    std::optional<std::string> pause_text;
    std::optional<bool> is_paused;
};

// The most characters of a name (a group's title, a task's file name or status) that a card
// shows: a name the daemon reports may be of any length, and what a card shows is measured and
// drawn at every change. More than any window is wide; a longer name shows its start and end
// around "…".
inline constexpr std::size_t kCardNameChars = 1000;

// The look of a card of `group` in the language `lang`. Lengths and speeds are the tasks'
// decimal texts: a missing (or unreadable) completed length and speed count 0, a missing total
// length counts 1.
CardLook describe_group_card(const TaskGroupRecord& group, std::string_view lang);
// The state alone, as describe_group_card gives it, without the texts.
CardState group_card_state(const TaskGroupRecord& group);

// One task row of an unfolded folder card.
struct TaskRowLook {
    std::string file_name;    // last component of the first file's path, "Unknown" when empty
                              // (names and status at most kCardNameChars characters)
    std::string status_text;  // "[700.0 MB] [42%] 1.5 MB/s (active)"
};
TaskRowLook describe_task_row(const DaemonTaskRecord& task);

}  // namespace brisvane
