// The server harness of the tests: what it starts, it stops, and it leaves the served tree alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/server_process.h"
#include "support/webdav_servers.h"
#include "support/webdav_tree.h"

namespace brisvane {
namespace {

using testing::DavFlavour;

class Harness : public ::testing::TestWithParam<DavFlavour> {};

// Every process that carries the server's scratch folder on its command line (the server
// and, for Apache, its workers).
int processes_mentioning(const std::filesystem::path& folder) {
    const std::string text = testing::host_path(folder);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing::host_proc_dir())) {
        std::string cmdline = testing::read_file(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(text) != std::string::npos) ++count;
    }
    return count;
}

TEST_P(Harness, StopsWhatItStartedAndCleansUp) {
    testing::TempDir dir;
    const testing::StandardTree tree = testing::build_standard_tree(dir.path() / "share");
    auto server = testing::start_webdav_server(GetParam(), {.root = tree.root});
    const std::filesystem::path scratch = server->scratch_dir();
    const int pid = server->pid();
    ASSERT_GT(pid, 0);
    EXPECT_GE(processes_mentioning(scratch), 1);
    server.reset();
    EXPECT_EQ(processes_mentioning(scratch), 0);
    EXPECT_FALSE(std::filesystem::exists(scratch));
    EXPECT_TRUE(std::filesystem::exists(tree.root / "Season 1" / "e01.mkv")) << "the served tree is the caller's";
}

INSTANTIATE_TEST_SUITE_P(AllFlavours, Harness, ::testing::ValuesIn(testing::all_dav_flavours()),
                         [](const auto& info) { return std::string(testing::flavour_name(info.param)); });

}  // namespace
}  // namespace brisvane
