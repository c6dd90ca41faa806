/*
 * Starts a real aria2c RPC daemon for tests and sends calls to it. The constructor creates a
 * download folder inside the fixture's temporary folder and calls launch. launch picks a port,
 * starts the process with RPC options and waits until the port accepts connections. restart runs
 * launch again on the port already chosen. rpc sends JSON-RPC calls through one shared HTTP
 * session, with the daemon's secret as the first parameter.
 */
#include "support/aria2_fixture.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "foundation/net/webdav_session.h"
#include "platform/tcp_listener.h"

namespace brisvane::testing {
namespace fs = std::filesystem;

namespace {

std::string random_hex(std::size_t bytes) {
    std::random_device random;
    std::string out;
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes; ++i) {
        // Only the low 8 bits of each generated value are used, as two hex digits: 0x1A7 gives 'a'
        // then '7'. So 16 bytes make a 32-character secret.
        const unsigned c = random();
        out.push_back(digits[(c >> 4) & 15]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// POSTs `body` to `url`; the reply body, or throws.
std::string post(const std::string& url, const std::string& body) {
    // Built once on the first call and shared by every later call, with no retries and no proxy;
    // each call waits at most 10 seconds.
    static HttpSession* session = [] {
        HttpSession::Options o;
        o.retry = RetryPolicy::none();
        o.via_proxy = false;
        return new HttpSession(o);
    }();
    HttpResponse reply = session->request("POST", url, {{"Content-Type", "application/json"}}, body, std::nullopt,
                                          std::chrono::seconds(10));
    return std::move(reply.body);
}

}  // namespace

bool system_names_listener_owners() {
    // Listens on a loopback port in this process, then asks the platform which process owns that
    // port; Expected means the system named this one.
    const LoopbackSocket listening(true);
    return platform::loopback_listener(listening.port(), current_process_id()).owner ==
           platform::LoopbackListener::Owner::Expected;
}

Aria2Daemon::Aria2Daemon(std::vector<std::string> extra_args, std::string secret, int port)
    : extra_args_(std::move(extra_args)),
      dir_("brisvane-aria2-"),
      download_dir_(dir_.path() / "downloads"),
      secret_(secret.empty() ? random_hex(16) : std::move(secret)),
      port_(port) {
    fs::create_directories(download_dir_);
    launch();
}

void Aria2Daemon::restart() {
    stop();
    launch();
}

void Aria2Daemon::launch() {
    const std::string program = system_aria2c();
    if (program.empty()) throw std::runtime_error("aria2c is not installed");
    // After the first launch, port_ holds the chosen port, so restart tries that same port on
    // every attempt instead of picking a new one.
    const int fixed_port = port_;
    // A port that was free a moment ago may be taken before the daemon binds it: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = fixed_port ? fixed_port : free_loopback_port();
        std::vector<std::string> argv = {
            program,
            "--no-conf=true",
            "--enable-rpc=true",
            "--rpc-listen-all=false",
            "--rpc-listen-port=" + std::to_string(port_),
            "--rpc-secret=" + secret_,
            "--dir=" + download_dir_.string(),
            "--daemon=false",
            "--check-certificate=false",
            "--console-log-level=warn",
            "--summary-interval=0",
            "--stop-with-process=" + std::to_string(current_process_id()),  // never outlives a crashed test
        };
        argv.insert(argv.end(), extra_args_.begin(), extra_args_.end());
        // starts_ grows on each attempt, so every start writes its own log (aria2-1.log,
        // aria2-2.log, ...) and the log of a failed attempt is kept.
        process_ = std::make_unique<ServerProcess>(argv, dir_.path() / ("aria2-" + std::to_string(++starts_) + ".log"));
        if (wait_for_port(port_, *process_, std::chrono::seconds(10))) return;
        process_->stop();
    }
    throw std::runtime_error("aria2c did not start: " + (process_ ? process_->log() : std::string()));
}

Aria2Daemon::~Aria2Daemon() {
    stop();
}

void Aria2Daemon::stop() {
    if (!process_) return;
    // The daemon keeps nothing worth a graceful end (which takes it a second): end the
    // process we started at once.
    process_->kill();
}

Json Aria2Daemon::rpc(const std::string& method, Json params) const {
    // The token always goes first: rpc("aria2.tellStatus", {"g1"}) sends params ["token:<secret>",
    // "g1"].
    params.insert(params.begin(), "token:" + secret_);
    Json request = {{"jsonrpc", "2.0"}, {"id", "fixture"}, {"method", method}, {"params", params}};
    return Json::parse(post(rpc_url(), request.dump()));
}

}  // namespace brisvane::testing
