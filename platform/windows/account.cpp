/*
 * Reads a process's user SID from its token, then compares it or writes it as text; each function
 * treats an empty buffer as an account that could not be read.
 */
#include "platform/windows/account.h"

#include <sddl.h>

namespace brisvane::platform::win {

std::vector<BYTE> process_account(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This first call only reports the size needed; a size of zero leaves the buffer empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!read) buffer.clear();
    return buffer;
}

bool same_account(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    if (a.empty() || b.empty()) return false;
    // Each buffer starts with a TOKEN_USER whose Sid points into that same buffer, so the SID
    // stays valid while the vector lives.
    return EqualSid(reinterpret_cast<const TOKEN_USER*>(a.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(b.data())->User.Sid) != FALSE;
}

std::wstring account_text(const std::vector<BYTE>& account) {
    if (account.empty()) return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(account.data())->User.Sid, &text)) return {};
    std::wstring out = text;
    LocalFree(text);
    return out;
}

}  // namespace brisvane::platform::win
