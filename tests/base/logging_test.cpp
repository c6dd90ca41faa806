#include "base/logging.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace brisvane {
namespace {

struct Capture : LogHandler {
    std::vector<LogRecord> records;
    void emit(const LogRecord& r) noexcept override { records.push_back(r); }
};

TEST(Logging, LineFormatAndLevelFilter) {
    configure_logging();
    auto capture = std::make_shared<Capture>();
    add_log_handler(capture);
    log_debug("dropped");
    log_info("kept");
    log_error("also kept");
    remove_log_handler(capture);
    log_info("after removal");
    ASSERT_EQ(capture->records.size(), 2u);
    EXPECT_EQ(capture->records[0].message, "kept");
    std::string line = format_log_line(capture->records[1]);
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[ERROR\] also kept)"))) << line;
}

}  // namespace
}  // namespace brisvane

namespace brisvane {
namespace {

TEST(Logging, StandardErrorLinesAreMasked) {
    configure_logging();
    auto capture = std::make_shared<Capture>();
    add_log_handler(capture);
    testing::internal::CaptureStderr();
    log_warning("login password: 'hunter2' for bob@example.com");
    const std::string err = testing::internal::GetCapturedStderr();
    remove_log_handler(capture);
    EXPECT_NE(err.find("[WARNING] login password=***MASKED*** for ***@***.com\n"), std::string::npos) << err;
    ASSERT_EQ(capture->records.size(), 1u);
    EXPECT_EQ(capture->records[0].message, "login password: 'hunter2' for bob@example.com")
        << "handlers get the bare record and mask it themselves";
}

}  // namespace
}  // namespace brisvane
