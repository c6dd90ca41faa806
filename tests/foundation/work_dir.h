/*
 * SetUp creates a randomly named folder under the system temp directory and makes it the working
 * directory. It points XDG_DATA_HOME and XDG_CONFIG_HOME at its data subfolder and installs a
 * LineCapture log handler. TearDown removes the handler, restores the old directory and deletes
 * the folder; the environment variables stay set. Tests use write_file and read_file for exact
 * bytes, and listing for which files a run left behind.
 */
#pragma once
// Test fixture: a fresh temporary folder made the working directory (the settings and history
// files are opened by bare name), user data folders pointed into it, and the log lines of the
// test captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/logging.h"
#include "support/environment.h"

namespace brisvane::testing_support {

using testing::set_env;

// Keeps every record it is given, in order, so tests can check levels and messages; joined renders
// them for failure messages.
struct LineCapture : LogHandler {
    std::vector<LogRecord> records;
    void emit(const LogRecord& r) noexcept override { records.push_back(r); }
    std::string joined() const {
        std::string out;
        for (const auto& r : records) out += std::string(level_name(r.level)) + " " + r.message + "\n";
        return out;
    }
};

class WorkDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ =
            std::filesystem::temp_directory_path() / ("brisvane-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        old_cwd_ = std::filesystem::current_path();
        // current_path changes the working directory of the whole process, so bare file names in
        // the code under test resolve inside dir_.
        std::filesystem::current_path(dir_);
        set_env("XDG_DATA_HOME", (dir_ / "data").string());
        set_env("XDG_CONFIG_HOME", (dir_ / "data" / "config").string());
        configure_logging();
        add_log_handler(log_);
    }
    void TearDown() override {
        remove_log_handler(log_);
        // The old directory is restored before removal. The error_code form of remove_all reports
        // failure without throwing out of TearDown.
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static void write_file(const std::string& name, const std::string& text) {
        // Binary mode prevents any line-end translation, so files are written and compared byte
        // for byte.
        std::ofstream out(name, std::ios::binary);
        out << text;
    }
    static std::string read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool exists(const std::string& name) { return std::filesystem::exists(name); }
    // Names in the working directory other than the data folder.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        // Sorted file names only, so tests can index them; the config file sorts before its
        // ".damaged-" copy.
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path().filename() != "data") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir_;
    std::filesystem::path old_cwd_;
    // Held by shared_ptr so that the logging registry and the fixture share one handler.
    std::shared_ptr<LineCapture> log_ = std::make_shared<LineCapture>();
};

}  // namespace brisvane::testing_support
