#pragma once
// The user account that a process runs as, for the checks that keep the program's own services
// to its own user.
#include <windows.h>

#include <string>
#include <vector>

namespace brisvane::platform::win {

// The account of `process`'s token (a TOKEN_USER in a buffer of its own); empty when it cannot be
// read (no access, a process that has ended).
std::vector<BYTE> process_account(HANDLE process);

// True when both accounts were read and are the same.
bool same_account(const std::vector<BYTE>& a, const std::vector<BYTE>& b);

// The account as a SID text ("S-1-5-21-..."); empty when it cannot be written.
std::wstring account_text(const std::vector<BYTE>& account);

}  // namespace brisvane::platform::win
