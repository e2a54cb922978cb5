// The text of an exception for a record or an answer.
#pragma once

#include <exception>
#include <string>

namespace korvessa {

// `what()` of a standard exception, "unknown exception" for anything else.
std::string exception_text(const std::exception_ptr& failure);

}  // namespace korvessa
