/*
 * Tests the masking rules for log lines and PipelineLogHandler, which buffers masked lines and
 * forwards them to a callback. Secret pairs become key=***MASKED***, e-mail addresses become
 * ***@***.com, and the last group of an upper-case GUID becomes asterisks. mask_log_line chains
 * the rules, and the GUID rule sees the e-mail rule's output. The handler keeps a bounded buffer
 * of recent lines joined by newlines and reports a throwing callback on stderr. It also keeps each
 * line whole when several threads emit at once.
 */
#include "foundation/log_handler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace brisvane {
namespace {

// Builds an Info record with the remaining fields empty, since the handler tests only read the
// message.
LogRecord record(std::string message) {
    return LogRecord{LogLevel::Info, std::move(message), {}};
}

struct MaskCase {
    const char* in;
    const char* out;
};

TEST(Masking, SecretPairs) {
    // Keys match case-insensitively and may end a longer word. ": " and " = " become "=", and
    // quotes around the value are dropped. The value runs up to white space, so "abc,def" is
    // masked as one value. An empty value is not masked.
    const MaskCase cases[] = {
        {"login password: 'hunter2' ok", "login password=***MASKED*** ok"},
        {"password=abc token = \"xyz\"", "password=***MASKED*** token=***MASKED***"},
        {"PassWord:secret", "PassWord=***MASKED***"},
        {"API_KEY=1 api-key:2 apikey=3 api key=4",
         "API_KEY=***MASKED*** api-key=***MASKED*** apikey=***MASKED*** api key=4"},
        {"Authorization: Basic abc", "Authorization: Basic abc"},             // "auth" needs ":" or "=" next
        {"auth=\"\" secret=", "auth=\"\" secret="},                           // no value, no match
        {"secret=\u00A0\u3000v\u2003tail", "secret=***MASKED***\u2003tail"},  // Unicode white space
        {"token:\"a'b\"", "token=***MASKED***b\""},
        {"mytoken=abc,def next", "mytoken=***MASKED*** next"},
        {"x\xC5\xBF"
         "ecret=1",
         "x\xC5\xBF"
         "ecret=***MASKED***"},  // long s is an s
        {"api\xE2\x84\xAA"
         "ey=1 p\xC4\xB1"
         "=2",
         "api\xE2\x84\xAA"
         "ey=***MASKED*** p\xC4\xB1"
         "=2"},
        {"passwordpassword = 'x'", "passwordpassword=***MASKED***"},
        {"password='\xE4\xB8\xAD\xE6\x96\x87' end", "password=***MASKED*** end"},
        {"nothing here", "nothing here"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secret_pairs(c.in), c.out) << c.in;
}

TEST(Masking, EmailAddresses) {
    // The whole address is replaced by ***@***.com whatever its real domain. The domain must end
    // in letters, and there must be a local part, so @example.com stays. Only ASCII characters
    // join the local part, so a non-ASCII letter in front is kept.
    const MaskCase cases[] = {
        {"mail bob.smith+tag@example.co.uk now", "mail ***@***.com now"},
        {"a@b@c.com", "a@***@***.com"},
        {"x@host.c0m", "x@host.c0m"},
        {"x@host.com-y", "***@***.com-y"},
        {"x@a.bc.d", "***@***.com.d"},
        {"x@..com", "***@***.com"},
        {"@example.com", "@example.com"},
        {"u@e.com and v@f.org", "***@***.com and ***@***.com"},
        {"\xC3\xA9u@e.com", "\xC3\xA9***@***.com"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_email_addresses(c.in), c.out) << c.in;
}

TEST(Masking, UpperCaseGuids) {
    // Only the last twelve-character group is starred. Lower-case GUIDs are left alone, characters
    // touching the match do not stop it, and a last group one digit short does not match.
    const MaskCase cases[] = {
        {"id 0F8FAD5B-D9CB-469F-A165-70867728950E end", "id 0F8FAD5B-D9CB-469F-A165-************ end"},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"A0F8FAD5B-D9CB-469F-A165-70867728950EFF", "A0F8FAD5B-D9CB-469F-A165-************FF"},
        {"0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5B-D9CB-469F-A165-70867728950"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_upper_guids(c.in), c.out) << c.in;
}

TEST(Masking, RulesRunInOrder) {
    EXPECT_EQ(mask_log_line("password: bob@example.com mail bob@example.com"),
              "password=***MASKED*** mail ***@***.com");
    // The e-mail rule's output is not a secret pair, the GUID rule sees the e-mail rule's output.
    EXPECT_EQ(mask_log_line("user 0F8FAD5B-D9CB-469F-A165-70867728950E@x.io"), "user ***@***.com");
}

TEST(PipelineLogHandler, BufferCallbackAndClear) {
    std::vector<std::string> seen;
    // The callback receives each masked line as it is emitted, apart from the buffer.
    PipelineLogHandler handler([&](const std::string& line) { seen.push_back(line); });
    EXPECT_EQ(handler.get_full_log(), "");
    for (int i = 1; i <= 501; ++i) handler.emit(record("line " + std::to_string(i)));
    const std::string full = handler.get_full_log();
    EXPECT_EQ(full.substr(0, 7), "line 2\n");
    EXPECT_EQ(full.substr(full.size() - 9), "\nline 501");
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 499);
    ASSERT_EQ(seen.size(), 501u);
    // The callback also sees only the masked text, never the raw value.
    handler.emit(record("token=abc"));
    EXPECT_EQ(seen.back(), "token=***MASKED***");
    handler.emit(record("last read: '\"\xC0'"));
    EXPECT_EQ(seen.back(), "last read: '\"\xEF\xBF\xBD'") << "the panel gets well-formed UTF-8";
    handler.clear();
    EXPECT_EQ(handler.get_full_log(), "");
}

TEST(PipelineLogHandler, FailingCallbackIsReportedNotRaised) {
    PipelineLogHandler handler([](const std::string&) { throw std::runtime_error("panel gone"); });
    testing::internal::CaptureStderr();
    // The throwing callback's message reaches stderr, and the masked line is still kept in the
    // buffer.
    handler.emit(record("secret=xyz"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("panel gone"), std::string::npos);
    EXPECT_EQ(err.find("xyz"), std::string::npos) << "the report must not repeat the secret";
    EXPECT_EQ(handler.get_full_log(), "secret=***MASKED***");

    // A null callback is allowed, and the second argument is the line limit: with 2, only b and c
    // remain.
    PipelineLogHandler no_callback(nullptr, 2);
    for (const char* m : {"a", "b", "c"}) no_callback.emit(record(m));
    EXPECT_EQ(no_callback.get_full_log(), "b\nc");
}

TEST(PipelineLogHandler, LinesFromManyThreadsStayWhole) {
    // The limit of 10000 is above the 4000 lines written, so none are dropped, and 3999 newlines
    // show that each line arrived whole.
    PipelineLogHandler handler(nullptr, 10000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                handler.emit(record("thread " + std::to_string(t) + " password=" + std::to_string(i)));
        });
    for (auto& th : threads) th.join();
    const std::string full = handler.get_full_log();
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 3999);
    // Any unmasked value from 1 upward that begins with the digit 1 would leave "password=1" in
    // the buffer.
    EXPECT_EQ(full.find("password=1"), std::string::npos);
}

TEST(PipelineLogHandler, ReceivesRecordsOfTheProcessLogger) {
    configure_logging();
    auto handler = std::make_shared<PipelineLogHandler>();
    add_log_handler(handler);
    // After configure_logging the debug record does not reach this handler, while the warning
    // arrives masked.
    log_debug("debug password=1");
    log_warning("warn password=2");
    remove_log_handler(handler);
    EXPECT_EQ(handler->get_full_log(), "warn password=***MASKED***");
}

}  // namespace
}  // namespace brisvane
