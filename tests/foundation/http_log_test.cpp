/*
 * Tests the deduplicating HTTP response logger through a capturing handler and a clock the test
 * moves by hand. Before each test the shared repeat state is cleared under its own lock. The tests
 * cover the line text for each status and the 300-second repeat window keyed by tag, URL and
 * status. They also cover the WebDAV rule that shows a success once per base until a failure on
 * that base, the force flag, and a URL the logger cannot split.
 */
#include "foundation/http_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "base/logging.h"
#include "foundation/clock.h"

namespace brisvane {
namespace {

// Keeps only each record's message text, so the tests compare the formatted line and ignore level
// and other fields.
struct Capture : LogHandler {
    std::vector<std::string> lines;
    void emit(const LogRecord& r) noexcept override { lines.push_back(r.message); }
};

// A fresh repeat state, a clock the test moves, and the lines written.
class HttpLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        configure_logging();
        auto& state = http_log_state();
        std::lock_guard lock(state.lock);
        // Both caches live in process-wide state, so earlier tests' entries would suppress lines
        // here unless they are cleared first, under the state's own lock.
        state.recent_log_cache.clear();
        state.webdav_first_success_shown.clear();
        // The wall clock reads the fixture's now member, so tests move time by adding to it
        // instead of sleeping; TearDown puts the default clock back by passing nullptr.
        set_wall_clock([this] { return now; });
        add_log_handler(capture);
    }
    void TearDown() override {
        remove_log_handler(capture);
        set_wall_clock(nullptr);
    }
    // Whether the call wrote a line.
    bool written(std::string_view tag, std::string_view url, int status, bool force = false) {
        // Counts lines before and after rather than looking at the last line, since a suppressed
        // call leaves the vector unchanged.
        const std::size_t before = capture->lines.size();
        log_http_response_dedup(tag, url, status, force);
        return capture->lines.size() > before;
    }
    double now = 1'000'000;
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
};

TEST_F(HttpLogTest, LineFormats) {
    struct Case {
        int status;
        const char* line;
    };
    const Case cases[] = {
        {207,
         "[WebDAV] \u2705 [SUCCESS] HTTP 207 (Multi-Status: WebDAV directory parsed successfully) -> https://h/a/"},
        {429,
         "[WebDAV] \u26A0 [RATE_LIMIT] HTTP 429 (Too Many Requests: Rate limit triggered, auto-throttling active) -> "
         "https://h/a/"},
        {418, "[WebDAV] \u274C [FAILED] HTTP 418 (Unknown: Unknown status code) -> https://h/a/"},
        {301,
         "[WebDAV] \u274C [FAILED] HTTP 301 (Moved Permanently: Redirect (Trailing slash suggested)) -> https://h/a/"},
    };
    for (const auto& c : cases) {
        // force is set so that neither the repeat window nor the once-per-base rule can hide any
        // of these four lines, which all share one URL.
        ASSERT_TRUE(written("WebDAV", "https://h/a/", c.status, true));
        EXPECT_EQ(capture->lines.back(), c.line);
    }
    // Pins the size of the status table, so adding or dropping an explanation also fails this
    // test.
    EXPECT_EQ(HTTP_STATUS_EXPLANATIONS.size(), 11u);
}

TEST_F(HttpLogTest, WebdavSuccessOncePerBaseUntilAFailure) {
    EXPECT_TRUE(written("WebDAV", "https://h/movies/", 207));
    // Moving past the 300-second window shows that what hides the second 207 is the once-per-base
    // rule, not the repeat cache.
    now += 400;
    EXPECT_FALSE(written("WebDAV", "https://h/movies/", 207)) << "base already shown";
    EXPECT_FALSE(written("WebDAV", "https://h/movies/sub/", 207)) << "two segments deep";
    EXPECT_TRUE(written("WebDAV", "https://h/movies/sub/", 207, true));
    EXPECT_TRUE(written("WebDAV", "https://h/movies/deep/x/", 401)) << "failures are written at any depth";
    EXPECT_TRUE(written("WebDAV", "https://h/movies/", 207)) << "the failure cleared the base";
    // A failure at any depth clears the base for later successes, and a URL with no path segment
    // counts as a base of its own.
    EXPECT_TRUE(written("WebDAV", "https://h/", 200)) << "the host root is its own base";
    EXPECT_TRUE(written("WebDAV", "https://other:8080/movies", 207));
}

TEST_F(HttpLogTest, SuccessAfterFailureStillWaitsForTheRepeatWindow) {
    EXPECT_TRUE(written("WebDAV", "https://h/m/", 207));
    now += 10;
    EXPECT_TRUE(written("WebDAV", "https://h/m/x", 404));
    // Only 10 s have passed, so the repeat cache for this exact URL and status still holds the
    // line back, even though the failure cleared the base.
    EXPECT_FALSE(written("WebDAV", "https://h/m/", 207)) << "same URL and status within 300 s";
    now += 290;
    // Now is exactly 300 s after the written 207, an age the repeat window lets through (see the
    // 300 s case below), so here it is the base mark that hides the line.
    EXPECT_FALSE(written("WebDAV", "https://h/m/", 207)) << "base was marked shown by the suppressed call";
}

TEST_F(HttpLogTest, RepeatsHeldBackFor300Seconds) {
    EXPECT_TRUE(written("WebDAV", "https://h/a/b/c", 404));
    now += 299;
    // At 299 s the line is still a repeat; at an age of exactly 300 s it no longer is.
    EXPECT_FALSE(written("WebDAV", "https://h/a/b/c", 404));
    now += 1;
    EXPECT_TRUE(written("WebDAV", "https://h/a/b/c", 404)) << "exactly 300 s later";
    EXPECT_TRUE(written("WebDAV", "https://h/a/b/c", 403)) << "another status is another key";
    EXPECT_TRUE(written("Worker", "https://svc/version.json", 200));
    EXPECT_FALSE(written("Worker", "https://svc/version.json", 200));
    now += 100;
    // The Worker tag has no once-per-base rule; forcing at +100 s writes the line and resets its
    // cache time.
    EXPECT_TRUE(written("Worker", "https://svc/version.json", 200, true)) << "forced";
    now += 250;
    // Now is 350 s after the first Worker line but only 250 s after the forced one, so the line is
    // still a repeat.
    EXPECT_FALSE(written("Worker", "https://svc/version.json", 200)) << "the forced line refreshed the cache";
}

TEST_F(HttpLogTest, UnsplittableUrlReachesTheCaller) {
    // The unclosed IPv6 bracket makes URL splitting throw, and the logger lets the exception
    // through to the caller.
    EXPECT_THROW(log_http_response_dedup("WebDAV", "http://[::1/x", 404), std::invalid_argument);
}

}  // namespace
}  // namespace brisvane
