// A crawl of a large tree on a local Apache mod_dav_fs beside rclone's recursive listing of the
// same server, in one run: the crawler (pacing delay 0, set by a local remote-configuration
// reply) against `rclone lsf -R` with one checker and with its default, and against the floor:
// the same PROPFIND requests (the folder URLs the crawler asked for) sent one after the other
// over one kept-alive connection by one curl run. Every round runs the four in turn; the medians
// and their ratios are printed.
//
// Besides its listings the crawler asks for every new file once before handing it to the daemon
// (a request for its first byte, redirects not followed, so that the profile's credentials
// never follow a redirect off the server). The second floor adds those requests: the same file
// URLs asked for their first byte by one curl over one connection, after the listings.
//
//   sync_crawl_compare [--files N] [--folders M] [--rounds R]   (defaults 20000, 1000, 3)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/history_map.h"
#include "foundation/net/vendor_service.h"
#include "support/fake_daemon.h"
#include "support/mini_http_server.h"
#include "support/server_process.h"
#include "support/webdav_servers.h"
#include "support/webdav_tree.h"
#include "sync/scan.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

}  // namespace

using brisvane::bench::median;
using brisvane::bench::range_text;
using brisvane::bench::rclone_webdav_command;
using brisvane::bench::run_command;
using brisvane::bench::shell_quote;

int main(int argc, char** argv) {
    std::size_t files = 20000, folders = 1000, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const std::size_t v = std::stoul(argv[i + 1]);
        if (a == "--files") files = v;
        else if (a == "--folders") folders = v;
        else if (a == "--rounds") rounds = std::max<std::size_t>(1, v);
    }
    using namespace brisvane;
    testing::TempDir dir("brisvane-bench-");
    const fs::path share = dir.path() / "share";
    testing::build_wide_tree(share, folders, files);
    auto server = testing::start_webdav_server(testing::DavFlavour::Apache, {.root = share});

    const bench::NoPacing no_pacing;  // no pacing delay for any host
    const double delay = rule_delay(get_webdav_rule_for_url(server->server_url()));
    if (delay != 0.0) {
        std::cerr << "pacing delay is " << delay << ", expected 0\n";
        return 1;
    }

    const std::string rclone_base = rclone_webdav_command(*server, "lsf -R") + " :webdav:";

    std::vector<double> crawl_s, rclone1_s, rclone_default_s, floor_s, probe_floor_s, session_s;
    std::size_t offered = 0, listed1 = 0, listed_default = 0;
    std::vector<std::string> folder_urls;  // what the crawler asked for, in its order
    std::vector<std::string> file_urls;    // the files it asked for before handing them over
    for (std::size_t round = 0; round < rounds; ++round) {
        {
            const fs::path local = dir.path() / ("local" + std::to_string(round));
            std::mutex lock;
            HistoryMap history;
            std::atomic<bool> active{true};
            testing::FakeDaemon daemon;
            CrawlState state{lock, history, active, daemon};
            CrawlServices services = default_crawl_services();
            if (round == 0) {
                services.propfind = [&folder_urls, inner = services.propfind](const std::string& url,
                                                                              const std::optional<Credentials>& auth,
                                                                              const std::atomic<bool>& go_on) {
                    folder_urls.push_back(url);
                    return inner(url, auth, go_on);
                };
                services.probe_download = [&file_urls, inner = services.probe_download](
                                              const std::string& url, const std::optional<Credentials>& auth,
                                              const std::atomic<bool>& go_on) {
                    file_urls.push_back(url);
                    return inner(url, auth, go_on);
                };
            }
            const Json profile{{"name", "bench"},
                               {"webdav_url", server->server_url()},
                               {"username", server->user()},
                               {"password", server->password()},
                               {"remote_folder", "/"},
                               {"local_download_path", local.string()}};
            const auto t0 = Clock::now();
            crawl_profile(profile_from_json(profile), state, services);
            crawl_s.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            offered = daemon.added.size();
        }
        auto time_rclone = [&](const std::string& extra, std::size_t& lines) {
            const auto t0 = Clock::now();
            const std::string out = run_command(rclone_base + extra);
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
            return s;
        };
        rclone1_s.push_back(time_rclone(" --checkers 1", listed1));
        rclone_default_s.push_back(time_rclone("", listed_default));
        {
            // The crawler's HTTP session alone: the same listings and first bytes, one after the
            // other, replies not looked at.
            const CrawlServices services = default_crawl_services();
            const std::optional<Credentials> auth = Credentials{server->user(), SecretText(server->password())};
            const std::atomic<bool> go_on{true};
            const auto t0 = Clock::now();
            for (const auto& url : folder_urls) services.propfind(url, auth, go_on);
            for (const auto& url : file_urls) services.probe_download(url, auth, go_on);
            session_s.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        {
            // The floor: one curl run, every folder URL in turn over one connection.
            const fs::path config = dir.path() / "floor.curl";
            {
                std::ofstream out(config);
                for (const auto& url : folder_urls) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
            }
            const auto t0 = Clock::now();
            run_command("curl -sS --fail -X PROPFIND -H 'Depth: 1' -u " +
                        shell_quote(server->user() + ":" + server->password()) + " -K " + shell_quote(config.string()));
            floor_s.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        {
            // The first byte of every file the crawler asked for, one curl run, one connection.
            const fs::path config = dir.path() / "probes.curl";
            {
                std::ofstream out(config);
                for (const auto& url : file_urls) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
            }
            const auto t0 = Clock::now();
            run_command("curl -sS --fail -r 0-0 -u " + shell_quote(server->user() + ":" + server->password()) + " -K " +
                        shell_quote(config.string()));
            probe_floor_s.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    }

    const double c = median(crawl_s), r1 = median(rclone1_s), rd = median(rclone_default_s), fl = median(floor_s),
                 pf = median(probe_floor_s);
    const std::size_t listings = folders + 1;
    std::printf(
        "tree: %zu files in %zu folders on Apache mod_dav_fs (loopback), %zu listings, pacing delay 0, "
        "median of %zu rounds\n",
        files, folders, listings, rounds);
    std::printf("%-50s %10s %14s %10s  %s\n", "", "seconds", "ms/request", "requests", "min .. max");
    const auto line = [](const char* what, const std::vector<double>& s, std::size_t requests) {
        std::printf("%-50s %10.3f %14.3f %10zu  %s\n", what, median(s),
                    1000 * median(s) / static_cast<double>(std::max<std::size_t>(requests, 1)), requests,
                    range_text(s).c_str());
    };
    line("crawler (one request at a time)", crawl_s, folder_urls.size() + file_urls.size());
    line("rclone lsf -R --checkers 1", rclone1_s, listings);
    line("rclone lsf -R (default checkers)", rclone_default_s, listings);
    line("the crawler's HTTP session alone, the same requests", session_s, folder_urls.size() + file_urls.size());
    line("one curl, one connection: listings", floor_s, folder_urls.size());
    line("one curl, one connection: first bytes", probe_floor_s, file_urls.size());
    std::printf("entries: the crawler offered %zu files; rclone listed %zu (one checker) and %zu (default)\n", offered,
                listed1, listed_default);
    std::printf("ratio crawler / floor (listings):              %.2f  (target <= 1.30)\n", c / fl);
    std::printf("ratio crawler / floor (listings + first bytes): %.2f\n", c / (fl + pf));
    std::printf("ratio crawler / rclone --checkers 1:   %.2f  (target <= 1.00)\n", c / r1);
    std::printf("ratio crawler / rclone default:        %.2f\n", c / rd);
    if (offered != files) {
        std::fprintf(stderr, "crawler offered %zu files, expected %zu\n", offered, files);
        return 1;
    }
    return 0;
}
