/*
 * Gets an errno value's message from the standard library's system error category.
 */
#include "support/system_text.hpp"

#include <system_error>

namespace korvessa {

std::string system_text(int error) {
    return std::system_category().message(error);
}

}  // namespace korvessa
