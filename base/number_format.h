#pragma once
// Number texts shared by the JSON writer and the text lookup.
#include <cstddef>
#include <string>

namespace brisvane {

// Room for any text that format_shortest writes.
inline constexpr std::size_t kShortestFloatChars = 32;

// Writes the finite `value` into `buf` in the shortest form that reads back to the same value:
// positional with at least one decimal ("5.0", "0.15", "-0.0001") when the decimal exponent
// lies in [-4, 16), else "d.ddde+XX" ("1e+16", "2.5e-05"). Returns the number of characters.
std::size_t format_shortest(double value, char (&buf)[kShortestFloatChars]);

// The same as text. `value` must be finite: callers spell NaN and the infinities themselves.
std::string shortest_float_text(double value);

// `value` in fixed point with exactly one decimal, as "{:.1f}" writes it: the exact binary
// value rounded, a true tie going to the even digit (0.25 -> "0.2", 7.25 -> "7.2"). NaN and
// the infinities give "nan", "inf" and "-inf".
std::string fixed1_text(double value);

// `value` rounded to one decimal as `fixed1_text` rounds it (7.25 -> 7.2, 7.35 -> 7.3).
double round_one_decimal(double value);

}  // namespace brisvane
