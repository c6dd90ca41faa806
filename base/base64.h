#pragma once
// Base64 of RFC 4648, section 4 (standard alphabet, "=" padding).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brisvane {

std::string base64_encode(std::string_view bytes);
std::string base64_encode(const std::vector<std::uint8_t>& bytes);

// Throws std::invalid_argument for text that is not strict Base64 (a character outside the
// alphabet, a wrong length or misplaced padding).
std::vector<std::uint8_t> base64_decode(std::string_view text);

}  // namespace brisvane
