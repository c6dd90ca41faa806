/*
 * Finds and creates per-user XDG base folders: xdg_base_dir picks the path from the environment or
 * the home folder, and make_folders creates each of its missing levels.
 */
#include "platform/posix/xdg_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace brisvane::platform {

std::string xdg_base_dir(const char* variable, const char* below_home) {
    const char* xdg = std::getenv(variable);
    // A relative or empty value is ignored, and the home folder is used instead.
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

void make_folders(const std::string& path, unsigned last_mode) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        // For "/a/b", pos 2 makes "/a" with 0755 and pos 4 makes "/a/b" with last_mode; starting
        // at 1 skips the root, the umask still applies, and a folder that already exists keeps its
        // mode.
        const mode_t mode = pos == path.size() ? static_cast<mode_t>(last_mode) : 0755;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create " + part + ": " + std::strerror(errno));
    }
}

}  // namespace brisvane::platform
