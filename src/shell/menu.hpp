// Menus: items with ids and texts, and separators.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/status.hpp"

namespace kvshell {

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<std::string> accelerator;
};

struct Separator {
    friend bool operator==(const Separator&, const Separator&) = default;
};

using MenuEntry = std::variant<MenuItem, Separator>;

struct Menu {
    std::vector<MenuEntry> entries;
};

Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                std::optional<std::string> accelerator);
Result<Separator> make_separator();
Result<Menu> make_menu(std::vector<MenuEntry> entries);

struct MenuEvent {
    std::string id;
};

}  // namespace kvshell
