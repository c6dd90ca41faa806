/*
 * Tests protect_data and unprotect_data in a temporary home. It checks round trips and the
 * per-user key file with private permissions under the data folder. It also checks that
 * DataProtectionError is thrown for a damaged blob, for a blob read under another data folder and
 * for a damaged key file.
 */
#include "platform/data_protection.h"

#include <sys/stat.h>

#include <fstream>

#include "env_fixture.h"

namespace brisvane::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using DataProtection = testing_support::TempHomeTest;

Bytes bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    // Keeps only the permission bits, so the result compares with 0600 or 0700 without the file
    // type bits.
    return st.st_mode & 0777;
}

TEST_F(DataProtection, RoundTripAndPrivateKeyFile) {
    const Bytes plain = bytes("pässwörd");
    Bytes blob = protect_data(plain);
    EXPECT_NE(blob, protect_data(plain)) << "a fresh nonce each time";
    EXPECT_EQ(unprotect_data(blob), plain);
    EXPECT_EQ(unprotect_data(protect_data(Bytes())), Bytes());

    const auto folder = home_ / ".local/share/brisvane";
    EXPECT_EQ(mode_of(folder / "data-protection.key"), 0600u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(std::filesystem::file_size(folder / "data-protection.key"), 32u);
}

TEST_F(DataProtection, XdgDataHomeIsRespected) {
    setenv("XDG_DATA_HOME", (home_ / "xdg").c_str(), 1);
    protect_data(bytes("x"));
    EXPECT_TRUE(std::filesystem::exists(home_ / "xdg/brisvane/data-protection.key"));
    EXPECT_FALSE(std::filesystem::exists(home_ / ".local"));
}

TEST_F(DataProtection, BlobOfAnotherUserOrDamagedFails) {
    Bytes blob = protect_data(bytes("secret"));
    std::vector<Bytes> bad;
    // Flips the low bit at three offsets. std::min keeps an index inside a blob shorter than 31
    // bytes by hitting its last byte.
    for (std::size_t i : {0u, 5u, 30u}) {
        Bytes b = blob;
        b[std::min(i, b.size() - 1)] ^= 1;
        bad.push_back(b);
    }
    bad.push_back(Bytes(blob.begin(), blob.end() - 1));
    bad.push_back(Bytes(10, 0));
    bad.push_back(Bytes());
    for (const auto& b : bad) EXPECT_THROW(unprotect_data(b), DataProtectionError);

    // The key is looked up under the new data folder, so the blob made with the first key no
    // longer opens.
    setenv("XDG_DATA_HOME", (home_ / "other-user").c_str(), 1);
    EXPECT_THROW(unprotect_data(blob), DataProtectionError);
}

TEST_F(DataProtection, DamagedKeyFileFailsWithoutBeingReplaced) {
    const auto key = home_ / ".local/share/brisvane/data-protection.key";
    std::filesystem::create_directories(key.parent_path());
    std::ofstream(key) << "short";
    EXPECT_THROW(protect_data(bytes("x")), DataProtectionError);
    // The size still being 5 shows that the bad key file was not overwritten with a fresh key.
    EXPECT_EQ(std::filesystem::file_size(key), 5u);
}

}  // namespace
}  // namespace brisvane::platform
