#pragma once
// The user-interface languages: their codes, menu labels and the system's default.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace brisvane {

// Code -> menu label, in the order of the language menu.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> LANGUAGE_LABELS = {{
    {"zh_TW", "繁體中文"},
    {"zh_CN", "简体中文"},
    {"en_US", "English"},
    {"es_ES", "Español"},
    {"id_ID", "Indonesia"},
    {"ja_JP", "日本語"},
    {"ko_KR", "한국어"},
    {"ms_MY", "Bahasa Melayu"},
    {"pt_BR", "Português"},
    {"ru_RU", "Русский"},
    {"uk_UA", "Українська"},
}};

// The first code whose label equals `label` exactly; "en_US" when none does.
std::string get_code_from_label(std::string_view label);

// The label of `code`; "English" for a code the table lacks.
std::string get_label_from_code(std::string_view code);

// One of the eleven codes for the user's display language; "en_US" when it is none of them or
// cannot be found out. Asks the platform afresh at each call; never fails.
std::string detect_system_language();

// The rules of detect_system_language applied to a locale name such as "pt-PT" or "zh_HK".
std::string language_from_locale_name(std::string_view name);

}  // namespace brisvane
