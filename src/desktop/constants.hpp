// Compiled-in constants of the program, equal to the configured values.
#pragma once

#include <string_view>

namespace korvessa {

inline constexpr std::string_view app_version = "4.1.11";
inline constexpr std::string_view app_title = "澜汐云帆";
inline constexpr std::string_view app_brand = "澜汐云帆桌面版";
inline constexpr std::string_view main_window_label = "main";

}  // namespace korvessa
