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

// Fails for an item without an id, which no click could name.
Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                std::optional<std::string> accelerator);

struct MenuEvent {
    std::string id;
};

}  // namespace kvshell
