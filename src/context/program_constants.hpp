// Compiled-in constants of the program: the configured values, under the names
// the program uses.
#pragma once

#include <string_view>

#include "context/product.hpp"

namespace korvessa {

inline constexpr std::string_view app_version = product::version;
inline constexpr std::string_view app_title = product::title;
inline constexpr std::string_view app_brand = product::description;
inline constexpr std::string_view main_window_label = product::main_window_label;

}  // namespace korvessa
