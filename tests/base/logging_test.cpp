#include "base/logging.h"

#include "base/log_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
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

// ---- Long messages: a bounded head, and masking that still holds over it ----

namespace brisvane {
namespace {

// Bytes allocated by this thread while a counter is running: the logger's own cost of a call.
// (ThreadSanitizer brings an operator new of its own: there the count is not taken.)
thread_local std::size_t* allocation_counter = nullptr;

#if defined(__SANITIZE_THREAD__)
#define BRISVANE_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRISVANE_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef BRISVANE_COUNTS_ALLOCATIONS
#define BRISVANE_COUNTS_ALLOCATIONS 1
#endif

}  // namespace
}  // namespace brisvane

#if BRISVANE_COUNTS_ALLOCATIONS
void* operator new(std::size_t size) {
    if (brisvane::allocation_counter) *brisvane::allocation_counter += size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace brisvane {
namespace {

TEST(LogMessageText, ShortMessagesAreWholeLongOnesAHeadAndWhatWasLeftOut) {
    struct Case {
        std::string message;
        std::size_t max;
        std::string shown;
    };
    const Case cases[] = {
        {"fits exactly", 12, "fits exactly"},
        {"one two three four", 8, "one two ... [10 bytes left out]"},
        // A character is never split, nor an escape (which counts at its own length).
        {"ab\xE4\xB8\xAD\xE6\x96\x87 rest", 6, "ab\xE4\xB8\xAD ... [8 bytes left out]"},
        {"tab\there", 5, "tab ... [5 bytes left out]"},
        // The last run of address or GUID characters goes with the cut, and so does a control
        // character just before it (its escape ends in such characters).
        {"mail to bob.smith@example.com today", 20, "mail to ... [27 bytes left out]"},
        {"id 0F8FAD5B-D9CB-469F-A165-70867728950E", 34, "id ... [36 bytes left out]"},
        {"line\none\ttwo", 7, "line ... [8 bytes left out]"},
        {"\x1b\x1b\x1b", 6, "... [3 bytes left out]"},
        {"https://h/aaaa/bbbb", 14, "https://h/ ... [9 bytes left out]"},
    };
    for (const Case& c : cases) EXPECT_EQ(log_message_text(c.message, c.max), c.shown) << c.message;
}

// Wherever a line is cut, masking what is kept shows nothing that masking the whole line hides:
// not a secret value, not part of an e-mail address, not the masked digits of a GUID.
TEST(LogMessageText, ASecretCutInHalfDoesNotLeak) {
    struct Secret {
        std::string text;                 // placed in the line
        std::vector<std::string> hidden;  // what masking the whole line hides of it
    };
    const Secret secrets[] = {
        {"password: 'hunter2hunter2'", {"hun", "ter", "r2h"}},
        {"token=abcdefghij", {"abc", "def", "ghi", "hij"}},
        {"bob.smith@example.com", {"bob", "smi", "th@", "exa", "mpl"}},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", {"708", "677", "289", "50E"}},
    };
    for (const Secret& s : secrets) {
        const std::string line = "ready to send " + s.text + " now";
        ASSERT_EQ(mask_log_line(line).find(s.hidden[0]), std::string::npos) << line;
        for (std::size_t max = 1; max < line.size(); ++max) {
            const std::string shown = mask_log_line(log_message_text(line, max));
            for (const std::string& piece : s.hidden)
                EXPECT_EQ(shown.find(piece), std::string::npos) << "cut at " << max << ": " << shown;
        }
    }
}

// A line of megabytes costs the logger what its head costs, and reaches standard error and every
// handler as that head.
TEST(Logging, AHugeMessageReachesEveryOutputAsABoundedHead) {
    configure_logging();
    for (const std::size_t size : {std::size_t(2) << 20, std::size_t(100) << 20}) {
        std::string message = "skipped: on another server: https://h/";
        while (message.size() + 10 < size) message += "folder/";
        message += " secret=x";
        auto capture = std::make_shared<Capture>();
        add_log_handler(capture);
        testing::internal::CaptureStderr();
        std::size_t allocated = 0;
        allocation_counter = &allocated;
        log_warning(message);
        allocation_counter = nullptr;
        const std::string err = testing::internal::GetCapturedStderr();
        remove_log_handler(capture);

        ASSERT_EQ(capture->records.size(), 1u);
        const std::string& shown = capture->records[0].message;
        const std::size_t head = shown.find(" ... [");
        ASSERT_NE(head, std::string::npos);
        EXPECT_GT(head, LOG_MESSAGE_MAX_BYTES - 8);  // cut after the last whole "folder/"
        EXPECT_LE(head, LOG_MESSAGE_MAX_BYTES);
        EXPECT_EQ(shown.substr(0, head), message.substr(0, head));
        const std::string tail = " ... [" + std::to_string(message.size() - head) + " bytes left out]";
        EXPECT_EQ(shown.substr(head), tail);
        EXPECT_EQ(err.size(), err.find("[WARNING] ") + 10 + shown.size() + 1);
        EXPECT_NE(err.find(tail + "\n"), std::string::npos);
        // Each output holds a few copies of the head, nothing of the size of the message.
        if (BRISVANE_COUNTS_ALLOCATIONS) EXPECT_LT(allocated, 16 * LOG_MESSAGE_MAX_BYTES) << size;
    }
}

}  // namespace
}  // namespace brisvane
