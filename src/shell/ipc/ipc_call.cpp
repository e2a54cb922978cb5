/*
 * Orders header names without regard to ASCII case, so "origin" and "Origin" compare equal.
 */
#include "shell/ipc/ipc_call.hpp"

#include "support/ascii.hpp"

namespace kvshell {

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    return korvessa::less_ignoring_ascii_case(a, b);
}

}  // namespace kvshell
