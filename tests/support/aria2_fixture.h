#pragma once
// A real aria2 daemon for tests: the system `aria2c`, on a free loopback port, with a random
// secret of its own and its own temporary folder; stopped by the PID it was started with.
//
//   Aria2Daemon daemon;                            // RPC answers when the constructor returns
//   Aria2Controller client(daemon.rpc_url(), daemon.secret());
//   daemon.rpc("aria2.getGlobalOption");           // a raw call with the right token
//   daemon.download_dir();                         // the daemon's default "dir"
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "support/server_process.h"

namespace brisvane::testing {

// The aria2 daemon the tests start: the system aria2c found on PATH ("" when there is none); on
// Windows the aria2c.exe that the build places beside the program.
std::string system_aria2c();

// True when the system tells which process listens on a loopback port. Wine's socket tables
// name no process: there the client never takes a listener for the daemon it started.
bool system_names_listener_owners();

class Aria2Daemon {
public:
    // `secret`: the RPC secret to use (a random one when empty); `port`: the RPC port to listen
    // on (a free one when 0).
    explicit Aria2Daemon(std::vector<std::string> extra_args = {}, std::string secret = {}, int port = 0);
    ~Aria2Daemon();
    Aria2Daemon(const Aria2Daemon&) = delete;
    Aria2Daemon& operator=(const Aria2Daemon&) = delete;

    int port() const { return port_; }
    const std::string& secret() const { return secret_; }
    std::string rpc_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/jsonrpc"; }
    const std::filesystem::path& download_dir() const { return download_dir_; }
    int pid() const { return process_ ? process_->pid() : -1; }

    // One JSON-RPC call with the daemon's token in front of `params`; the whole reply (throws
    // when the daemon cannot be reached or answers with something that is not JSON).
    Json rpc(const std::string& method, Json params = Json::array()) const;

    // Stops the daemon we started (SIGTERM, then SIGKILL). Idempotent.
    void stop();
    // After stop(): a new daemon on the same port with the same secret and folder, knowing no
    // task of the old one (as the program's daemon after a restart).
    void restart();

private:
    void launch();

    std::vector<std::string> extra_args_;
    TempDir dir_;
    std::filesystem::path download_dir_;
    std::string secret_;
    int port_ = 0;
    int starts_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

// A loopback port that accepts connections (the kernel completes them) but never answers: a
// call to it ends only by the caller's time-out.
class SilentPort {
public:
    int port() const { return socket_.port(); }
    std::string url(const std::string& path = "/jsonrpc") const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }

private:
    LoopbackSocket socket_{true};
};

}  // namespace brisvane::testing
