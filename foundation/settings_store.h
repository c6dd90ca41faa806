#pragma once
// The program's settings record as the application owns it: read on the event-loop thread, the
// one writer, and copied from under a lock by the threads that need it (the scan threads take
// the profile list). Every write takes the lock, saves the settings file (crash-safe) and then
// tells whoever listens which settings changed.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/settings.h"

namespace brisvane {

class SettingsStore {
public:
    // Writes the settings file; true when it was written, else `error` gets the line logged.
    using Saver = std::function<bool(const ConfigRecord& config, std::string* error)>;
    // Told, after a write, the keys whose stored values changed (in the record's order).
    using Listener = std::function<void(const std::vector<std::string>& keys)>;

    // `lock` guards the record against the threads that copy from it; `save` writes the file
    // (save_config when empty).
    SettingsStore(std::mutex& lock, ConfigRecord record, Saver save = {});

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // ---- event-loop thread
    const ConfigRecord& record() const { return record_; }
    template <typename T>
    T get(const Setting<T>& setting) const {
        return record_.get(setting);
    }
    const std::vector<ProfileRecord>& profiles() const { return record_.profiles(); }

    // One setting written, then saved. False when the file could not be written (logged; the
    // value stays in force for this run).
    template <typename T, typename V>
    bool set(const Setting<T>& setting, V value, std::string* error = nullptr) {
        return change([&](ConfigRecord& record) { record.set(setting, std::move(value)); }, error);
    }
    // Several writes under the lock at once, then one save.
    bool change(const std::function<void(ConfigRecord&)>& edit, std::string* error = nullptr);
    // A write kept in memory only: it reaches the file with the next save.
    void change_unsaved(const std::function<void(ConfigRecord&)>& edit);
    // Saves the record as it stands.
    bool save(std::string* error = nullptr);

    // Adds a listener; the number it returns takes it off again.
    int listen(Listener listener);
    void unlisten(int id);

    // ---- any thread
    std::vector<ProfileRecord> copy_profiles() const;

private:
    void notify(const std::vector<std::string>& keys);

    std::mutex& lock_;
    ConfigRecord record_;
    Saver save_;
    std::vector<std::pair<int, Listener>> listeners_;
    int next_listener_ = 1;
};

}  // namespace brisvane
