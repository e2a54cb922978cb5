/*
 * Builds a menu item, refusing only an empty id; empty text and a missing accelerator pass.
 */
#include "shell/menu.hpp"

namespace kvshell {

Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                std::optional<std::string> accelerator) {
    if (id.empty()) {
        return fail("a menu item needs an id");
    }
    return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

}  // namespace kvshell
