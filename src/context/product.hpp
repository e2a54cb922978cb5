// The product's identity as the compiled-in configuration and the package
// information state it.
#pragma once

#include <string_view>

namespace korvessa::product {

inline constexpr std::string_view name = "korvessa-desktop";
inline constexpr std::string_view version = "4.1.11";
inline constexpr std::string_view identifier = "com.korvessa.desktop";
inline constexpr std::string_view description = "澜汐云帆桌面版";
inline constexpr std::string_view title = "澜汐云帆";
inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view package_name = "korvessa-desktop";  // the build's package

}  // namespace korvessa::product
