/*
 * A gtest fixture whose SetUp makes a folder named from two random_device draws and saves eight
 * environment variables. It points HOME at the folder and unsets both XDG overrides, so paths
 * derive from HOME. TearDown restores each saved value and removes the folder.
 */
#pragma once
// A temporary home: HOME and the XDG folders point into a fresh temporary folder, restored after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brisvane::platform::testing_support {

class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        home_ =
            std::filesystem::temp_directory_path() / ("brisvane-home-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(home_);
        for (const char* n :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG", "DISPLAY"}) {
            const char* v = std::getenv(n);
            // An unset variable is saved as nullopt, so TearDown unsets it again instead of
            // keeping a value a test set.
            saved_.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
        }
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        for (const auto& [n, v] : saved_) {
            if (v) setenv(n.c_str(), v->c_str(), 1);
            else unsetenv(n.c_str());
        }
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    std::filesystem::path home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace brisvane::platform::testing_support
