#include "sync/scan.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "base/logging.h"
#include "base/text.h"
#include "foundation/http_log.h"
#include "foundation/net/vendor_service.h"
#include "foundation/net/webdav_session.h"
#include "foundation/profiles.h"
#include "foundation/url_text.h"
#include "sync/logic/daemon_options.h"
#include "sync/logic/folder_queue.h"
#include "sync/logic/listing_entry.h"
#include "sync/multistatus.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;
using sync::EntryKind;

// What the local disk says of a listed file: complete (it exists, is not empty and has no
// control file beside it), or a problem that keeps the file from being placed there (a folder
// of that name, an error of the file system), or neither.
struct LocalFileCheck {
    bool complete = false;
    std::string problem;
};

LocalFileCheck check_local_file(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) return {};
    if (ec) return {false, "cannot read the local file: " + ec.message()};
    if (status.type() == fs::file_type::directory) return {false, "a local folder has its name"};
    if (status.type() != fs::file_type::regular) return {false, "the local path is not a regular file"};
    const auto size = fs::file_size(file, ec);
    if (ec) return {false, "cannot read the local file: " + ec.message()};
    if (size == 0) return {};
    fs::path control = file;
    control += ".aria2";
    const bool resumable = fs::exists(control, ec);
    if (ec) return {false, "cannot read the local file: " + ec.message()};
    return {!resumable, {}};
}

class ProfileCrawl {
public:
    ProfileCrawl(const CrawlState& state, const CrawlServices& services, std::string name)
        : state_(state), services_(services), name_(std::move(name)) {}

    void run(const std::string& typed_url, const std::string& user, const SecretText& pwd,
             const std::string& remote_path, const std::string& local_dir) {
        // The local folder, with every missing parent.
        base_.local_dir = path_from_utf8(local_dir);
        fs::create_directories(base_.local_dir);
        base_.local_dir_units =
            sync::folder_path_units(path_to_utf8(fs::absolute(base_.local_dir).lexically_normal()), base_.style);

        // Resume downloads that stopped with an error and left their control file.
        for (const auto& task : state_.daemon.tell_stopped(0, 1000)) {
            const std::string& path = task.first_path();
            if (task.status == "error" && !path.empty() && fs::exists(path_from_utf8(path + ".aria2"))) {
                state_.daemon.unpause(task.gid);
            }
        }

        // Listing authentication (user alone is enough) and the daemon's credentials, from the
        // profile or from a server URL typed with them; the URL goes on without them.
        const sync::ProfileCredentials credentials = sync::profile_credentials(typed_url, user, pwd);
        const std::string& url = credentials.server_url;
        auth_ = credentials.listing;
        daemon_credentials_ = credentials.daemon;

        // What the daemon already has, read once per crawl.
        for (const auto& list : {state_.daemon.tell_active(), state_.daemon.tell_waiting(0, 1000)}) {
            for (const auto& task : list) {
                for (const auto& file : task.files) {
                    for (const auto& uri : file.uris) existing_urls_.insert(uri);
                }
            }
        }

        // Pacing, start URL, decoded base path.
        const auto rule = services_.rule_for_url(url);
        const double delay = rule_delay(rule);
        const std::string start_url = sync::build_start_url(url, remote_path, rule_force_trailing_slash(rule));
        base_.server_url = url;
        base_.base_path_decoded = sync::decoded_base_path(start_url);

        // Paths of finished files, read once under the history lock.
        {
            std::lock_guard<std::mutex> guard(state_.lock);
            for (const auto& [key, record] : state_.history) {
                const auto rel_path = record.text("rel_path");
                if (rel_path && !rel_path->empty()) downloaded_rel_paths_.insert(std::string(*rel_path));
            }
        }

        // Breadth first, one request at a time, each folder once; the stop signal is read
        // before every folder and every entry.
        sync::FolderQueue queue(start_url);
        while (!queue.empty() && state_.auto_sync_active.load()) {
            const std::size_t id = queue.take();
            const std::string folder = queue.url(id);
            if (delay > 0 && !pace(delay)) break;
            const DavListingReply reply = services_.propfind(folder, auth_, state_.auto_sync_active);
            services_.report_status(folder, reply.status);
            if (reply.status != 200 && reply.status != 207) continue;
            const auto entries = parse_multistatus(reply.body);
            sync::ListingFingerprint fingerprint;
            auto decisions = classify_listing(folder, entries, fingerprint);
            if (repeats_folder_above(queue, id, fingerprint)) continue;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (!state_.auto_sync_active.load()) break;
                handle_entry(folder, entries[i], decisions[i], queue, id);
            }
            report_skipped(folder);
        }
    }

private:
    // The pacing sleep; false when sync was switched off meanwhile.
    bool pace(double seconds) {
        constexpr double kStep = 0.5;
        for (double left = seconds; left > 0; left -= kStep) {
            if (!state_.auto_sync_active.load()) return false;
            services_.sleep(std::min(left, kStep));
        }
        return state_.auto_sync_active.load();
    }

    // Entries of one listing that are left out: one warning per listing, with how many and the
    // first of them, however many there are.
    void skip(std::string_view href, std::string_view why) {
        if (skipped_count_++ == 0) skipped_example_ = url_for_log(href) + " (" + std::string(why) + ")";
    }

    void report_skipped(const std::string& folder) {
        if (skipped_count_ == 0) return;
        log_warning("WebDAV entries skipped for profile [" + name_ + "] in " + url_for_log(folder) + ": " +
                    std::to_string(skipped_count_) + ", for example " + skipped_example_);
        skipped_count_ = 0;
        skipped_example_.clear();
    }

    // The decision on every entry of a listing, made before any is acted on, and what the
    // listing holds. An entry without href gets none (it fails the crawl at its turn).
    std::vector<sync::EntryDecision> classify_listing(const std::string& folder,
                                                      const std::vector<MultistatusEntry>& entries,
                                                      sync::ListingFingerprint& fingerprint) const {
        std::vector<sync::EntryDecision> decisions(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            if (!entry.href || entry.href->empty()) continue;
            decisions[i] = sync::classify_entry(base_, folder, *entry.href, entry.is_dir);
            if (decisions[i].kind != EntryKind::Self) fingerprint.add(*entry.href, entry.is_dir, entry.props_digest);
        }
        return decisions;
    }

    // A folder that lists the same entries as a folder above it is a loop on the server (a
    // link to a folder above, for one): below it the same entries would come again, one level
    // deeper at each turn. None of its entries is taken. One line per crawl.
    bool repeats_folder_above(sync::FolderQueue& queue, std::size_t id, const sync::ListingFingerprint& fingerprint) {
        const std::size_t above = queue.repeats_above(id, fingerprint);
        if (above == sync::FolderQueue::npos) return false;
        if (!loop_reported_) {
            loop_reported_ = true;
            log_warning("WebDAV loop for profile [" + name_ + "]: " + url_for_log(queue.url(id)) +
                        " lists the same entries as " + url_for_log(queue.url(above)) +
                        " above it; it is not followed, nor is any further loop in this crawl");
        }
        return true;
    }

    // A folder whose local path could not hold a file. One line per crawl.
    void report_too_deep(const std::string& url) {
        if (too_deep_reported_) return;
        too_deep_reported_ = true;
        log_warning("WebDAV folder too deep for profile [" + name_ + "]: " + url_for_log(url) +
                    " would need a local path longer than the " +
                    std::to_string(sync::path_limits(base_.style).folder) + " " + sync::path_units_name(base_.style) +
                    " the local file system holds; it is not listed, nor is any further folder past that "
                    "length in this crawl");
    }

    void handle_entry(const std::string& folder, const MultistatusEntry& entry, sync::EntryDecision& decision,
                      sync::FolderQueue& queue, std::size_t id) {
        if (!entry.href || entry.href->empty())
            throw std::runtime_error("listing entry without href in reply for " + url_for_log(folder));
        switch (decision.kind) {
            case EntryKind::Self: return;
            case EntryKind::Folder: queue.add(std::move(decision.url), id); return;
            case EntryKind::TooDeep: report_too_deep(decision.url); return;
            case EntryKind::ForeignServer: skip(*entry.href, "on another server"); return;
            case EntryKind::Outside:
            case EntryKind::UnfitName: skip(*entry.href, sync::refusal_text(decision.refusal)); return;
            case EntryKind::File: break;
        }
        // From here on a file system error concerns this entry alone: it is skipped and the
        // crawl goes on.
        const auto& placement = decision.placement;
        std::error_code ec;
        fs::create_directories(placement.target_dir, ec);
        if (ec) return skip(*entry.href, "cannot create its local folder: " + ec.message());
        const std::string& url = decision.url;
        if (existing_urls_.count(url)) return;
        const LocalFileCheck on_disk = check_local_file(placement.local_file);
        if (!on_disk.problem.empty()) return skip(*entry.href, on_disk.problem);
        if (on_disk.complete) return;
        {
            std::lock_guard<std::mutex> guard(state_.lock);
            if (state_.history.contains(url)) return;
        }
        if (downloaded_rel_paths_.count(rel_path_from_url(url))) return;
        const std::string target_dir = path_to_utf8(placement.target_dir);
        if (!daemon_credentials_) {
            state_.daemon.add_uri({url}, sync::per_file_daemon_options(target_dir, placement.file_name, std::nullopt));
            return;
        }
        // The credentials go with the file only while it stays on the profile's origin.
        std::string asked = url;
        for (int redirects = 0; redirects <= sync::MAX_DOWNLOAD_REDIRECTS; ++redirects) {
            const DownloadProbe reply = services_.probe_download(asked, auth_, state_.auto_sync_active);
            const auto step = sync::download_redirect_step(asked, reply.status, reply.location, base_.server_url);
            switch (step.kind) {
                case sync::RedirectStep::Kind::Stay:
                    state_.daemon.add_uri(
                        {url}, sync::per_file_daemon_options(target_dir, placement.file_name, daemon_credentials_));
                    return;
                case sync::RedirectStep::Kind::Follow: asked = step.url; continue;
                case sync::RedirectStep::Kind::Leave:
                    state_.daemon.add_uri({step.url, url}, sync::per_file_daemon_options(
                                                               target_dir, placement.file_name, std::nullopt, true));
                    return;
                case sync::RedirectStep::Kind::Refuse:
                    log_warning("WebDAV download skipped for profile [" + name_ + "]: " + url_for_log(url) +
                                " redirects to " + url_for_log(step.url));
                    return;
            }
        }
        log_warning("WebDAV download skipped for profile [" + name_ + "]: " + url_for_log(url) +
                    " redirects more than " + std::to_string(sync::MAX_DOWNLOAD_REDIRECTS) + " times");
    }

    const CrawlState& state_;
    const CrawlServices& services_;
    std::string name_;
    sync::CrawlBase base_;
    std::optional<Credentials> auth_;
    std::optional<Credentials> daemon_credentials_;
    std::unordered_set<std::string> existing_urls_;
    std::unordered_set<std::string> downloaded_rel_paths_;
    std::size_t skipped_count_ = 0;
    std::string skipped_example_;
    bool loop_reported_ = false;
    bool too_deep_reported_ = false;
};

}  // namespace

CrawlServices crawl_services_for(HttpSession& session, std::chrono::milliseconds listing_timeout) {
    CrawlServices services;
    services.propfind = [&session, listing_timeout](const std::string& url, const std::optional<Credentials>& auth,
                                                    const std::atomic<bool>& active) {
        HttpRequest request;
        request.keep_going = &active;
        request.method = "PROPFIND";
        request.url = url;
        request.headers = {{"Depth", "1"}};
        request.auth = auth;
        request.timeout = listing_timeout;
        HttpResponse response = session.request(request);
        return DavListingReply{static_cast<int>(response.status), std::move(response.body)};
    };
    services.probe_download = [&session, listing_timeout](const std::string& url,
                                                          const std::optional<Credentials>& auth,
                                                          const std::atomic<bool>& active) {
        HttpRequest request;
        request.keep_going = &active;
        request.url = url;
        request.headers = {{"Range", "bytes=0-0"}};
        request.auth = auth;
        request.timeout = listing_timeout;
        request.follow_redirects = false;
        request.headers_only = true;
        const HttpResponse response = session.request(request);
        return DownloadProbe{static_cast<int>(response.status), response.header("Location").value_or(std::string())};
    };
    services.rule_for_url = [](const std::string& url) { return get_webdav_rule_for_url(url); };
    // Status lines never show user information that a server URL may carry.
    services.report_status = [](const std::string& url, int status) {
        log_http_response_dedup("WebDAV", url_for_log(url), status);
    };
    services.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    return services;
}

CrawlServices default_crawl_services() {
    return crawl_services_for(WEBDAV_SESSION);
}

void crawl_profile(const ProfileRecord& profile, const CrawlState& state, const CrawlServices& services) {
    // A user name or password that the settings file held as something other than text ends the
    // worker before any request, without a line.
    if (!profile.holds_text("username") || !profile.holds_text("password")) return;
    const ProfileRecord p = sanitize_profile_data(profile);
    const std::string& name = p.name;
    const auto trimmed = [](const std::string& text) { return std::string(strip_unicode_space(text)); };
    const std::string url = trimmed(p.webdav_url), user = trimmed(p.username);
    const std::string remote_path = trimmed(p.remote_folder), local_dir = trimmed(p.local_download_path);
    const SecretText pwd = p.password.trimmed();
    if (url.empty() || local_dir.empty()) return;
    try {
        ProfileCrawl(state, services, name).run(url, user, pwd, remote_path, local_dir);
    } catch (const HttpError& e) {
        // A request given up because sync was switched off ends the crawl quietly.
        if (e.kind() != HttpErrorKind::Cancelled)
            log_error("WebDAV sync exception for profile [" + name + "]: " + e.what());
    } catch (const std::exception& e) {
        log_error("WebDAV sync exception for profile [" + name + "]: " + e.what());
    } catch (...) {
        log_error("WebDAV sync exception for profile [" + name + "]: unknown error");
    }
}

void run_scan_pass(const std::vector<ProfileRecord>& profiles, std::atomic<bool>& in_progress,
                   const std::function<void(const ProfileRecord&)>& crawl) {
    std::vector<std::thread> workers;
    try {
        workers.reserve(profiles.size());
        for (const auto& profile : profiles) {
            workers.emplace_back([&crawl, profile] {
                // An exception must not leave the thread (that would end the program): the crawl
                // logs its own faults, and whatever else stops it is logged here.
                try {
                    crawl(profile);
                } catch (const std::exception& e) {
                    log_error(std::string("WebDAV sync worker stopped: ") + e.what());
                } catch (...) {
                    log_error("WebDAV sync worker stopped: unknown error");
                }
            });
        }
    } catch (...) {
        // A thread that could not be started: the ones already running are still waited for.
    }
    for (auto& worker : workers) {
        if (worker.joinable()) worker.join();
    }
    in_progress.store(false);
}

}  // namespace brisvane
