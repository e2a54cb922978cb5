// Results as values that test failures can show.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace korvessa::testing {

// The error text of a result, nothing for a success.
template <class T>
std::optional<std::string> error_of(const std::expected<T, std::string>& result) {
    if (result) {
        return std::nullopt;
    }
    return result.error();
}

}  // namespace korvessa::testing
