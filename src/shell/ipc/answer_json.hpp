// An answer to a page as JSON text, safe to put into a script.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kvshell {

// Invalid UTF-8 is replaced rather than failing; raw bytes become an array of
// numbers; U+2028 and U+2029 are escaped.
std::string answer_json(const nlohmann::json& value);

}  // namespace kvshell
