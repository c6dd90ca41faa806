#include "platform/posix/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace brisvane::platform {

std::string xdg_base_dir(const char* variable, const char* below_home) {
    const char* xdg = std::getenv(variable);
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && home[0] == '/') {
        base = home;
    } else {
        struct passwd* pw = getpwuid(getuid());
        if (!pw || !pw->pw_dir) return {};
        base = pw->pw_dir;
    }
    return base + "/" + below_home;
}

}  // namespace brisvane::platform
