#pragma once
// The JSON text of the settings and history files: indent 4, keys in the map's order,
// non-ASCII written as itself, whole and fractional numbers kept apart.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "foundation/history_map.h"

namespace brisvane {

// The platform's text line end: "\r\n" on Windows, "\n" elsewhere.
#ifdef _WIN32
inline constexpr std::string_view TEXT_LINE_END = "\r\n";
#else
inline constexpr std::string_view TEXT_LINE_END = "\n";
#endif

// A fractional number in the shortest form that reads back to the same value, always with a
// decimal point or an exponent: 5.0, 0.15, 1e+16, 1e-05. Not finite: "NaN", "Infinity".
std::string format_float(double value);

// Appends `value` as an indented document (no line end after the last bracket). Empty lists
// and maps are "[]" and "{}". Non-finite numbers are written as null so that the file stays
// readable. Text that is not well-formed UTF-8 is repaired with U+FFFD.
void append_json(std::string& out, const nlohmann::ordered_json& value, std::string_view line_end = TEXT_LINE_END);
std::string to_json_text(const nlohmann::ordered_json& value, std::string_view line_end = TEXT_LINE_END);

// The history map as the same kind of document: a map of URL -> record.
std::string to_json_text(const HistoryMap& history, std::string_view line_end = TEXT_LINE_END);
// The same text handed to `sink` in pieces of about a megabyte, so that a large history is
// never held twice in memory.
void write_json_text(const HistoryMap& history, std::string_view line_end,
                     const std::function<void(std::string_view)>& sink);

// Appends `text` as a quoted JSON string: only the quotation mark, the backslash and control
// characters are escaped.
void append_json_string(std::string& out, std::string_view text);

// Whether a value counts as switched on: false for null, false, zero, "" and empty lists and
// maps; true for everything else.
bool json_truthy(const nlohmann::ordered_json& value);

}  // namespace brisvane
