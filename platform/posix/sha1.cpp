#include "platform/sha1.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace brisvane::platform {

std::array<std::uint8_t, 20> sha1(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1 || length != 20)
        throw std::runtime_error("SHA-1 failed");
    std::array<std::uint8_t, 20> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = digest[i];
    return out;
}

}  // namespace brisvane::platform
