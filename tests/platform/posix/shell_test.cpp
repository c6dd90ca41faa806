/*
 * Tests that open_url throws for anything that is not a web address, and that executable_dir is
 * the folder of executable_path.
 */
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace brisvane::platform {
namespace {

// Addresses that are not web addresses never reach the desktop's opener.
TEST(PosixShell, OpenUrlRefusesAnythingButWebAddresses) {
    for (const char* target : {"", "file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "smb://host/share",
                               "http://", "-e http://x"}) {
        EXPECT_THROW(open_url(target), std::runtime_error) << target;
    }
}

TEST(PosixShell, ExecutableFolderHoldsTheRunningBinary) {
    std::filesystem::path exe = executable_path();
    EXPECT_TRUE(std::filesystem::exists(exe));
    EXPECT_EQ(std::filesystem::path(executable_dir()), exe.parent_path());
}

}  // namespace
}  // namespace brisvane::platform
