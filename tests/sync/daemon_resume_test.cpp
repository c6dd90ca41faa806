// What survives a forced end of the program and its daemon (kill -9), with the daemon started
// as the program starts it and a server that records what it is asked for: a file finished
// before the end but never recorded is found complete again, and a partial file resumes from
// the progress its control file saved, not from its first byte. Also: the daemon keeps the result
// of every finished download until it is read, however many finish between two looks.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "support/aria2_fixture.h"
#include "support/eventually.h"
#include "support/fault_server.h"
#include "support/server_process.h"
#include "sync/aria2_controller.h"
#include "sync/daemon.h"
#include "sync/logic/daemon_options.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FaultReply;
using testing::FaultServer;

// The daemon's options as the program starts it, without those of its RPC port and secret
// (the fixture has its own).
std::vector<std::string> program_daemon_options() {
    std::vector<std::string> options;
    for (const std::string& arg : aria2_daemon_arguments(default_config(), "x"))
        if (arg.rfind("--rpc-", 0) != 0 && arg.rfind("--enable-rpc", 0) != 0 && arg.rfind("--daemon", 0) != 0)
            options.push_back(arg);
    return options;
}

// A server of one file that honours "Range: bytes=a-" and "bytes=a-b". The file's content may be
// changed while it serves.
class OneFileServer {
public:
    OneFileServer(std::string path, std::string content) : path_(std::move(path)), content_(std::move(content)) {
        server_.set_handler([this](const testing::FaultRequest& r) { return reply(r); });
    }
    void replace(std::string content) {
        std::lock_guard<std::mutex> guard(mutex_);
        content_ = std::move(content);
    }
    FaultServer& server() { return server_; }

private:
    FaultReply reply(const testing::FaultRequest& r) {
        if (r.path != path_) return FaultReply::status_only(404);
        std::lock_guard<std::mutex> guard(mutex_);
        const auto range = r.header("Range");
        if (!range || range->rfind("bytes=", 0) != 0)
            return FaultReply::text(200, content_, "application/octet-stream");
        const std::string spec = range->substr(6);
        const auto dash = spec.find('-');
        const std::size_t first = std::stoull(spec.substr(0, dash));
        const std::size_t last = dash + 1 < spec.size()
                                     ? std::min<std::size_t>(std::stoull(spec.substr(dash + 1)), content_.size() - 1)
                                     : content_.size() - 1;
        FaultReply part = FaultReply::text(206, content_.substr(first, last - first + 1), "application/octet-stream");
        part.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                       std::to_string(content_.size()));
        return part;
    }

    std::string path_;
    std::mutex mutex_;
    std::string content_;
    FaultServer server_;
};

// The finished pieces a control file records: the piece length and the index of each.
struct SavedProgress {
    std::size_t piece_length = 0;
    std::vector<std::size_t> pieces;
};

SavedProgress saved_progress(const fs::path& control) {
    SavedProgress progress;
    const std::string data = testing::read_file(control);
    // version (2 bytes), extension (4), info hash length (4) and hash, piece length (4),
    // total length (8), uploaded (8), bitfield length (4), bitfield; big-endian numbers.
    auto number = [&](std::size_t at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(data.at(at + i));
        return v;
    };
    if (data.size() < 10) return progress;
    const std::size_t piece_at = 10 + number(6, 4);
    const std::size_t bitfield_at = piece_at + 4 + 8 + 8;
    if (data.size() < bitfield_at + 4) return progress;
    progress.piece_length = number(piece_at, 4);
    const std::size_t length = number(bitfield_at, 4);
    for (std::size_t i = 0; i < length && bitfield_at + 4 + i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[bitfield_at + 4 + i]);
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (0x80 >> bit)) progress.pieces.push_back(i * 8 + bit);
    }
    return progress;
}

TEST(DaemonResume, APartialFileResumesAfterAForcedEndAndAFinishedOneIsFoundComplete) {
    testing::TempDir dir("brisvane-resume-");
    const fs::path local = dir.path() / "local";
    fs::create_directories(local);
    std::string content(24 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    OneFileServer files("/big.bin", content);
    FaultServer& server = files.server();

    auto finishes = [](Aria2Controller& aria2) {
        return testing::eventually(
            [&] {
                const auto stopped = aria2.tell_stopped(0, 10);
                return !stopped.empty() && stopped[0].status == "complete";
            },
            60s);
    };
    std::vector<std::string> options = program_daemon_options();
    options.push_back("--max-overall-download-limit=2M");  // slow enough to be cut short midway
    testing::Aria2Daemon aria2d(options);
    Aria2Controller aria2(aria2d.rpc_url(), aria2d.secret());
    ASSERT_TRUE(aria2.add_uri({server.url("/big.bin")}, sync::per_file_daemon_options(local.string(), "big.bin")));

    // The daemon saves its progress while the download runs: finished pieces are in the control
    // file long before the download ends.
    const fs::path control = local / "big.bin.aria2";
    SavedProgress saved;
    ASSERT_TRUE(testing::eventually(
        [&] {
            if (!fs::exists(control)) return false;
            saved = saved_progress(control);
            return !saved.pieces.empty();
        },
        30s));
    ASSERT_EQ(::kill(aria2d.pid(), SIGKILL), 0);
    aria2d.stop();

    // From now on the server has other bytes everywhere: what the daemon saved as finished must
    // stay as it was, which it does only if it is not fetched again.
    std::string changed = content;
    for (char& c : changed) c = static_cast<char>(~c);
    files.replace(changed);
    aria2d.restart();
    Aria2Controller again(aria2d.rpc_url(), aria2d.secret());
    ASSERT_TRUE(again.add_uri({server.url("/big.bin")}, sync::per_file_daemon_options(local.string(), "big.bin")));
    ASSERT_TRUE(finishes(again));
    const std::string got = testing::read_file(local / "big.bin");
    ASSERT_EQ(got.size(), content.size());
    ASSERT_GT(saved.piece_length, 0u);
    for (const std::size_t piece : saved.pieces) {
        const std::size_t at = piece * saved.piece_length;
        const std::size_t n = std::min(saved.piece_length, content.size() - at);
        EXPECT_TRUE(got.compare(at, n, content, at, n) == 0) << "piece " << piece << " was fetched again";
    }
    files.replace(got);

    // Complete on disk, no control file, no record: handed over again, the daemon finds it
    // complete and reports it so (for the polling tick to record).
    aria2d.stop();
    aria2d.restart();
    Aria2Controller third(aria2d.rpc_url(), aria2d.secret());
    server.clear_requests();
    ASSERT_TRUE(third.add_uri({server.url("/big.bin")}, sync::per_file_daemon_options(local.string(), "big.bin")));
    ASSERT_TRUE(finishes(third));
    EXPECT_TRUE(testing::read_file(local / "big.bin") == got);
    EXPECT_FALSE(fs::exists(control));
}

// More downloads than the daemon keeps results of by default (1,000) finish before the program
// looks: every one of them is still there to be recorded.
TEST(DaemonResults, EveryFinishedDownloadIsKeptUntilItIsRead) {
    testing::TempDir dir("brisvane-results-");
    FaultServer server;
    server.set_handler([](const testing::FaultRequest&) { return FaultReply::text(200, "x", "text/plain"); });
    testing::Aria2Daemon aria2d(program_daemon_options());
    Aria2Controller aria2(aria2d.rpc_url(), aria2d.secret());
    constexpr int files = 1100;
    std::vector<NewDownload> downloads;
    for (int i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        downloads.push_back({{server.url("/" + name)}, sync::per_file_daemon_options(dir.path().string(), name)});
    }
    aria2.add_uris(downloads);
    ASSERT_TRUE(
        testing::eventually([&] { return aria2.tell_active().empty() && aria2.tell_waiting(0, files).empty(); }, 120s));
    EXPECT_EQ(aria2.tell_stopped(0, 2 * files).size(), static_cast<std::size_t>(files));
}

}  // namespace
}  // namespace brisvane
