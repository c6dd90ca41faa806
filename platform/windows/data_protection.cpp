/*
 * Wraps Windows DPAPI encryption for the current user; both calls pass the system's output blob to
 * take_blob, which returns a copy and frees the original.
 */
#include "platform/data_protection.h"

#include <windows.h>
#include <wincrypt.h>

#include "platform/windows/text.h"

namespace brisvane::platform {

namespace {

// Copies the output, wipes the system's copy so decrypted data does not linger in freed memory,
// and then releases it with LocalFree, as the API requires.
std::vector<std::uint8_t> take_blob(DATA_BLOB& out) {
    std::vector<std::uint8_t> bytes(out.pbData, out.pbData + out.cbData);
    if (out.cbData) SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

}  // namespace

// The current user's scope (no local-machine flag), no extra entropy, never a prompt.
std::vector<std::uint8_t> protect_data(const std::vector<std::uint8_t>& plain) {
    // The cast only satisfies DATA_BLOB's non-const pointer; the call reads the input and does not
    // change it.
    DATA_BLOB in{static_cast<DWORD>(plain.size()), const_cast<BYTE*>(plain.data())};
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw DataProtectionError("CryptProtectData failed: " + win::error_text(GetLastError()));
    return take_blob(out);
}

std::vector<std::uint8_t> unprotect_data(const std::vector<std::uint8_t>& blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw DataProtectionError("CryptUnprotectData failed: " + win::error_text(GetLastError()));
    return take_blob(out);
}

}  // namespace brisvane::platform
