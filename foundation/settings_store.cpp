/*
 * Applies edits to the settings record, saves it and tells listeners which keys changed. change()
 * and change_unsaved() snapshot the record, run the edit under the shared mutex, diff the snapshot
 * against the result with changed_keys() and pass any changed keys to notify(). change() runs the
 * saver between the edit and the notice. The mutex is held only while the record is edited or
 * copied for another thread.
 */
#include "foundation/settings_store.h"

#include <algorithm>
#include <utility>

namespace brisvane {
namespace {

// The keys whose stored values differ between `before` and `after`, in the order of `after`
// (then the keys `after` no longer holds).
std::vector<std::string> changed_keys(const ConfigRecord& before, const ConfigRecord& after) {
    // For "profiles" the parsed list and whether a list is held are compared as well as the stored
    // value. Any other key counts as changed when it is new or when its stored value differs.
    std::vector<std::string> keys;
    for (const std::string& key : after.keys()) {
        const bool differs = key == "profiles" ? before.profiles() != after.profiles() ||
                                                     before.holds_profile_list() != after.holds_profile_list() ||
                                                     before.stored(key) != after.stored(key)
                                               : before.stored(key) != after.stored(key) || !before.contains(key);
        if (differs) keys.push_back(key);
    }
    for (const std::string& key : before.keys())
        if (!after.contains(key)) keys.push_back(key);
    return keys;
}

}  // namespace

SettingsStore::SettingsStore(std::mutex& lock, ConfigRecord record, Saver save)
    : lock_(lock), record_(std::move(record)), save_(std::move(save)) {
    if (!save_) save_ = [](const ConfigRecord& config, std::string* error) { return save_config(config, error); };
}

bool SettingsStore::change(const std::function<void(ConfigRecord&)>& edit, std::string* error) {
    const ConfigRecord before = record_;
    {
        std::lock_guard guard(lock_);
        edit(record_);
    }
    // The saver runs outside the lock. Listeners are told even when saving fails, since the edit
    // stays in the record.
    const bool saved = save_(record_, error);
    notify(changed_keys(before, record_));
    return saved;
}

void SettingsStore::change_unsaved(const std::function<void(ConfigRecord&)>& edit) {
    const ConfigRecord before = record_;
    {
        std::lock_guard guard(lock_);
        edit(record_);
    }
    notify(changed_keys(before, record_));
}

bool SettingsStore::save(std::string* error) {
    return save_(record_, error);
}

int SettingsStore::listen(Listener listener) {
    listeners_.emplace_back(next_listener_, std::move(listener));
    return next_listener_++;
}

void SettingsStore::unlisten(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void SettingsStore::notify(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    // A listener may add or take off listeners.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener(keys);
}

std::vector<ProfileRecord> SettingsStore::copy_profiles() const {
    std::lock_guard guard(lock_);
    return record_.profiles();
}

}  // namespace brisvane
