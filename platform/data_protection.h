#pragma once
// Per-user data protection: a blob made by one user cannot be opened by another.
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace brisvane::platform {

struct DataProtectionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Protects `plain` in the current user's scope (no entropy, no prompt).
// Throws DataProtectionError on failure.
std::vector<std::uint8_t> protect_data(const std::vector<std::uint8_t>& plain);

// Opens a blob made by protect_data for the same user. Throws DataProtectionError when the
// blob is damaged or belongs to another user or machine.
std::vector<std::uint8_t> unprotect_data(const std::vector<std::uint8_t>& blob);

}  // namespace brisvane::platform
