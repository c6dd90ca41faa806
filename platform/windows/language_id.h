#pragma once
// The system's table from Windows language identifiers (LANGID values such as 0x0416) to
// locale names ("pt-BR").
#include <string>

namespace brisvane::platform::win {

// The locale name of language identifier `language_id` with the default sort order, or empty
// when the system knows no name for it. Neutral identifiers give neutral names ("zh-Hant").
std::string locale_name_for_language_id(unsigned language_id);

}  // namespace brisvane::platform::win
