#pragma once
// The program's one JSON value type: the settings and history files, the daemon's replies, the
// remote configuration and the analytics events. Maps keep their keys in the order in which
// they were added (a file is written back in its own order), and whole and fractional numbers
// stay apart (5 and 5.0 are different values).
#include <nlohmann/json.hpp>

namespace brisvane {

using Json = nlohmann::ordered_json;

}  // namespace brisvane
