// The crawl algorithm against scripted listings and a recording daemon (no network). The same
// crawl runs against real servers and a real daemon in crawl_servers_test.cpp.
#include "sync/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/logging.h"
#include "foundation/url_text.h"
#include "support/fake_daemon.h"
#include "support/log_capture.h"
#include "support/server_process.h"
#include "sync/logic/local_paths.h"
#include "sync/logic/url_reference.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;

// Builds a minimal WebDAV multistatus body with one response per entry; its resourcetype holds a
// collection element only when the flag is true. Hrefs go in verbatim, so tests can pass percent
// escapes, absolute URLs or odd paths exactly as a server would send them. For example, {{"/a/",
// true}} yields a single response marked as a collection.
std::string listing(const std::vector<std::pair<std::string, bool>>& entries) {
    std::string body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    for (const auto& [href, dir] : entries) {
        body += "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>";
        if (dir) body += "<D:collection/>";
        body += "</D:resourcetype></D:prop></D:propstat></D:response>";
    }
    return body + "</D:multistatus>";
}

// Every network and sleep service is replaced by a lambda that records into the vectors below. A
// test scripts replies_ and rule_, calls crawl(), then reads requests_, events_, probes_,
// statuses_, sleeps_ and the fake daemon.
class Crawl : public ::testing::Test {
protected:
    void SetUp() override {
        local_ = dir_.path() / "local";
        profile_ = Json{{"name", "Home NAS"},         {"webdav_url", " http://dav.test/dav/ "},
                        {"username", "alice"},        {"password", "pw"},
                        {"remote_folder", "/Movies"}, {"local_download_path", local_.string()}};
        // Answers from replies_ by exact URL string. An unscripted URL gets a 404 with an HTML
        // body, so the expected request lists must match the crawl's URL spelling, trailing slash
        // included.
        services_.propfind = [this](const std::string& url, const std::optional<Credentials>& auth,
                                    const std::atomic<bool>&) {
            requests_.push_back(url);
            auths_.push_back(auth);
            events_.push_back("propfind " + url);
            auto it = replies_.find(url);
            if (it == replies_.end()) return DavListingReply{404, "<html>not found</html>"};
            return it->second;
        };
        // Every probe answers 206 and is recorded, so comparing probes_ with what the daemon
        // received shows which files were probed before being handed on.
        services_.probe_download = [this](const std::string& url, const std::optional<Credentials>&,
                                          const std::atomic<bool>&) {
            probes_.push_back(url);
            return DownloadProbe{206, ""};
        };
        // rule_ starts as an empty object, so the crawl falls back to its defaults, such as the
        // 0.15 s pacing checked below.
        services_.rule_for_url = [this](const std::string&) { return rule_; };
        services_.report_status = [this](const std::string& url, int status) { statuses_.emplace_back(url, status); };
        // Records the requested seconds instead of waiting, and writes "sleep" into events_ so its
        // order against the propfinds can be checked.
        services_.sleep = [this](double s) {
            sleeps_.push_back(s);
            events_.push_back("sleep");
        };
    }

    // A fresh CrawlState is built on each call, but over the fixture's own lock, history, flag and
    // daemon, so their contents carry over when a test crawls twice.
    void crawl() {
        CrawlState state{lock_, history_, active_flag_, daemon_};
        crawl_profile(profile_from_json(profile_), state, services_);
        // The waiting and stopped lists are read from their start, at most 1,000 tasks each.
        for (const std::string& request : daemon_.list_requests)
            EXPECT_TRUE(request == "tell_active" || request.ends_with(" 0 1000")) << request;
    }

    testing::TempDir dir_;
    fs::path local_;
    Json profile_;
    Json rule_ = Json::object();
    std::map<std::string, DavListingReply> replies_;
    std::vector<std::string> requests_, events_, probes_;
    std::vector<std::optional<Credentials>> auths_;
    std::vector<std::pair<std::string, int>> statuses_;
    std::vector<double> sleeps_;
    // Held by pointer so the failure-case loop can start a new capture for each case.
    std::unique_ptr<testing::LogCapture> log_ = std::make_unique<testing::LogCapture>();
    std::mutex lock_;
    HistoryMap history_;
    // The stop signal: a test clears it to make the crawl end early, or before it starts.
    std::atomic<bool> active_flag_{true};
    testing::FakeDaemon daemon_;
    CrawlServices services_;
};

TEST_F(Crawl, WalksBreadthFirstAndOffersEveryNewFile) {
    // The root lists itself and lists Season%201 twice, yet only three URLs are requested: the
    // self entry and the duplicate are dropped.
    replies_["http://dav.test/dav/Movies/"] = {207, listing({{"/dav/Movies/", true},
                                                             {"/dav/Movies/Season%201/", true},
                                                             {"/dav/Movies/top.mkv", false},
                                                             {"/dav/Movies/Extras/", true},
                                                             {"/dav/Movies/Season%201/", true}})};
    // Here the self entry lacks the trailing slash and is still recognised as the folder itself
    // rather than queued again.
    replies_["http://dav.test/dav/Movies/Season%201/"] = {
        207, listing({{"/dav/Movies/Season%201", true}, {"/dav/Movies/Season%201/e01%20%C3%A9.mkv", false}})};
    replies_["http://dav.test/dav/Movies/Extras/"] = {207, listing({{"/dav/Movies/Extras/", true}})};
    crawl();

    EXPECT_EQ(requests_,
              (std::vector<std::string>{"http://dav.test/dav/Movies/", "http://dav.test/dav/Movies/Season%201/",
                                        "http://dav.test/dav/Movies/Extras/"}));
    // A pacing sleep of the default 0.15 s before every request, the first included.
    EXPECT_EQ(events_, (std::vector<std::string>{"sleep", "propfind http://dav.test/dav/Movies/", "sleep",
                                                 "propfind http://dav.test/dav/Movies/Season%201/", "sleep",
                                                 "propfind http://dav.test/dav/Movies/Extras/"}));
    EXPECT_EQ(sleeps_, (std::vector<double>{0.15, 0.15, 0.15}));
    // One status report per request made.
    EXPECT_EQ(statuses_.size(), 3u);
    for (const auto& auth : auths_) EXPECT_EQ(auth, (Credentials{"alice", SecretText("pw")}));

    ASSERT_EQ(daemon_.added.size(), 2u);
    EXPECT_EQ(daemon_.added[0].first.at(0), "http://dav.test/dav/Movies/top.mkv");
    // The files are offered in listing order, with dir and out taken from the decoded path:
    // "Season%201" becomes the folder "Season 1", and "e01%20%C3%A9.mkv" becomes the UTF-8 name
    // checked below.
    EXPECT_EQ(daemon_.added[0].second["dir"], local_.string());
    EXPECT_EQ(daemon_.added[0].second["out"], "top.mkv");
    EXPECT_EQ(daemon_.added[0].second["http-user"], "alice");
    EXPECT_EQ(daemon_.added[0].second["http-passwd"], "pw");
    EXPECT_EQ(probes_, daemon_.added_urls());  // each file asked once before it goes with credentials
    EXPECT_EQ(daemon_.added[1].first.at(0), "http://dav.test/dav/Movies/Season%201/e01%20%C3%A9.mkv");
    EXPECT_EQ(daemon_.added[1].second["dir"], (local_ / "Season 1").string());
    EXPECT_EQ(daemon_.added[1].second["out"], "e01 \xC3\xA9.mkv");
    EXPECT_TRUE(fs::is_directory(local_ / "Season 1"));
    EXPECT_FALSE(fs::exists(local_ / "Extras"));  // folders are made for files only
    EXPECT_TRUE(log_->matching("WebDAV sync exception").empty());
}

// With an empty password the crawl still lists with the user name, but the daemon gets no
// http-user option and nothing is probed. With the user name emptied too, no credentials are
// passed at all.
TEST_F(Crawl, UserWithoutPasswordListsWithAuthButSendsNoHeader) {
    profile_["password"] = "";
    // A delay of 0 means no sleep call at all. With force_trailing_slash off, the request URL is
    // ".../Movies" without a slash, hence the reply key below.
    rule_ = Json{{"delay", 0}, {"force_trailing_slash", false}};
    replies_["http://dav.test/dav/Movies"] = {200, listing({{"/dav/Movies/", true}, {"/dav/Movies/a.txt", false}})};
    crawl();
    EXPECT_TRUE(sleeps_.empty());
    ASSERT_EQ(auths_.size(), 1u);
    EXPECT_EQ(auths_[0], (Credentials{"alice", SecretText()}));
    ASSERT_EQ(daemon_.added.size(), 1u);
    EXPECT_FALSE(daemon_.added[0].second.contains("http-user"));
    EXPECT_TRUE(probes_.empty());  // nothing to protect: not asked

    profile_["username"] = "";
    auths_.clear();
    daemon_.added.clear();
    crawl();
    ASSERT_EQ(auths_.size(), 1u);
    EXPECT_FALSE(auths_[0].has_value());
}

TEST_F(Crawl, SkipTestsInOrder) {
    const std::string base = "http://dav.test/dav/Movies/";
    // Expected outcomes: queued.bin is waiting in the daemon; done.bin exists locally with
    // content; empty.bin is zero bytes and is offered; partial.bin has a .aria2 control file and
    // is offered; in-history.bin matches a history key; by-rel-path.bin matches a history
    // rel_path; new.bin is offered.
    replies_[base] = {207, listing({{"/dav/Movies/queued.bin", false},
                                    {"/dav/Movies/done.bin", false},
                                    {"/dav/Movies/empty.bin", false},
                                    {"/dav/Movies/partial.bin", false},
                                    {"/dav/Movies/sub/in-history.bin", false},
                                    {"/dav/Movies/by-rel-path.bin", false},
                                    {"/dav/Movies/new.bin", false}})};
    DaemonTaskRecord task;
    // The queued task lists the file's URL twice among its uris.
    task.files.push_back({"/x", {base + "queued.bin", base + "queued.bin"}});
    daemon_.waiting.push_back(task);
    fs::create_directories(local_);
    std::ofstream(local_ / "done.bin") << "x";
    std::ofstream(local_ / "empty.bin");
    std::ofstream(local_ / "partial.bin") << "x";
    std::ofstream(local_ / "partial.bin.aria2") << "c";
    history_.insert_or_assign(base + "sub/in-history.bin",
                              Json{{"url", base + "sub/in-history.bin"}, {"rel_path", ""}});
    // The key is an unrelated URL; the match comes from rel_path, the entry's URL path without its
    // leading slash.
    history_.insert_or_assign("http://elsewhere/x", Json{{"rel_path", "dav/Movies/by-rel-path.bin"}});
    crawl();
    EXPECT_EQ(daemon_.added_urls(),
              (std::vector<std::string>{base + "empty.bin", base + "partial.bin", base + "new.bin"}));
    // The folder of a skipped file is made all the same.
    EXPECT_TRUE(fs::is_directory(local_ / "sub"));
}

TEST_F(Crawl, AnEntryTheLocalFolderCannotTakeIsSkippedAndTheCrawlGoesOn) {
    const std::string base = "http://dav.test/dav/Movies/";
    // A 300-character name, more than the local file system takes for one path component. It is
    // used both as a file name and as a folder name.
    const std::string long_name(300, 'x');
    replies_[base] = {207, listing({{"/dav/Movies/clip.mkv", false},
                                    {"/dav/Movies/" + long_name + ".mkv", false},
                                    {"/dav/Movies/" + long_name + "/e.mkv", false},
                                    {"/dav/Movies/blocked/e.mkv", false},
                                    {"/dav/Movies/good.mkv", false},
                                    {"/dav/Movies/next/", true}})};
    replies_[base + "next/"] = {207, listing({{"/dav/Movies/next/n.mkv", false}})};
    // The four entries skipped are clip.mkv, the long file, the file under the long folder, and
    // the file under "blocked". good.mkv and the folder next/ still go through.
    fs::create_directories(local_ / "clip.mkv");  // a local folder with the name of a remote file
    std::ofstream(local_ / "blocked") << "x";     // a local file where a remote folder goes
    crawl();
    EXPECT_TRUE(log_->matching("WebDAV sync exception").empty());
    EXPECT_EQ(requests_, (std::vector<std::string>{base, base + "next/"}));
    EXPECT_EQ(daemon_.added_urls(), (std::vector<std::string>{base + "good.mkv", base + "next/n.mkv"}));
    const auto lines = log_->matching("skipped");
    ASSERT_EQ(lines.size(), 1u);
    // All skips in one listing give a single warning, with the count and the first entry as the
    // example, plus its reason.
    EXPECT_EQ(lines[0], "WARNING WebDAV entries skipped for profile [Home NAS] in " + base +
                            ": 4, for example /dav/Movies/clip.mkv (a local folder has its name)");
}

// A server that lists a new, deeper folder at every level (each listing unlike the ones
// above it): the crawl stops where the local path could no longer hold a file.
TEST_F(Crawl, StopsDescendingWhereTheLocalPathWouldBeTooLong) {
    // Every listing names a deeper folder built from the current request count and 200 'd's, so no
    // two levels repeat and the tree never ends. The flag at 1,000 requests only bounds the test
    // should the crawl fail to stop by itself.
    const std::string name(200, 'd');
    services_.propfind = [&](const std::string& url, const std::optional<Credentials>&, const std::atomic<bool>&) {
        requests_.push_back(url);
        if (requests_.size() >= 1000) active_flag_ = false;
        const std::string path = split_url(url).path;
        const std::string level = std::to_string(requests_.size());
        return DavListingReply{207,
                               listing({{path, true}, {path + level + name + "/", true}, {path + "f.txt", false}})};
    };
    crawl();
    // Each level adds "/" and 201 + 1 or more units (bytes; UTF-16 units on Windows); a folder may
    // be as long as leaves room for a file in it.
    const sync::PathStyle style = sync::native_path_style();
    const sync::PathLimits limits = sync::path_limits(style);
    std::vector<std::size_t> folder_lengths{sync::folder_path_units(path_to_utf8(fs::absolute(local_)), style)};
    // Models the local folder length level by level, starting from the absolute local path, and
    // stops at the first length beyond limits.folder. The crawl should list exactly that many
    // folders and log "too deep" once.
    while (true) {
        const std::size_t next =
            folder_lengths.back() + 1 + std::to_string(folder_lengths.size() + 1).size() + name.size();
        if (next > limits.folder) break;
        folder_lengths.push_back(next);
    }
    EXPECT_EQ(requests_.size(), folder_lengths.size());
    const auto too_deep = log_->matching("WebDAV folder too deep for profile [Home NAS]: ");
    ASSERT_EQ(too_deep.size(), 1u);
    EXPECT_NE(too_deep[0].find("longer than the " + std::to_string(limits.folder) + " " + sync::path_units_name(style) +
                               " the local file system holds"),
              std::string::npos)
        << too_deep[0];
    EXPECT_TRUE(log_->matching("WebDAV sync exception").empty());
    for (const auto& [uris, options] : daemon_.added) {
        // Every offered file, placed in its folder, stays within the whole-path limit.
        EXPECT_LE(sync::path_units(options["dir"].get<std::string>() + "/f.txt", style), limits.path);
    }
    // "f.txt" (a file path within the limit) fits in every folder but perhaps the last.
    const auto fits = std::count_if(folder_lengths.begin(), folder_lengths.end(),
                                    [&](std::size_t length) { return length + 6 <= limits.path; });
    EXPECT_EQ(daemon_.added.size(), static_cast<std::size_t>(fits));
}

TEST_F(Crawl, ResumesStoppedTasksThatLeftAControlFile) {
    fs::create_directories(local_);
    // Only the control file p.bin.aria2 is made; the partial file itself is absent.
    const fs::path partial = local_ / "p.bin";
    std::ofstream(partial.string() + ".aria2") << "c";
    // An empty path gives a task with no files at all.
    auto task = [](std::string gid, std::string status, std::string path) {
        DaemonTaskRecord t;
        t.gid = std::move(gid);
        t.status = std::move(status);
        if (!path.empty()) t.files.push_back({path, {}});
        return t;
    };
    // Only task 1 is resumed: it is an error with a control file beside its file. Task 2 is
    // complete, task 3 has no control file, task 4 has no file, and task 5 was removed.
    daemon_.stopped = {task("1", "error", partial.string()), task("2", "complete", partial.string()),
                       task("3", "error", (local_ / "gone.bin").string()), task("4", "error", ""),
                       task("5", "removed", partial.string())};
    crawl();
    EXPECT_EQ(daemon_.calls_starting("unpause "), std::vector<std::string>{"unpause 1"});
    EXPECT_TRUE(log_->matching("WebDAV sync exception").empty());
}

TEST_F(Crawl, FailedStatusesSkipTheFolderAndBadBodiesEndTheCrawl) {
    const std::string base = "http://dav.test/dav/Movies/";
    replies_[base] = {
        207,
        listing(
            {{"/dav/Movies/a/", true}, {"/dav/Movies/b/", true}, {"/dav/Movies/c/", true}, {"/dav/Movies/d/", true}})};
    // The 401 and 503 folders are skipped and the crawl goes on. c's 207 with a non-XML body ends
    // it, so d/ is never requested. The single ERROR line is the only exception logged, and
    // nothing has been added.
    replies_[base + "a/"] = {401, ""};
    replies_[base + "b/"] = {503, "<html/>"};
    replies_[base + "c/"] = {207, "<html><body>oops"};
    replies_[base + "d/"] = {207, listing({{"/dav/Movies/d/f.txt", false}})};
    crawl();
    EXPECT_EQ(requests_, (std::vector<std::string>{base, base + "a/", base + "b/", base + "c/"}));
    EXPECT_EQ(statuses_, (std::vector<std::pair<std::string, int>>{
                             {base, 207}, {base + "a/", 401}, {base + "b/", 503}, {base + "c/", 207}}));
    const auto errors = log_->matching("WebDAV sync exception for profile [Home NAS]: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("ERROR ", 0), 0u);
    EXPECT_TRUE(daemon_.added.empty());
}

TEST_F(Crawl, FailuresAfterNormalisationEndWithOneErrorLine) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::string base = "http://dav.test/dav/Movies/";
    // Each case fails at a different stage: parsing an entry, validating an href, reading the
    // rule, connecting, or making the local folder. Each must end in exactly one exception line.
    const Case cases[] = {
        {"entry without href",
         [&] {
             replies_[base] = {207, "<multistatus xmlns='DAV:'><response/></multistatus>"};
         }},
        {"empty href",
         [&] {
             replies_[base] = {207, "<multistatus xmlns='DAV:'><response><href> </href></response></multistatus>"};
         }},
        {"delay not a number",
         [&] {
             rule_ = Json{{"delay", "fast"}};
         }},
        {"connection failure",
         [&] {
             services_.propfind = [](const std::string&, const std::optional<Credentials>&,
                                     const std::atomic<bool>&) -> DavListingReply {
                 throw std::runtime_error("connection refused");
             };
         }},
        {"local folder cannot be made",
         [&] {
             // The download path lies under a regular file, so the local folder cannot be created.
             fs::create_directories(dir_.path());
             std::ofstream(dir_.path() / "file") << "x";
             profile_["local_download_path"] = (dir_.path() / "file" / "sub").string();
         }},
    };
    for (const auto& c : cases) {
        // SetUp reassigns the profile and the services, which undoes any propfind override, but it
        // does not clear replies_ or rule_, so those are reset here. A new capture counts each
        // case's lines on their own.
        TearDown();
        log_ = std::make_unique<testing::LogCapture>();
        replies_.clear();
        rule_ = Json::object();
        SetUp();
        c.arrange();
        crawl();
        EXPECT_EQ(log_->matching("WebDAV sync exception for profile [Home NAS]: ").size(), 1u) << c.what;
    }
}

TEST_F(Crawl, IncompleteOrUnreadableProfilesDoNothing) {
    // A blank URL, a blank download path, and a user name that is a number: none of them requests
    // anything, makes the local folder or logs a line.
    const Json profiles[] = {
        Json{{"name", "x"}, {"webdav_url", "  "}, {"local_download_path", local_.string()}},
        Json{{"name", "x"}, {"webdav_url", "http://dav.test"}, {"local_download_path", " "}},
        Json{{"name", "x"},
             {"webdav_url", "http://dav.test"},
             {"username", 5},
             {"local_download_path", local_.string()}},
    };  // (a profile that is no map fails the load of the settings file: no crawl ever sees one)
    for (const auto& p : profiles) {
        profile_ = p;
        crawl();
    }
    EXPECT_TRUE(requests_.empty());
    EXPECT_FALSE(fs::exists(local_));
    EXPECT_TRUE(log_->records().empty());
}

TEST_F(Crawl, StopSignalEndsTheListingAndTheCrawl) {
    const std::string base = "http://dav.test/dav/Movies/";
    replies_[base] = {207, listing({{"/dav/Movies/sub/", true},
                                    {"/dav/Movies/1.bin", false},
                                    {"/dav/Movies/2.bin", false},
                                    {"/dav/Movies/3.bin", false}})};
    // Clearing the flag on the first add stops the crawl within this listing: 2.bin and 3.bin are
    // never offered and sub/ is never requested. This also shows that files are offered before
    // subfolders are listed.
    daemon_.on_add = [this] { active_flag_ = false; };
    crawl();
    EXPECT_EQ(daemon_.added_urls(), std::vector<std::string>{base + "1.bin"});
    EXPECT_EQ(requests_, std::vector<std::string>{base});

    requests_.clear();
    // With the flag already off, not even the first request is made.
    active_flag_ = false;
    crawl();
    EXPECT_TRUE(requests_.empty());
}

TEST_F(Crawl, EntriesThatWouldLeaveTheFolderOrServerAreSkippedWithOneLinePerListing) {
    const std::string base = "http://dav.test/dav/Movies/";
    // The first five entries are skipped: two percent-encoded climbs above the local folder, a
    // drive-letter path, and a file and a folder on another host. An absolute URL on the same
    // server, full.txt, is accepted.
    replies_[base] = {207, listing({{"/dav/Movies/%2e%2e/%2e%2e/%2e%2e/escape.txt", false},
                                    {"/dav/Movies/x/%2e%2e/%2e%2e/up/escape.txt", false},
                                    {"/dav/Movies/C:/evil.txt", false},
                                    {"http://other.test/dav/Movies/y.txt", false},
                                    {"http://other.test/dav/Movies/z/", true},
                                    {"http://dav.test/dav/Movies/full.txt", false},
                                    {"/dav/Movies/sub/", true}})};
    // In the warning, the other-host example appears without its user and password. LPT1.txt and
    // the tab in a name are also skipped, for 3 in all.
    replies_[base + "sub/"] = {207, listing({{"https://mallory:pw@other.test/x.txt", false},
                                             {"/dav/Movies/sub/LPT1.txt", false},
                                             {"/dav/Movies/sub/tab%09.txt", false}})};
    crawl();
    crawl();  // every pass reports again
    EXPECT_EQ(requests_, (std::vector<std::string>{base, base + "sub/", base, base + "sub/"}));
    // full.txt is offered on both passes.
    EXPECT_EQ(daemon_.added_urls(), (std::vector<std::string>{base + "full.txt", base + "full.txt"}));
    const auto lines = log_->matching("skipped");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "WARNING WebDAV entries skipped for profile [Home NAS] in " + base +
                            ": 5, for example /dav/Movies/%2e%2e/%2e%2e/%2e%2e/escape.txt (outside the local folder)");
    EXPECT_EQ(lines[1], "WARNING WebDAV entries skipped for profile [Home NAS] in " + base +
                            "sub/: 3, for example https://other.test/x.txt (on another server)");
    EXPECT_EQ(lines[2], lines[0]);
    // Nothing was made but the local folder itself.
    std::vector<fs::path> made;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) made.push_back(e.path());
    EXPECT_EQ(made, std::vector<fs::path>{local_});
}

TEST(ScanPass, RunsEveryProfileAtOnceAndClearsTheFlag) {
    testing::LogCapture log;
    std::atomic<bool> in_progress{true};
    // With no profiles the pass still clears the in-progress flag.
    run_scan_pass({}, in_progress, [](const ProfileRecord&) {});
    EXPECT_FALSE(in_progress);

    // All workers start before any ends: each waits until the three have started.
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    std::vector<std::string> seen;
    in_progress = true;
    const std::vector<ProfileRecord> profiles = {profile_from_json({{"name", "a"}}), profile_from_json({{"name", "b"}}),
                                                 profile_from_json({{"name", "c"}})};
    // Each worker blocks until all three have started, so this only returns if the profiles run at
    // the same time. Worker "b" throws afterwards: the pass still ends, clears the flag and logs
    // that one failure as an ERROR line with its message.
    run_scan_pass(profiles, in_progress, [&](const ProfileRecord& p) {
        std::unique_lock<std::mutex> lk(m);
        ++started;
        seen.push_back(p.name);
        cv.notify_all();
        cv.wait(lk, [&] { return started == 3; });
        if (p.name == "b") throw std::runtime_error("boom");
    });
    EXPECT_EQ(started, 3);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"})) << "each profile crawled once";
    EXPECT_FALSE(in_progress);
    EXPECT_EQ(log.matching("WebDAV sync worker stopped"),
              (std::vector<std::string>{"ERROR WebDAV sync worker stopped: boom"}));
}

}  // namespace
}  // namespace brisvane
