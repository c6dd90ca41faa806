#pragma once
// The member names of a JSON object in their order, for the tests of the files' key order.
#include <string>
#include <vector>

#include "foundation/json.h"

namespace brisvane::testing_support {

inline std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace brisvane::testing_support
