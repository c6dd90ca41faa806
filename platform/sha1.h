#pragma once
// SHA-1 from the system's cryptography (Windows: CNG; elsewhere: OpenSSL's libcrypto), for
// name-based identifiers. Not for anything that must resist an attacker.
#include <array>
#include <cstdint>
#include <string_view>

namespace brisvane::platform {

// The 20-byte digest of `data`. Throws std::runtime_error when the system cannot hash.
std::array<std::uint8_t, 20> sha1(std::string_view data);

}  // namespace brisvane::platform
