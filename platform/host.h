#pragma once
// The computer's own name on the network.
#include <string>

namespace brisvane::platform {

// The host name (POSIX: gethostname; Windows: the physical DNS host name), UTF-8; empty when the
// system gives none.
std::string host_name();

}  // namespace brisvane::platform
