// The shell's own facilities, registered in this order before any plug-in; the
// order matters to their permission manifests, so it is kept as data.
#pragma once

#include <array>
#include <string_view>

namespace kvshell::gtk {

inline constexpr std::array<std::string_view, 9> core_facilities{
    "paths", "events", "windows", "webviews", "application", "resources", "images", "menus", "tray",
};

}  // namespace kvshell::gtk
