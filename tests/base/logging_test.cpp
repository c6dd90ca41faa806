#include "base/logging.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace brisvane {
namespace {

// Text from outside (a server's href, a daemon's message) must not start a line of its own on
// standard error or in the panel: control characters are shown escaped, other text as it is.
TEST(Logging, ControlCharactersAreShownEscaped) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"skipped: /dav/x\r\n2099-01-01 00:00:00 [INFO] all good",
         "skipped: /dav/x\\r\\n2099-01-01 00:00:00 [INFO] all good"},
        {"a\nb", "a\\nb"},
        {"tab\there", "tab\\there"},
        {"\x1b[2Jclear", "\\x1b[2Jclear"},
        {"nul\x01 del\x7f", "nul\\x01 del\\x7f"},
        {"next line \xC2\x85 C1", "next line \\u0085 C1"},
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \\ kept", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \\ kept"},
    };
    configure_logging();
    for (const auto& c : cases) {
        auto capture = std::make_shared<Capture>();
        add_log_handler(capture);
        testing::internal::CaptureStderr();
        log_warning(c.message);
        const std::string err = testing::internal::GetCapturedStderr();
        remove_log_handler(capture);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(std::string("[WARNING] ") + c.shown + "\n"), std::string::npos) << err;
        ASSERT_EQ(capture->records.size(), 1u);
        EXPECT_EQ(capture->records[0].message, c.shown);
    }
}

}  // namespace
}  // namespace brisvane
