#include "platform/ui_language.h"

#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace brisvane::platform {
namespace {

// "pt_PT.UTF-8@euro" -> "pt_PT"; "C" and "POSIX" name no language.
std::string locale_name_of(std::string_view value) {
    std::size_t end = value.find_first_of(".@");
    std::string name(value.substr(0, end));
    if (name == "C" || name == "POSIX") return std::string();
    return name;
}

// The first of the variables that is set and not empty decides, as in the C library.
std::string from_environment(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (v && *v) return locale_name_of(v);
    }
    return std::string();
}

}  // namespace

std::string user_ui_locale_name() {
    return from_environment({"LC_ALL", "LC_MESSAGES", "LANG"});
}

std::string default_locale_name() {
    return from_environment({"LC_ALL", "LC_CTYPE", "LANG"});
}

}  // namespace brisvane::platform
