#pragma once
// Reading the text of the history file into a history map.
#include <string>
#include <string_view>

#include "foundation/history_map.h"

namespace brisvane {

// Fills the empty `history` from the text of a history file. A map is the history itself (a
// repeated URL keeps its first place and takes the last record); a list of URLs, the form of
// earlier versions, becomes records made now (the wall clock, read once) with size 0; any other
// JSON value leaves the history empty. A leading byte-order mark is skipped.
// Throws std::runtime_error for a text that is not JSON, that nests lists and maps deeper than
// MAX_JSON_NESTING, or whose list holds an entry that is not a URL; `history` then holds what
// was read before the error (the URLs converted before that entry).
//
// The text is read by a SIMD parser (simdjson) straight into records; a text that it does not
// take goes to the tree reader, which gives the same answers and the error. Reading is fastest
// when `text` has SIMD_READ_PADDING bytes of spare capacity (read_whole_file can leave them).
void read_history_text(const std::string& text, HistoryMap& history);

// The two readers behind read_history_text. The fast one returns false, leaving `history` as
// it was, for every text that it does not take: no JSON, and JSON that only the tree reader
// reads (a whole number beyond 64 bits, which the tree reader takes as a fractional one).
bool read_history_text_fast(const std::string& text, HistoryMap& history);
void read_history_text_tree(std::string_view text, HistoryMap& history);

// The spare bytes after a text that let the SIMD parser read it in place.
inline constexpr std::size_t SIMD_READ_PADDING = 64;

}  // namespace brisvane
