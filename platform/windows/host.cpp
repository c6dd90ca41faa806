#include "platform/host.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace brisvane::platform {

// The name gethostname gives, without Winsock having to be started first.
std::string host_name() {
    wchar_t buf[256] = {0};
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &size)) return "";
    return win::to_utf8(std::wstring_view(buf, size));
}

}  // namespace brisvane::platform
