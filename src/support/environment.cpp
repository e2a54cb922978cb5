/*
 * A variable that is set but empty gives an empty string, not nothing.
 */
#include "support/environment.hpp"

#include <cstdlib>

namespace korvessa {

std::optional<std::string> process_environment(std::string_view name) {
    // getenv needs a terminated name.
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace korvessa
