// The system services both implementations share a test for: SHA-1 and the host name.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <string>

#include "platform/host.h"
#include "platform/sha1.h"

namespace brisvane::test {
namespace {

std::string hex(const std::array<std::uint8_t, 20>& digest) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : digest) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

TEST(Sha1, KnownDigests) {
    // FIPS 180-2 test vectors (one block, two blocks, a million bytes), the empty text, and bytes
    // above 0x7F with a NUL.
    const std::pair<std::string, const char*> cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {std::string("\x00\xff\x80", 3), "e4bc8a01806054986edd720593bc12f760eca5b9"},
    };
    for (const auto& [input, digest] : cases) EXPECT_EQ(hex(platform::sha1(input)), digest) << input.substr(0, 40);
}

TEST(HostName, IsTheNameTheSocketsLayerGives) {
#ifdef _WIN32
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
#endif
    char name[256] = {0};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
#ifdef _WIN32
    WSACleanup();
#endif
    EXPECT_FALSE(platform::host_name().empty());
    EXPECT_EQ(platform::host_name(), name);
}

}  // namespace
}  // namespace brisvane::test
