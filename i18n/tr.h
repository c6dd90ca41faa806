#pragma once
// The text lookup of the windows: a key's text in the current language, with its positional
// placeholders filled from the arguments.
//
//   tr(curr_lang, "close")                              -> "Close"
//   tr(curr_lang, "del_confirm_msg", profile_name)      -> "Are you sure to delete [Home NAS]?"
//   tr(curr_lang, "card_running", 40, 12.34, 30.0, 1.26)
//       -> "Progress: 40% | Total: 12.3 / 30.0 MB | Speed: 1.3 MB/s"
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace brisvane {

// One positional argument of a text: a text, a whole number or a fractional number.
// A text argument only refers to its characters: keep the source alive while the argument is
// in use (a temporary passed straight to tr lives long enough).
class TrArg {
public:
    enum class Kind { Text, Signed, Unsigned, Real };

    TrArg(std::string_view text) noexcept : kind_(Kind::Text), text_(text) {}
    TrArg(const char* text) noexcept : kind_(Kind::Text), text_(text ? text : "") {}
    TrArg(const std::string& text) noexcept : kind_(Kind::Text), text_(text) {}

    template <std::signed_integral T>
    TrArg(T value) noexcept : kind_(Kind::Signed), signed_(static_cast<std::int64_t>(value)) {}

    template <std::unsigned_integral T>
    TrArg(T value) noexcept : kind_(Kind::Unsigned), unsigned_(static_cast<std::uint64_t>(value)) {}

    template <std::floating_point T>
    TrArg(T value) noexcept : kind_(Kind::Real), real_(static_cast<double>(value)) {}

    // Neither a truth value nor a single character is a text argument of any key: refuse them
    // rather than print them as numbers.
    TrArg(bool) = delete;
    TrArg(char) = delete;
    TrArg(char8_t) = delete;
    TrArg(char16_t) = delete;
    TrArg(char32_t) = delete;
    TrArg(wchar_t) = delete;

    Kind kind() const noexcept { return kind_; }
    std::string_view text() const noexcept { return text_; }
    std::int64_t signed_value() const noexcept { return signed_; }
    std::uint64_t unsigned_value() const noexcept { return unsigned_; }
    double real_value() const noexcept { return real_; }

    // The argument as a "{}" shows it: texts as they are, whole numbers in decimal, fractional
    // numbers in their shortest exact form ("12.34", "30.0", "1e+16").
    std::string to_text() const;

    // The argument as "{:.1f}" shows it: fixed point, exactly one decimal, the nearest such
    // value with an exact half going to the even digit (0.25 -> "0.2"). Nothing for a text.
    std::optional<std::string> to_fixed1() const;

private:
    Kind kind_;
    std::string_view text_;
    union {
        std::int64_t signed_;
        std::uint64_t unsigned_;
        double real_ = 0.0;
    };
};

// Fills the positional placeholders of `pattern` in order: "{}" with the next argument's text,
// "{:.1f}" with the next argument as a fixed-point number of one decimal; "{{" and "}}" stand
// for single braces. Surplus arguments are ignored. Nothing when the arguments do not fit: too
// few of them, a text for "{:.1f}", or a brace that opens no known placeholder.
std::optional<std::string> fill_placeholders(std::string_view pattern, std::span<const TrArg> args);

// The unfilled text of `key`: in language `lang_code`, else in the fallback language, else the
// key itself. The view refers to the built-in table, or to `key` for an unknown key.
std::string_view tr_text(std::string_view lang_code, std::string_view key);

// The text of `key` in `lang_code` (see tr_text). Without arguments the text comes back
// unfilled, placeholders and all; with arguments its placeholders are filled, and a text whose
// placeholders the arguments do not fit comes back unfilled. Never fails.
std::string tr(std::string_view lang_code, std::string_view key);
std::string tr(std::string_view lang_code, std::string_view key, std::span<const TrArg> args);

template <typename First, typename... Rest>
requires(std::constructible_from<TrArg, const First&> &&
         (std::constructible_from<TrArg, const Rest&> && ...)) std::string
    tr(std::string_view lang_code, std::string_view key, const First& first, const Rest&... rest) {
    const TrArg args[] = {TrArg(first), TrArg(rest)...};
    return tr(lang_code, key, std::span<const TrArg>(args));
}

}  // namespace brisvane
