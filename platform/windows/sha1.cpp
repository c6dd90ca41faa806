/*
 * Computes the SHA-1 of a byte string with the CNG BCrypt API. One algorithm provider stays open
 * for the whole process. Each call creates a hash object, feeds it the data in pieces of at most
 * 2^30 bytes, and finishes it. Any failing call throws runtime_error naming the step and its
 * NTSTATUS code.
 */
#include "platform/sha1.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace brisvane::platform {

namespace {

void check(NTSTATUS status, const char* what) {
    // Negative statuses are failures, the same test as NT_SUCCESS.
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
        throw std::runtime_error(std::string("SHA-1 failed: ") + what + " " + code);
    }
}

}  // namespace

std::array<std::uint8_t, 20> sha1(std::string_view data) {
    // One provider for the process: opening it is the costly part.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        check(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA1_ALGORITHM, nullptr, 0), "BCryptOpenAlgorithmProvider");
        return h;
    }();
    std::array<std::uint8_t, 20> out{};
    // BCryptHash takes a ULONG length: longer input goes through a hash object in pieces.
    BCRYPT_HASH_HANDLE hash = nullptr;
    check(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
    NTSTATUS status = 0;
    // Empty input skips the loop and yields the hash of no bytes.
    for (std::size_t done = 0; status >= 0 && done < data.size();) {
        // Example: 3 GiB of input goes in three pieces of 1 GiB.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(data.size() - done, 1u << 30));
        status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + done)), piece, 0);
        done += piece;
    }
    // The hash is finished only if every piece was accepted.
    if (status >= 0) status = BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0);
    // Destroyed before check so that a thrown error does not leak it; a failure to finish is also
    // reported under the BCryptHashData label.
    BCryptDestroyHash(hash);
    check(status, "BCryptHashData");
    return out;
}

}  // namespace brisvane::platform
