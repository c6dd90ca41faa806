/*
 * Sits between the window and the download daemon. On each tick, the event-loop thread starts a
 * due automatic scan and steps the speed schedule. It then queues the daemon queries on the job
 * runner, whose job picks finished tasks to record, groups the rest for display and hands the
 * result back to the loop. There `apply_records` updates the history map and queues the save, the
 * telemetry events and the removal of results, in that order. Speed changes from the slider, the
 * entry or a schedule go through `send_speed`, which keeps only the latest pending value. `alive_`
 * lets callbacks posted to the loop be skipped once the engine is gone.
 */
#include "app/sync_engine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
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

// The largest number of waiting or stopped tasks asked of the daemon per call.
constexpr int kListSize = 1000;

// Out-of-range settings are clamped rather than wrapped: 5000000000 becomes INT_MAX.
int clamp_to_int(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// An empty URL list counts as all present.
bool all_in_history(std::mutex& data_lock, const HistoryMap& history, const std::vector<std::string>& urls) {
    std::lock_guard lock(data_lock);
    for (const std::string& url : urls)
        if (!history.contains(url)) return false;
    return true;
}

// Seconds on the steady clock, whose start is arbitrary, so only differences between two readings
// mean anything.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// `post_to_loop` is left empty here, so `to_loop` runs callbacks at once unless the caller sets
// it. The scan trigger keeps a reference to `state`.
EngineServices default_engine_services(AppState& state) {
    EngineServices services;
    services.clock = [] { return wall_time_now(); };
    services.steady_clock = steady_seconds;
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

SyncEngine::SyncEngine(AppState& state, DownloadDaemon& daemon, SpeedControls& controls, EngineServices services,
                       std::unique_ptr<JobRunner> jobs)
    : state_(state),
      daemon_(daemon),
      controls_(controls),
      services_(std::move(services)),
      jobs_(jobs ? std::move(jobs) : std::make_unique<EngineWorker>()) {
    // The constructor, every tick and `schedule_limiting_now` call this clock, so it must never be
    // empty.
    if (!services_.steady_clock) services_.steady_clock = steady_seconds;
    // The automatic scan's interval counts on the steady clock from here.
    state_.last_auto_scan_time = services_.steady_clock();
}

SyncEngine::~SyncEngine() {
    // Stops and joins the worker before the other members go, so queued jobs still running, such
    // as a kept history save, find `state_`, `daemon_` and `services_` alive.
    jobs_.reset();
}

void SyncEngine::to_loop(std::function<void()> fn) {
    if (!services_.post_to_loop) {
        fn();
        return;
    }
    // Only a weak pointer travels with the callback. If `alive_` is gone when the loop runs it,
    // the lock fails and `fn` is skipped.
    services_.post_to_loop([alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

void SyncEngine::warn_about_odd_tasks(const std::vector<DaemonTaskRecord>& tasks) {
    for (const DaemonTaskRecord& task : tasks) {
        if (task.gid.empty()) {
            // A missing gid is warned about once for the engine's lifetime, whatever the task.
            if (!warned_missing_gid_) {
                warned_missing_gid_ = true;
                log_warning("Daemon reported a task without a gid (status \"" + task.status + "\")");
            }
            continue;
        }
        const auto keys = malformed_number_keys(task);
        // `insert(...).second` is false for a gid already warned about, so each gid is reported at
        // most once.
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

void SyncEngine::start_due_scan(double now) {
    const ConfigRecord& config = state_.config_data.record();
    // Each test only when the one before holds.
    if (state_.auto_sync_active.load() && config.get(settings::auto_scan_enabled) && !state_.scan_in_progress.load() &&
        now - state_.last_auto_scan_time >= static_cast<double>(config.get(settings::auto_scan_interval_min)) * 60) {
        state_.last_auto_scan_time = now;
        services_.trigger_all_profiles_scan();
    }
}

bool SyncEngine::start_tick(std::function<void(TickOutcome&)> done) {
    // Only one tick runs at a time; a call made while one is in flight returns false and does
    // nothing.
    if (tick_in_flight_) return false;
    tick_in_flight_ = true;
    run_tick(
        [this, done = std::move(done)](TickOutcome outcome) {
            tick_in_flight_ = false;
            done(outcome);
            // The outcome is moved into an empty job, so its memory is freed on the worker instead
            // of blocking the loop.
            jobs_->run([left = std::move(outcome)] {});  // freed on the worker, not the event loop
        },
        true);
    return true;
}

// A synchronous tick: the result is applied on the worker, this thread waits for it and then for
// the queued follow-up jobs, and any failure is rethrown.
TickResult SyncEngine::poll_tick() {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<TickOutcome> outcome;
    run_tick(
        [&](TickOutcome o) {
            std::lock_guard lock(mutex);
            outcome = std::move(o);
            cv.notify_all();
        },
        false);
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return outcome.has_value(); });
    }
    jobs_->wait_idle();  // the save, the events and the drops of what was recorded
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    return std::move(outcome->result);
}

void SyncEngine::run_tick(std::function<void(TickOutcome)> done, bool on_loop) {
    try {
        // A failure in the scan or schedule step reaches `done` at once, and no worker job is
        // queued.
        const double now = services_.steady_clock();
        start_due_scan(now);
        apply_speed_schedules(now);
    } catch (...) {
        done({{}, std::current_exception()});
        return;
    }
    // What the worker needs of the settings, read here where they are changed.
    std::vector<std::string> dirs = get_profile_local_dirs(state_.config_data.profiles());
    jobs_->run([this, dirs = std::move(dirs), lang = state_.curr_lang, done = std::move(done), on_loop] {
        // Held by a shared_ptr, so the `apply` lambda stays copyable for std::function and shares
        // the work.
        auto work = std::make_shared<TickWork>();
        try {
            collect_tick(*work, dirs, lang);
        } catch (...) {
            work->failure = std::current_exception();
        }
        auto apply = [this, work, done] {
            apply_records(*work);
            done({std::move(work->result), work->failure});
        };
        // For ticks started from the loop, the history map is changed on the loop thread;
        // otherwise it is changed on the worker.
        if (on_loop) to_loop(std::move(apply));
        else apply();
    });
}

void SyncEngine::take_stopped_tasks(std::vector<DaemonTaskRecord>& stopped, std::vector<DaemonTaskRecord*>& shown,
                                    TickWork& work) {
    // URLs recorded in this tick, not yet in the history: a task without a gid is told apart
    // from another only by them.
    std::set<std::string> recorded_now;
    const auto record = [&](const DaemonTaskRecord& task) {
        // The gid first: whatever happens next, the task is never recorded twice.
        if (!task.gid.empty()) state_.ignored_gids.insert(task.gid);
        // A missing or malformed length counts as 0, and values above LLONG_MAX are capped.
        const long long size =
            static_cast<long long>(std::min<std::uint64_t>(decimal_or(task.total_length, 0), LLONG_MAX));
        const double when = services_.clock();
        // Each URL of the task gets its own record with the same time and size.
        for (const std::string& url : history_urls(task)) {
            work.records.emplace_back(url, make_history_record(url, when, size));
            recorded_now.insert(url);
        }
    };
    for (DaemonTaskRecord& task : stopped) {
        // A task without a gid cannot be told apart from others: it counts as recorded once
        // the history holds all its URLs. (A task's URLs are read only where they are needed:
        // most failed tasks are only shown.)
        bool already = false;
        if (!task.gid.empty()) {
            already = state_.ignored_gids.count(task.gid) != 0;
        } else if (task.status == "complete" || task.status == "error") {
            const std::vector<std::string> urls = history_urls(task);
            // The records of this tick reach the history only in `apply_records`, so
            // `recorded_now` catches a duplicate earlier in the same list.
            already =
                all_in_history(state_.data_lock, state_.downloaded_history, urls) ||
                std::all_of(urls.begin(), urls.end(), [&](const std::string& u) { return recorded_now.count(u); });
        }
        switch (classify_stopped_task(task, already)) {
            case StoppedTaskAction::Record:
                record(task);
                work.event_sizes.push_back(decimal_or(task.total_length, 0));
                work.to_drop.push_back(task.gid);
                break;
            case StoppedTaskAction::RecordWithoutEvent:
                record(task);
                work.to_drop.push_back(task.gid);
                break;
            case StoppedTaskAction::DropResult: work.to_drop.push_back(task.gid); break;
            // The pointer points into `stopped`, which must outlive `shown`.
            case StoppedTaskAction::Show: shown.push_back(&task); break;
            case StoppedTaskAction::Skip: break;
        }
    }
}

void SyncEngine::apply_records(TickWork& work) {
    // The history map changes only here, where the window reads it; the worker then saves it,
    // reports the downloads and drops their results, in that order.
    const bool recorded = !work.records.empty();
    if (recorded) {
        std::lock_guard lock(state_.data_lock);
        // An existing URL is overwritten with the newer record.
        for (auto& [url, record] : work.records) state_.downloaded_history.insert_or_assign(url, std::move(record));
    }
    // The save runs also when the program ends before its turn.
    if (recorded) jobs_->run_to_the_end([this] { save_history_copy(); });
    // Every task with an event also has a drop, so no drops means there is nothing more to queue.
    if (work.to_drop.empty()) return;
    // The settings the events need, as they stand here.
    std::optional<ConfigRecord> config;
    // The settings are copied only when events will be sent, and as they stand now.
    if (!work.event_sizes.empty()) config = state_.config_data.record();
    jobs_->run([this, config = std::move(config), sizes = std::move(work.event_sizes), gids = std::move(work.to_drop)] {
        if (config) {
            for (std::uint64_t size : sizes) {
                const long long bytes = static_cast<long long>(std::min<std::uint64_t>(size, LLONG_MAX));
                services_.send_telemetry_event(*config, "download_complete", {{"size_mb", telemetry_size_mb(bytes)}});
            }
        }
        // Results are removed only after the events for them are sent.
        for (const std::string& gid : gids) daemon_.remove_download_result(gid);
    });
}

void SyncEngine::save_history() {
    jobs_->run_to_the_end([this] { save_history_copy(); });
}

void SyncEngine::save_history_copy() {
    // Serialises saves with `clear_download_history`. `data_lock` is held only for the copy, not
    // while the file is written.
    std::lock_guard file(history_file_lock_);
    HistoryMap copy;
    {
        std::lock_guard lock(state_.data_lock);
        copy = state_.downloaded_history;
    }
    services_.save_history(copy);
}

void SyncEngine::collect_tick(TickWork& work, const std::vector<std::string>& dirs, const std::string& lang) {
    std::vector<DaemonTaskRecord> active = daemon_.tell_active();
    // Each list holds at most `kListSize` tasks.
    std::vector<DaemonTaskRecord> waiting = daemon_.tell_waiting(0, kListSize);
    std::vector<DaemonTaskRecord> stopped = daemon_.tell_stopped(0, kListSize);
    warn_about_odd_tasks(active);
    warn_about_odd_tasks(waiting);
    warn_about_odd_tasks(stopped);

    // Finished and failed tasks, then the running and queued ones unless recorded or removed.
    std::vector<DaemonTaskRecord*> shown;  // into the three lists, moved out only when grouped
    shown.reserve(stopped.size() + active.size() + waiting.size());
    take_stopped_tasks(stopped, shown, work);
    for (auto* list : {&active, &waiting}) {
        for (DaemonTaskRecord& task : *list) {
            // Running and queued tasks are hidden once recorded, or once removed by
            // `remove_group_tasks`.
            if (!state_.ignored_gids.count(task.gid)) shown.push_back(&task);
        }
    }

    TickResult& result = work.result;
    // A speed that is missing or not a number adds 0.
    for (const DaemonTaskRecord* task : shown) result.total_speed_bytes += decimal_or(task->download_speed, 0);
    // `shown` points into the three local lists, so the grouping must be done before they go out
    // of scope.
    result.groups = grouper_.group(shown, dirs);
    result.total_speed_text = total_speed_text(lang, result.total_speed_bytes);
}

bool SyncEngine::schedule_limiting_now() const {
    return schedule_limiting(state_.config_data.get(settings::schedule_active_mode), state_.schedule,
                             services_.steady_clock());
}

void SyncEngine::on_speed_slider_changed(double value) {
    // The entry shows the rounded value, and the same value is sent and stored.
    const double val = round_one_decimal(value);
    controls_.set_entry_text(speed_text(val));
    send_speed(val);
    // While a schedule limits the speed, the saved global limit is left untouched, so it can be
    // restored later.
    if (!schedule_limiting_now()) state_.config_data.set(settings::global_speed_limit, val);
}

void SyncEngine::send_speed(double speed_mb_s) {
    // Records the speed last sent, which `limit_in_force` returns while a schedule limits.
    applied_speed_ = speed_mb_s;
    // A speed job still waiting at the end of the queue is replaced, so only the latest value
    // reaches the daemon.
    jobs_->run_latest("speed", [this, speed_mb_s] { daemon_.change_speed_limit(speed_mb_s); });
}

void SyncEngine::apply_speed(double speed_mb_s) {
    // Moves the slider, then takes the same path as a drag by the user.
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
    send_speed(*val);
    if (!schedule_limiting_now()) state_.config_data.set(settings::global_speed_limit, *val);
}

void SyncEngine::apply_speed_schedules(double now) {
    const ConfigRecord& config = state_.config_data.record();
    const std::string mode = config.get(settings::schedule_active_mode);
    const auto global_limit = [&config] { return config.get(settings::global_speed_limit); };
    ScheduleStep step;
    // Mode "B" steps the daily window and mode "A" the countdown; any other mode clears the status
    // label and changes nothing else.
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
    // A step that ends its schedule empties the stored mode, so later ticks take the last branch.
    if (step.clear_mode) state_.config_data.set(settings::schedule_active_mode, std::string());
    if (step.apply_speed) apply_speed(*step.apply_speed);
    for (const std::string& line : step.log_lines) log_info(line);
}

void SyncEngine::toggle_group_pause(const std::string& gkey, bool is_paused) {
    // The group directories are read on the loop thread and captured, so the worker never reads
    // the settings.
    jobs_->run([this, gkey, is_paused, dirs = get_profile_local_dirs(state_.config_data.profiles())] {
        std::vector<DaemonTaskRecord> tasks = daemon_.tell_active();
        std::vector<DaemonTaskRecord> waiting = daemon_.tell_waiting(0, kListSize);
        tasks.insert(tasks.end(), std::make_move_iterator(waiting.begin()), std::make_move_iterator(waiting.end()));
        for (const DaemonTaskRecord& task : tasks) {
            if (get_task_group_key(task, dirs).key != gkey) continue;
            // The flag tells the group's present state: a paused group is resumed, a running one
            // is paused.
            if (is_paused) daemon_.unpause(task.gid);
            else daemon_.pause(task.gid);
        }
    });
}

void SyncEngine::remove_group_tasks(const std::string& gkey) {
    jobs_->run([this, gkey, dirs = get_profile_local_dirs(state_.config_data.profiles())] {
        std::vector<DaemonTaskRecord> tasks = daemon_.tell_active();
        // Stopped tasks are included, so the results of the group's finished tasks go as well.
        for (auto&& list : {daemon_.tell_waiting(0, kListSize), daemon_.tell_stopped(0, kListSize)})
            tasks.insert(tasks.end(), list.begin(), list.end());
        for (const DaemonTaskRecord& task : tasks) {
            if (get_task_group_key(task, dirs).key != gkey) continue;
            daemon_.remove(task.gid);
            // Ignored from now on, so no later tick shows or records the task.
            state_.ignored_gids.insert(task.gid);
            daemon_.remove_download_result(task.gid);
        }
    });
}

SyncButtonLook SyncEngine::toggle_auto_sync_mode() {
    // Starting also resumes every daemon task and triggers a scan pass at once, without waiting
    // for the interval.
    if (!state_.auto_sync_active.load()) {
        state_.auto_sync_active.store(true);
        jobs_->run([this] { daemon_.unpause_all(); });
        services_.trigger_all_profiles_scan();
        return sync_button_look(true, state_.curr_lang);
    }
    state_.auto_sync_active.store(false);
    jobs_->run([this] { daemon_.pause_all(); });
    return sync_button_look(false, state_.curr_lang);
}

bool SyncEngine::clear_download_history() {
    // Held across the whole clear, so a save in progress finishes first and a later one copies the
    // emptied map.
    std::lock_guard file_lock(history_file_lock_);
    {
        std::lock_guard lock(state_.data_lock);
        state_.downloaded_history.clear();
    }
    std::error_code error;
    const std::filesystem::path file(HISTORY_FILE);
    // An error from `exists` or from `remove` makes the call return false; the map stays cleared
    // in memory either way.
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

double SyncEngine::limit_in_force() const {
    // A speed already sent while a schedule limits wins over the saved global limit.
    if (applied_speed_ && schedule_limiting_now()) return *applied_speed_;
    return state_.config_data.get(settings::global_speed_limit);
}

void SyncEngine::send_saved_transfer_settings() {
    const ConfigRecord& config = state_.config_data.record();
    // Clamped because the daemon call takes int.
    const int concurrent = clamp_to_int(config.get(settings::global_max_concurrent));
    const int connections = clamp_to_int(config.get(settings::global_max_connections));
    const double limit = limit_in_force();
    // Recorded before queueing, so the value counts as sent as soon as the job is queued.
    applied_speed_ = limit;
    jobs_->run(
        [this, concurrent, connections, limit] { daemon_.change_global_option(concurrent, connections, limit); });
}

void SyncEngine::show_saved_speed_limit() {
    const double limit = limit_in_force();
    controls_.set_slider_value(slider_position(limit));
    controls_.set_entry_text(speed_text(limit));
}

}  // namespace brisvane
