// The HTTP client's errors.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace kvshell {

enum class HttpErrorKind : std::uint8_t { builder, request, redirect, body, decode };

// What went wrong, with its display text ("error sending request for url (…)").
// The underlying cause is deliberately not part of the text.
struct HttpError {
    HttpErrorKind kind;
    std::string message;
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

}  // namespace kvshell
