/*
 * Matches header names without regard to ASCII case, both in a linear search for a list's first
 * match and in the ordering that header maps use.
 */
#include "shell/net/http_message.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace kvshell {

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
    const auto found = std::ranges::find_if(headers, [name](const auto& header) {
        return korvessa::equal_ignoring_ascii_case(header.first, name);
    });
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    return korvessa::less_ignoring_ascii_case(a, b);
}

}  // namespace kvshell
