#pragma once
// The text lookup a secondary window is given by the application: the text of a key in the
// language of the moment of the call, with its placeholders filled from the arguments.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "i18n/tr.h"

namespace brisvane {

class TextLookup {
public:
    using Fn = std::function<std::string(std::string_view key, std::span<const TrArg> args)>;

    TextLookup() = default;
    explicit TextLookup(Fn fn) : fn_(std::move(fn)) {}
    // The lookup of the texts of one fixed language.
    static TextLookup for_language(std::string lang_code) {
        return TextLookup([lang = std::move(lang_code)](std::string_view key, std::span<const TrArg> args) {
            return tr(lang, key, args);
        });
    }

    std::string operator()(std::string_view key) const { return fn_(key, {}); }
    template <typename First, typename... Rest>
    std::string operator()(std::string_view key, const First& first, const Rest&... rest) const {
        const TrArg args[] = {TrArg(first), TrArg(rest)...};
        return fn_(key, std::span<const TrArg>(args));
    }

private:
    Fn fn_;
};

}  // namespace brisvane
