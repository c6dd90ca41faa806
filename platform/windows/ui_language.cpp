#include "platform/ui_language.h"

#include <windows.h>

#include "platform/windows/language_id.h"
#include "platform/windows/text.h"

namespace brisvane::platform {

namespace win {

std::string locale_name_for_language_id(unsigned language_id) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    LCID lcid = MAKELCID(static_cast<LANGID>(language_id), SORT_DEFAULT);
    int n = LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES);
    if (n <= 1) return {};
    return to_utf8(std::wstring_view(name, static_cast<size_t>(n - 1)));
}

namespace {

std::wstring locale_info(LCTYPE type) {
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, LOCALE_NAME_MAX_LENGTH);
    if (n <= 1) return {};
    return std::wstring(buffer, static_cast<size_t>(n - 1));
}

}  // namespace

}  // namespace win

std::string user_ui_locale_name() {
    return win::locale_name_for_language_id(GetUserDefaultUILanguage());
}

// Language and country of the user's default locale ("pt_PT"), as the C runtime of the
// system names the default locale, without a code page.
std::string default_locale_name() {
    std::wstring language = win::locale_info(LOCALE_SISO639LANGNAME);
    std::wstring country = win::locale_info(LOCALE_SISO3166CTRYNAME);
    if (language.empty()) return {};
    if (country.empty()) return win::to_utf8(language);
    return win::to_utf8(language + L"_" + country);
}

}  // namespace brisvane::platform
