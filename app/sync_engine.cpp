#include "app/sync_engine.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/scan_pass.h"
#include "base/logging.h"
#include "base/number_format.h"
#include "foundation/clock.h"
#include "foundation/net/telemetry.h"
#include "i18n/tr.h"
#include "sync/logic/speed_schedule.h"
#include "sync/logic/tick_rules.h"

namespace brisvane {
namespace {

constexpr int kListSize = 1000;

int clamp_to_int(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool all_in_history(const HistoryMap& history, const std::vector<std::string>& urls) {
    for (const std::string& url : urls)
        if (!history.contains(url)) return false;
    return true;
}

}  // namespace

EngineServices default_engine_services(AppState& state) {
    EngineServices services;
    services.clock = [] { return wall_time_now(); };
    services.save_history = [](const HistoryMap& history) { save_history(history); };
    services.send_telemetry_event = [](const ConfigRecord& config, const std::string& name, const Json& params) {
        send_telemetry_event(config, name, params);
    };
    services.trigger_all_profiles_scan = [&state] { trigger_all_profiles_scan(state.scan_context()); };
    return services;
}

SyncButtonLook sync_start_look(std::string_view lang) {
    return {SyncButtonState::Start, tr(lang, "sync_start")};
}

SyncButtonLook sync_button_look(bool auto_sync_active, std::string_view lang) {
    if (auto_sync_active) return {SyncButtonState::Running, tr(lang, "sync_running")};
    return {SyncButtonState::Paused, tr(lang, "sync_paused")};
}

void log_polling_failure(std::string_view what) {
    log_error("Exception during UI polling loop: " + std::string(what));
}

SyncEngine::SyncEngine(AppState& state, DownloadDaemon& daemon, SpeedControls& controls, EngineServices services)
    : state_(state), daemon_(daemon), controls_(controls), services_(std::move(services)) {}

void SyncEngine::warn_about_odd_tasks(const std::vector<DaemonTaskRecord>& tasks) {
    for (const DaemonTaskRecord& task : tasks) {
        if (task.gid.empty()) {
            if (!warned_missing_gid_) {
                warned_missing_gid_ = true;
                log_warning("Daemon reported a task without a gid (status \"" + task.status + "\")");
            }
            continue;
        }
        const auto keys = malformed_number_keys(task);
        if (keys.empty() || !warned_gids_.insert(task.gid).second) continue;
        std::string names;
        for (std::string_view key : keys) {
            if (!names.empty()) names += ", ";
            names += key;
        }
        log_warning("Daemon task " + task.gid + " reports values that are not numbers (" + names +
                    "); they count as missing");
    }
}

void SyncEngine::record_finished(const DaemonTaskRecord& task, const std::vector<std::string>& urls, double when) {
    // The gid first: whatever happens next, the task is never recorded twice.
    if (!task.gid.empty()) state_.ignored_gids.insert(task.gid);
    const long long size = static_cast<long long>(std::min<std::uint64_t>(decimal_or(task.total_length, 0), LLONG_MAX));
    std::lock_guard lock(state_.data_lock);
    for (const std::string& url : urls)
        state_.downloaded_history.insert_or_assign(url, make_history_record(url, when, size));
}

void SyncEngine::start_due_scan(double now) {
    const ConfigRecord& config = state_.config_data.record();
    // Each test only when the one before holds.
    if (state_.auto_sync_active.load() && config.get(settings::auto_scan_enabled) && !state_.scan_in_progress.load() &&
        now - state_.last_auto_scan_time >= static_cast<double>(config.get(settings::auto_scan_interval_min)) * 60) {
        state_.last_auto_scan_time = now;
        services_.trigger_all_profiles_scan();
    }
}

void SyncEngine::take_stopped_tasks(std::vector<DaemonTaskRecord>& stopped, std::vector<DaemonTaskRecord*>& shown) {
    // What is recorded is saved once, its events sent and its results dropped, also when a
    // later task makes the step fail.
    std::vector<const DaemonTaskRecord*> to_drop;
    std::vector<std::uint64_t> event_sizes;
    bool recorded = false;
    std::exception_ptr failure;
    try {
        for (DaemonTaskRecord& task : stopped) {
            // A task without a gid cannot be told apart from others: it counts as recorded
            // once the history holds all its URLs. (A task's URLs are read only where they
            // are needed: most failed tasks are only shown.)
            const bool recordable = task.status == "complete" || task.status == "error";
            const bool already = task.gid.empty()
                                     ? all_in_history(state_.downloaded_history,
                                                      recordable ? history_urls(task) : std::vector<std::string>{})
                                     : state_.ignored_gids.count(task.gid) != 0;
            const StoppedTaskAction action = classify_stopped_task(task, already);
            if (action == StoppedTaskAction::Record || action == StoppedTaskAction::RecordWithoutEvent) {
                record_finished(task, history_urls(task), services_.clock());
                recorded = true;
                if (action == StoppedTaskAction::Record) event_sizes.push_back(decimal_or(task.total_length, 0));
            }
            if (action == StoppedTaskAction::Show) shown.push_back(&task);
            else if (action != StoppedTaskAction::Skip) to_drop.push_back(&task);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (recorded) services_.save_history(state_.downloaded_history);
    for (std::uint64_t size : event_sizes) {
        const long long bytes = static_cast<long long>(std::min<std::uint64_t>(size, LLONG_MAX));
        services_.send_telemetry_event(state_.config_data.record(), "download_complete",
                                       {{"size_mb", telemetry_size_mb(bytes)}});
    }
    for (const DaemonTaskRecord* task : to_drop) daemon_.remove_download_result(task->gid);
    if (failure) std::rethrow_exception(failure);
}

TickResult SyncEngine::poll_tick() {
    const double now = services_.clock();
    start_due_scan(now);
    apply_speed_schedules(now);

    std::vector<DaemonTaskRecord> active = daemon_.tell_active();
    std::vector<DaemonTaskRecord> waiting = daemon_.tell_waiting(0, kListSize);
    std::vector<DaemonTaskRecord> stopped = daemon_.tell_stopped(0, kListSize);
    warn_about_odd_tasks(active);
    warn_about_odd_tasks(waiting);
    warn_about_odd_tasks(stopped);

    // Finished and failed tasks, then the running and queued ones unless recorded or removed.
    std::vector<DaemonTaskRecord*> shown;  // into the three lists, moved out only when grouped
    shown.reserve(stopped.size() + active.size() + waiting.size());
    take_stopped_tasks(stopped, shown);
    for (auto* list : {&active, &waiting}) {
        for (DaemonTaskRecord& task : *list) {
            if (!state_.ignored_gids.count(task.gid)) shown.push_back(&task);
        }
    }

    TickResult result;
    for (const DaemonTaskRecord* task : shown) result.total_speed_bytes += decimal_or(task->download_speed, 0);
    result.groups = grouper_.group(shown, get_profile_local_dirs(state_.config_data.profiles()));
    result.total_speed_text = total_speed_text(state_.curr_lang, result.total_speed_bytes);
    return result;
}

bool SyncEngine::schedule_limiting_now() const {
    return schedule_limiting(state_.config_data.get(settings::schedule_active_mode), state_.schedule,
                             services_.clock());
}

void SyncEngine::on_speed_slider_changed(double value) {
    const double val = round_one_decimal(value);
    controls_.set_entry_text(speed_text(val));
    daemon_.change_speed_limit(val);
    if (!schedule_limiting_now()) state_.config_data.set(settings::global_speed_limit, val);
}

void SyncEngine::apply_speed(double speed_mb_s) {
    controls_.set_slider_value(slider_position(speed_mb_s));
    on_speed_slider_changed(speed_mb_s);
}

void SyncEngine::on_speed_entry_changed() {
    const std::optional<double> val = parse_speed_entry(controls_.entry_text());
    if (!val) {
        // Not a number: the entry shows the slider's value again; nothing is sent or stored.
        controls_.set_entry_text(speed_text(round_one_decimal(controls_.slider_value())));
        return;
    }
    controls_.set_slider_value(slider_position(*val));
    controls_.set_entry_text(speed_text(*val));
    daemon_.change_speed_limit(*val);
    if (!schedule_limiting_now()) state_.config_data.set(settings::global_speed_limit, *val);
}

void SyncEngine::apply_speed_schedules(double now) {
    const ConfigRecord& config = state_.config_data.record();
    const std::string mode = config.get(settings::schedule_active_mode);
    const auto global_limit = [&config] { return config.get(settings::global_speed_limit); };
    ScheduleStep step;
    if (mode == "B") {
        DailyWindowSettings daily;
        daily.start_hm = hm_text(config.get(settings::daily_start_h), config.get(settings::daily_start_m));
        daily.end_hm = hm_text(config.get(settings::daily_end_h), config.get(settings::daily_end_m));
        daily.eco_mb = config.get(settings::daily_eco_speed);
        step = daily_window_step(daily, local_hm(services_.clock()), global_limit, state_.schedule, state_.curr_lang);
    } else if (mode == "A") {
        CountdownSettings countdown;
        countdown.delay_h = config.get(settings::countdown_delay_h);
        countdown.target_mb = config.get(settings::countdown_target_mb);
        countdown.duration_h = config.get(settings::countdown_duration_h);
        step =
            countdown_step(countdown, now, controls_.slider_value(), global_limit, state_.schedule, state_.curr_lang);
    } else {
        controls_.set_schedule_status("", std::nullopt);
        return;
    }
    controls_.set_schedule_status(step.label_text, step.label_state);
    if (step.clear_mode) state_.config_data.set(settings::schedule_active_mode, std::string());
    if (step.apply_speed) apply_speed(*step.apply_speed);
    for (const std::string& line : step.log_lines) log_info(line);
}

void SyncEngine::toggle_group_pause(const std::string& gkey, bool is_paused) {
    std::vector<DaemonTaskRecord> tasks = daemon_.tell_active();
    std::vector<DaemonTaskRecord> waiting = daemon_.tell_waiting(0, kListSize);
    tasks.insert(tasks.end(), std::make_move_iterator(waiting.begin()), std::make_move_iterator(waiting.end()));
    const std::vector<std::string> dirs = get_profile_local_dirs(state_.config_data.profiles());
    for (const DaemonTaskRecord& task : tasks) {
        if (get_task_group_key(task, dirs).key != gkey) continue;
        if (is_paused) daemon_.unpause(task.gid);
        else daemon_.pause(task.gid);
    }
}

void SyncEngine::remove_group_tasks(const std::string& gkey) {
    std::vector<DaemonTaskRecord> tasks = daemon_.tell_active();
    for (auto&& list : {daemon_.tell_waiting(0, kListSize), daemon_.tell_stopped(0, kListSize)})
        tasks.insert(tasks.end(), list.begin(), list.end());
    const std::vector<std::string> dirs = get_profile_local_dirs(state_.config_data.profiles());
    for (const DaemonTaskRecord& task : tasks) {
        if (get_task_group_key(task, dirs).key != gkey) continue;
        daemon_.remove(task.gid);
        state_.ignored_gids.insert(task.gid);
        daemon_.remove_download_result(task.gid);
    }
}

SyncButtonLook SyncEngine::toggle_auto_sync_mode() {
    if (!state_.auto_sync_active.load()) {
        state_.auto_sync_active.store(true);
        daemon_.unpause_all();
        services_.trigger_all_profiles_scan();
        return sync_button_look(true, state_.curr_lang);
    }
    state_.auto_sync_active.store(false);
    daemon_.pause_all();
    return sync_button_look(false, state_.curr_lang);
}

bool SyncEngine::clear_download_history() {
    {
        std::lock_guard lock(state_.data_lock);
        state_.downloaded_history.clear();
    }
    std::error_code error;
    const std::filesystem::path file(HISTORY_FILE);
    if (std::filesystem::exists(file, error)) std::filesystem::remove(file, error);
    if (error) {
        log_error("Failed to delete history file: " + error.message());
        return false;
    }
    return true;
}

void SyncEngine::apply_saved_transfer_settings() {
    send_saved_transfer_settings();
    show_saved_speed_limit();
}

void SyncEngine::send_saved_transfer_settings() {
    const ConfigRecord& config = state_.config_data.record();
    daemon_.change_global_option(clamp_to_int(config.get(settings::global_max_concurrent)),
                                 clamp_to_int(config.get(settings::global_max_connections)),
                                 config.get(settings::global_speed_limit));
}

void SyncEngine::show_saved_speed_limit() {
    const double limit = state_.config_data.get(settings::global_speed_limit);
    controls_.set_slider_value(slider_position(limit));
    controls_.set_entry_text(speed_text(limit));
}

}  // namespace brisvane
