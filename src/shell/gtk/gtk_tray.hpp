// A tray icon on GtkStatusIcon (XEmbed system tray) with its menu.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/status.hpp"
#include "shell/tray.hpp"

namespace kvshell::gtk {

class GtkTray {
public:
    using MenuItemHandler = std::function<void(const MenuEvent&)>;
    using IconEventHandler = std::function<void(const TrayIconEvent&)>;

    // On the GTK main thread only. The handlers are called on that thread.
    static Result<std::unique_ptr<GtkTray>> create(const TrayIconSpec& spec, MenuItemHandler on_menu_item,
                                                   IconEventHandler on_icon_event);
    // Takes the icon out of the tray.
    virtual ~GtkTray() = default;

    virtual const std::string& id() const = 0;
    // Whether a system tray has taken the icon in (XEmbed): only then is it seen.
    virtual bool embedded() const = 0;

protected:
    GtkTray() = default;
};

}  // namespace kvshell::gtk
