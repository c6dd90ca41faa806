#pragma once
// Masking of secrets in log lines: the in-window log and the standard-error output.
#include <string>
#include <string_view>

namespace brisvane {

// The three masking rules, in this order, each replacing every match left to right:
// 1. (api[_-]?key|secret|token|password|auth)\s*[:=]\s*["']?([^"'\s]+)["']? without regard to
//    case -> the key word as written + "=***MASKED***";
// 2. [a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,} -> "***@***.com";
// 3. ([A-F0-9]{8}-[A-F0-9]{4}-[A-F0-9]{4}-[A-F0-9]{4}-)[A-F0-9]{12} -> the group + 12 "*".
// The matchers are written out by hand and match exactly what those expressions match under
// Unicode rules (\s is Unicode white space; case-blind matching lets "ſ" stand for s, "K"
// (Kelvin) for k, "İ" and "ı" for i).
std::string mask_secret_pairs(std::string_view line);
std::string mask_email_addresses(std::string_view line);
std::string mask_upper_guids(std::string_view line);
std::string mask_log_line(std::string_view line);

// The number of bytes at the end of `head` that could belong to an e-mail address or a GUID of
// rule 2 or 3 running on past it: its last run of the characters that such a match is made of
// (ASCII letters and digits and "._%+-@"). Masking a head that was cut out of a longer line
// could miss such a match and show part of it: a cut gives these bytes up as well. (A key and
// value of rule 1 cut in half is masked in the head as it is in the whole line.)
std::size_t maskable_tail(std::string_view head);

}  // namespace brisvane
