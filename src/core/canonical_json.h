#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace korvella {

// The one JSON form that is hashed and signed: keys of every object sorted by code point, no
// blanks, non-ASCII characters written as themselves (UTF-8), only '"', '\\' and control
// characters escaped, integers in plain decimal. Throws std::invalid_argument for a text that is
// not valid UTF-8 and for a number that is not finite.
std::string canonical_json(const nlohmann::json& value);
std::string canonical_json(const nlohmann::ordered_json& value);

}  // namespace korvella
