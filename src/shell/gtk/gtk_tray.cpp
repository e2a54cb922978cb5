/*
 * Shows a tray icon through GtkStatusIcon and turns its button events into the shell's tray-icon
 * events and menu-item events. `GtkTray::create` checks for a display, then builds a
 * StatusIconTray. That tray owns the status icon, an optional menu it has sunk, and one
 * heap-allocated binding per menu item, whose address is the item's signal data. A press reports a
 * click with the button down, or a double click; a release reports a click with the button up and
 * may then pop up the menu. Both button handlers claim the left, middle and right buttons, so the
 * icon's own activate and popup-menu handling never sees them.
 */
#include "shell/gtk/gtk_tray.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/gtk/pixbuf.hpp"

namespace kvshell::gtk {

namespace {

// Only GDK buttons 1, 2 and 3 map to a button. Any other number, such as a side button, gives
// nullopt, and the handlers pass such events back to GTK.
std::optional<MouseButton> mouse_button(guint number) {
    switch (number) {
        case GDK_BUTTON_PRIMARY:
            return MouseButton::left;
        case GDK_BUTTON_MIDDLE:
            return MouseButton::middle;
        case GDK_BUTTON_SECONDARY:
            return MouseButton::right;
        default:
            return std::nullopt;
    }
}

class StatusIconTray final : public GtkTray {
public:
    // The icon is made visible only after its image, tooltip, title and menu are set. Both button
    // signals carry `this` as data, which the destructor relies on to disconnect them.
    StatusIconTray(const TrayIconSpec& spec, MenuItemHandler on_menu_item, IconEventHandler on_icon_event)
        : id_(spec.id),
          menu_on_left_click_(spec.show_menu_on_left_click),
          menu_on_right_click_(spec.show_menu_on_right_click),
          on_menu_item_(std::move(on_menu_item)),
          on_icon_event_(std::move(on_icon_event)),
          icon_(gtk_status_icon_new()) {
        set_image(spec.icon);
        if (spec.tooltip) {
            gtk_status_icon_set_tooltip_text(icon_, spec.tooltip->c_str());
        }
        if (spec.title) {
            gtk_status_icon_set_title(icon_, spec.title->c_str());
        }
        if (spec.menu) {
            build_menu(*spec.menu);
        }
        // Our handlers return TRUE, which keeps GtkStatusIcon from emitting its
        // own activate / popup-menu on press: the menu opens on release instead.
        g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button_press), this);
        g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button_release), this);
        gtk_status_icon_set_visible(icon_, TRUE);
    }

    ~StatusIconTray() override {
        // Disconnecting first means no button signal can reach a tray that is being torn down.
        g_signal_handlers_disconnect_by_data(icon_, this);
        gtk_status_icon_set_visible(icon_, FALSE);
        g_object_unref(icon_);
        if (menu_ != nullptr) {
            // The menu is destroyed, then the reference taken by `g_object_ref_sink` is dropped.
            // `bindings_` is freed only after this body, once no item can emit "activate" any
            // more.
            gtk_widget_destroy(menu_);
            g_object_unref(menu_);
        }
    }

    StatusIconTray(const StatusIconTray&) = delete;
    StatusIconTray& operator=(const StatusIconTray&) = delete;

    const std::string& id() const override { return id_; }
    bool embedded() const override { return gtk_status_icon_is_embedded(icon_) == TRUE; }

private:
    // What an item's "activate" signal needs; owned by the tray, outlived by no signal.
    struct ItemBinding {
        StatusIconTray* tray;
        std::string id;
    };

    void set_image(const std::optional<korvessa::Image>& image) {
        // A missing image, or one that cannot become a pixbuf, leaves the icon without an image
        // and raises no error.
        if (!image) {
            return;
        }
        if (auto pixbuf = pixbuf_from(*image)) {
            gtk_status_icon_set_from_pixbuf(icon_, pixbuf.get());
        }
    }

    void build_menu(const Menu& menu) {
        menu_ = gtk_menu_new();
        // Sinking the floating reference makes the tray the menu's owner, since no parent widget
        // holds it.
        g_object_ref_sink(menu_);
        for (const auto& entry : menu.entries) {
            // `std::visit` picks the `make_entry` overload for each entry's alternative.
            GtkWidget* widget = std::visit([this](const auto& e) { return make_entry(e); }, entry);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
        }
        // Showing all the items now means the menu is complete whenever it pops up.
        gtk_widget_show_all(menu_);
    }

    GtkWidget* make_entry(const MenuItem& item) {
        // Plain labels: menu texts are shown as written, no mnemonics.
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
        // The binding is held by a unique_ptr, so its address, which the signal keeps, stays fixed
        // when `bindings_` grows.
        auto& binding = bindings_.emplace_back(std::make_unique<ItemBinding>(ItemBinding{this, item.id}));
        g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), binding.get());
        return widget;
    }

    GtkWidget* make_entry(const Separator&) { return gtk_separator_menu_item_new(); }

    TrayIconEvent event_at(TrayIconEventKind kind, const GdkEventButton& button) const {
        TrayIconEvent event;
        event.kind = kind;
        event.id = id_;
        // The position is in root-window coordinates. `rect` is set only when GTK reports the
        // icon's geometry.
        event.position = Point{button.x_root, button.y_root};
        GdkRectangle area{};
        if (gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr)) {
            event.rect = Rect{Point{static_cast<double>(area.x), static_cast<double>(area.y)},
                              static_cast<double>(area.width), static_cast<double>(area.height)};
        }
        event.button = mouse_button(button.button);
        return event;
    }

    void deliver(TrayIconEvent event) const {
        if (on_icon_event_) {
            on_icon_event_(event);
        }
    }

    bool opens_menu_on(MouseButton button) const {
        // Only the left and right buttons can open the menu, and only when a menu was built. The
        // middle button never does.
        return menu_ != nullptr && ((button == MouseButton::left && menu_on_left_click_) ||
                                    (button == MouseButton::right && menu_on_right_click_));
    }

    // GDK reports a second press both as a plain press and as a double press;
    // the double click stands in place of that press's click.
    static bool double_press_follows(const GdkEventButton& press) {
        // `gdk_event_peek` returns a copy that must be freed, and it leaves the event queue
        // unchanged. A double click arrives as press, release, press, 2-button press, release. The
        // second press is skipped, so the handlers report down, up, double click, up.
        GdkEvent* next = gdk_event_peek();
        const bool doubled =
            next != nullptr && next->type == GDK_2BUTTON_PRESS && next->button.button == press.button;
        if (next != nullptr) {
            gdk_event_free(next);
        }
        return doubled;
    }

    static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* button, gpointer self_pointer) {
        const auto& self = *static_cast<StatusIconTray*>(self_pointer);
        // Returning FALSE leaves unknown buttons to GTK's default handling.
        if (!mouse_button(button->button)) {
            return FALSE;
        }
        // A GDK_3BUTTON_PRESS matches neither branch: it is claimed but reports nothing.
        if (button->type == GDK_BUTTON_PRESS && !double_press_follows(*button)) {
            auto event = self.event_at(TrayIconEventKind::click, *button);
            event.button_state = ButtonState::down;
            self.deliver(std::move(event));
        } else if (button->type == GDK_2BUTTON_PRESS) {
            self.deliver(self.event_at(TrayIconEventKind::double_click, *button));
        }
        return TRUE;
    }

    static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* button, gpointer self_pointer) {
        const auto& self = *static_cast<StatusIconTray*>(self_pointer);
        const auto which = mouse_button(button->button);
        if (!which) {
            return FALSE;
        }
        // The click is reported as up before the menu pops up. The release event itself is the
        // menu's trigger.
        auto event = self.event_at(TrayIconEventKind::click, *button);
        event.button_state = ButtonState::up;
        self.deliver(std::move(event));
        if (self.opens_menu_on(*which)) {
            gtk_menu_popup_at_pointer(GTK_MENU(self.menu_), reinterpret_cast<GdkEvent*>(button));
        }
        return TRUE;
    }

    static void on_item_activate(GtkMenuItem*, gpointer binding_pointer) {
        const auto& binding = *static_cast<ItemBinding*>(binding_pointer);
        // The item's id goes to the handler, and an empty handler ignores the activation.
        if (binding.tray->on_menu_item_) {
            binding.tray->on_menu_item_(MenuEvent{binding.id});
        }
    }

    std::string id_;
    bool menu_on_left_click_;
    bool menu_on_right_click_;
    MenuItemHandler on_menu_item_;
    IconEventHandler on_icon_event_;
    GtkStatusIcon* icon_;
    GtkWidget* menu_ = nullptr;
    // Owns every binding handed to an item's "activate" signal.
    std::vector<std::unique_ptr<ItemBinding>> bindings_;
};

}  // namespace

Result<std::unique_ptr<GtkTray>> GtkTray::create(const TrayIconSpec& spec, MenuItemHandler on_menu_item,
                                                 IconEventHandler on_icon_event) {
    // Without a default display there is nowhere to put a status icon, so creation fails before
    // any GTK object is made.
    if (gdk_display_get_default() == nullptr) {
        return fail("no display to put the tray icon on");
    }
    return std::make_unique<StatusIconTray>(spec, std::move(on_menu_item), std::move(on_icon_event));
}

}  // namespace kvshell::gtk
