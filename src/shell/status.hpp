// Outcomes of shell operations: a value, or an error text.
#pragma once

#include <expected>
#include <string>

namespace kvshell {

using Status = std::expected<void, std::string>;
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

}  // namespace kvshell
