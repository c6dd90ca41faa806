/*
 * Maps language codes to menu labels and back by a linear search of LANGUAGE_LABELS, and turns the
 * platform's locale name into one of the table's codes. Detection tries the user's interface
 * locale, then the default locale, then normalises the name and matches Chinese by region and the
 * other languages by prefix. Every path that finds nothing usable ends in "en_US".
 */
#include "i18n/languages.h"

#include <exception>

#include "base/logging.h"
#include "platform/ui_language.h"

namespace brisvane {

std::string get_code_from_label(std::string_view label) {
    for (const auto& [code, text] : LANGUAGE_LABELS)
        if (text == label) return std::string(code);
    return "en_US";
}

std::string get_label_from_code(std::string_view code) {
    for (const auto& [c, text] : LANGUAGE_LABELS)
        if (c == code) return std::string(text);
    return "English";
}

std::string language_from_locale_name(std::string_view raw) {
    std::string name(raw);
    // Hyphens become underscores and letters become lower case, so "pt-PT" and "PT_pt" both
    // compare as "pt_pt".
    for (char& c : name) {
        if (c == '-') c = '_';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Chinese is decided by region because the prefix table has no "zh" entry, so a bare "zh"
    // falls through to "en_US".
    if (name == "zh_tw" || name == "zh_hk" || name == "zh_mo") return "zh_TW";
    if (name == "zh_cn" || name == "zh_sg") return "zh_CN";
    static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
        {"ja", "ja_JP"}, {"ko", "ko_KR"}, {"es", "es_ES"}, {"id", "id_ID"}, {"ms", "ms_MY"},
        {"pt", "pt_BR"}, {"ru", "ru_RU"}, {"uk", "uk_UA"}, {"en", "en_US"},
    };
    // Only the start is tested, so "pt_pt" gives pt_BR and "en_gb" gives en_US.
    for (const auto& [prefix, code] : kPrefixes)
        if (name.starts_with(prefix)) return std::string(code);
    return "en_US";
}

std::string detect_system_language() {
    // A throw from either platform call is logged at debug level and ends in "en_US" below.
    try {
        std::string name = platform::user_ui_locale_name();
        if (name.empty()) name = platform::default_locale_name();
        if (name.empty()) return "en_US";
        return language_from_locale_name(name);
    } catch (const std::exception& e) {
        log_debug(std::string("Auto detect system language failed: ") + e.what());
    } catch (...) {
        log_debug("Auto detect system language failed: unknown error");
    }
    return "en_US";
}

}  // namespace brisvane
