#pragma once
// The user's interface language, as a locale name of language and country.
#include <string>

namespace brisvane::platform {

// The locale name (such as "en-US" or "pt_PT") of the user's default UI language; empty when
// the language identifier maps to no name. Throws std::runtime_error when the query fails.
std::string user_ui_locale_name();

// The process's default locale name (language and country, no character encoding); empty
// when there is none.
std::string default_locale_name();

}  // namespace brisvane::platform
