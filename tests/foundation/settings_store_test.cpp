/*
 * Tests SettingsStore, which sends each write through a save callback and then tells its listeners
 * which keys changed. The store is built on a mutex owned by the caller, so a thread holding that
 * mutex holds writes off. The Store fixture counts the saves, can be told to make them fail, and
 * records every key list its listener hears.
 */
#include "foundation/settings_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace brisvane {
namespace {

using namespace std::chrono_literals;

// A store whose saves are counted (and can be made to fail), with what its listener heard.
struct Store {
    // Handed to the store, which takes it for writes; the second test locks it from outside to
    // stand in for a reader.
    std::mutex lock;
    int saves = 0;
    bool fail = false;
    std::vector<std::vector<std::string>> heard;
    // The save callback counts every call. When fail is set it writes the error text, but only if
    // a destination was given, and returns false.
    SettingsStore store{lock, ConfigRecord(), [this](const ConfigRecord&, std::string* error) {
                            ++saves;
                            if (fail && error) *error = "Failed to save config: disk full";
                            return !fail;
                        }};
    Store() {
        // Registered in the constructor so that every write a test makes is heard, the first one
        // included.
        store.listen([this](const std::vector<std::string>& keys) { heard.push_back(keys); });
    }
};

TEST(SettingsStore, AWriteSavesAndTellsTheListenersWhatChanged) {
    Store s;
    EXPECT_TRUE(s.store.set(settings::theme, std::string("Light")));
    EXPECT_EQ(s.saves, 1);
    EXPECT_EQ(s.store.get(settings::theme), "Light");
    EXPECT_TRUE(s.store.change([](ConfigRecord& c) {
        c.set(settings::global_max_concurrent, 3);
        c.append_profile(make_profile("second", "", "", SecretText(), "/", ""));
    }));
    EXPECT_EQ(s.saves, 2) << "one save for the change";
    // The change stays in memory without a save, but listeners are still told of it, as the third
    // entry of heard shows.
    s.store.change_unsaved([](ConfigRecord& c) { c.set(settings::active_profile_index, 1); });
    EXPECT_EQ(s.saves, 2) << "kept in memory only";
    s.store.set(settings::theme, std::string("Light"));  // as it is: saved, nothing to tell
    // change reports both keys its lambda touched in one notice, and the unchanged theme write
    // adds no entry, so heard holds three lists.
    EXPECT_EQ(s.heard, (std::vector<std::vector<std::string>>{
                           {"theme"}, {"global_max_concurrent", "profiles"}, {"active_profile_index"}}));

    s.fail = true;
    std::string error;
    EXPECT_FALSE(s.store.set(settings::autostart_enabled, true, &error));
    EXPECT_EQ(error, "Failed to save config: disk full");
    // A failed save returns false with the error, yet the new value stays in force in memory.
    EXPECT_TRUE(s.store.get(settings::autostart_enabled)) << "in force for this run all the same";
}

// A write waits for a thread that holds the lock to copy the profiles.
TEST(SettingsStore, WritesWaitForAThreadHoldingTheLock) {
    Store s;
    std::unique_lock reader(s.lock);
    auto write = std::async(std::launch::async, [&] {
        s.store.change([](ConfigRecord& c) { c.append_profile(make_profile("new", "", "", SecretText(), "/", "")); });
    });
    // A timeout shows the write is still blocked on the mutex held by reader.
    EXPECT_EQ(write.wait_for(300ms), std::future_status::timeout);
    // Called by the thread that holds the lock, so this read must not take the lock itself.
    EXPECT_EQ(s.store.profiles().size(), 1u) << "changed while the lock was held";
    reader.unlock();
    write.get();
    // Once the lock is released the blocked write completes, and the copy holds the default
    // profile plus the new one.
    const std::vector<ProfileRecord> copy = s.store.copy_profiles();
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[1].name, "new");
}

}  // namespace
}  // namespace brisvane
