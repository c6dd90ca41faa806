#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <string>

namespace brisvane::test {
namespace {

using namespace brisvane::platform;

std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(WindowsDataProtection, RoundTripsPasswords) {
    for (std::string password :
         {std::string("pass"), std::string("s3cret pass"), std::string("\xE5\xAF\x86\xE7\xA2\xBC\xF0\x9F\x94\x91"),
          std::string(4096, 'x'), std::string("nul\0inside", 10)}) {
        SCOPED_TRACE(password.substr(0, 20));
        auto blob = protect_data(bytes(password));
        EXPECT_GT(blob.size(), password.size());
        EXPECT_EQ(std::string(blob.begin(), blob.end()).find(password), std::string::npos)
            << "the blob does not hold the clear text";
        EXPECT_EQ(unprotect_data(blob), bytes(password));
    }
}

TEST(WindowsDataProtection, DamagedOrForeignBlobsFail) {
    auto blob = protect_data(bytes("hunter2"));
    // A byte of the encrypted text. (Windows signs the whole blob; Wine checks only the encrypted
    // text and its signature at the end, and ignores damage to the header.)
    auto flipped = blob;
    flipped[flipped.size() - 30] ^= 0x5A;
    auto truncated = blob;
    truncated.resize(blob.size() - 8);
    auto tail_flipped = blob;
    tail_flipped.back() ^= 0x01;
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"flipped", flipped},
        {"truncated", truncated},
        {"tail flipped", tail_flipped},
        {"empty", {}},
        {"foreign", bytes("not a protected blob at all")}};
    for (const auto& [what, damaged] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(unprotect_data(damaged), DataProtectionError);
    }
}

TEST(WindowsDataProtection, EachProtectionIsFresh) {
    // Equal passwords give different blobs (a random key per blob), both opening to the text.
    auto a = protect_data(bytes("same"));
    auto b = protect_data(bytes("same"));
    EXPECT_NE(a, b);
    EXPECT_EQ(unprotect_data(a), unprotect_data(b));
}

}  // namespace
}  // namespace brisvane::test
