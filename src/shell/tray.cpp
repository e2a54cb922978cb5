/*
 * Builder setters fill a TrayIconSpec and return the builder for chaining; build moves the spec to
 * the shell, which creates the icon.
 */
#include "shell/tray.hpp"

#include "shell/shell_handle.hpp"

namespace kvshell {

TrayIconBuilder& TrayIconBuilder::icon(korvessa::Image image) {
    // Width is widened to size_t before the multiply; a 32 by 32 image expects 4096 bytes.
    const auto expected_size = static_cast<std::size_t>(image.width) * image.height * 4;
    // The modulo test is implied by the equality; on a mismatch the reset also clears any image
    // set by an earlier call.
    if (image.rgba.size() % 4 == 0 && image.rgba.size() == expected_size) {
        spec_.icon = std::move(image);
    } else {
        spec_.icon.reset();
    }
    return *this;
}

TrayIconBuilder& TrayIconBuilder::tooltip(std::string text) {
    spec_.tooltip = std::move(text);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::title(std::string text) {
    spec_.title = std::move(text);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
    spec_.menu = std::move(menu);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::icon_as_template(bool on) {
    spec_.icon_as_template = on;
    return *this;
}

TrayIconBuilder& TrayIconBuilder::show_menu_on_left_click(bool on) {
    spec_.show_menu_on_left_click = on;
    return *this;
}

TrayIconBuilder& TrayIconBuilder::on_menu_event(MenuEventHandler handler) {
    spec_.on_menu_event = std::move(handler);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayIconEventHandler handler) {
    spec_.on_tray_icon_event = std::move(handler);
    return *this;
}

Result<TrayIcon> TrayIconBuilder::build(ShellHandle& shell) && {
    // Rvalue-qualified: the spec is moved out, so the builder is spent afterwards.
    return shell.create_tray_icon(std::move(spec_));
}

}  // namespace kvshell
