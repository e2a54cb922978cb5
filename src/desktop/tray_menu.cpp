#include "desktop/tray_menu.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "context/build_settings.hpp"
#include "desktop/constants.hpp"
#include "desktop/desktop_notification.hpp"
#include "desktop/exit_application.hpp"
#include "desktop/main_window.hpp"
#include "support/log.hpp"
#include "updates/update_check.hpp"

namespace korvessa {

namespace {

namespace item {
constexpr std::string_view show = "show";
constexpr std::string_view hide = "hide";
constexpr std::string_view check_update = "check_update";
constexpr std::string_view about = "about";
constexpr std::string_view quit = "quit";
}  // namespace item

kvshell::Result<kvshell::MenuItem> plain_item(std::string_view id, std::string_view text) {
    return kvshell::make_menu_item(std::string(id), std::string(text), true, std::nullopt);
}

void hide_main_window(const kvshell::ShellHandle& shell) {
    if (auto window = find_main_window(shell)) {
        (void)window->hide();
    }
}

void start_update_check(const kvshell::ShellHandle& shell) {
    KV_INFO("托盘菜单触发：检查更新");
    shell.spawn([clone = shell] { tray_check_update_task(clone); });
}

void show_about(const kvshell::ShellHandle& shell) {
    KV_INFO("托盘菜单触发：关于");
    auto body = fmt::format("版本 v{}\n官方网站: {}", app_version, build_settings().site_origin);
    (void)post_desktop_notification(shell, std::string(app_brand), std::move(body));
}

void quit(const kvshell::ShellHandle& shell) {
    KV_INFO("托盘菜单触发：退出");
    exit_application(shell);
}

}  // namespace

kvshell::Result<kvshell::Menu> build_tray_menu() {
    // Items first, then separators, then the menu: the first failure is returned.
    auto show = plain_item(item::show, "打开主界面");
    if (!show) {
        return std::unexpected(show.error());
    }
    auto hide = plain_item(item::hide, "隐藏窗口");
    if (!hide) {
        return std::unexpected(hide.error());
    }
    auto check_update = plain_item(item::check_update, "检查更新");
    if (!check_update) {
        return std::unexpected(check_update.error());
    }
    auto about = plain_item(item::about, "关于");
    if (!about) {
        return std::unexpected(about.error());
    }
    auto quit = plain_item(item::quit, "退出");
    if (!quit) {
        return std::unexpected(quit.error());
    }
    auto first_separator = kvshell::make_separator();
    if (!first_separator) {
        return std::unexpected(first_separator.error());
    }
    auto second_separator = kvshell::make_separator();
    if (!second_separator) {
        return std::unexpected(second_separator.error());
    }
    return kvshell::make_menu({std::move(*show), std::move(*hide), *first_separator, std::move(*check_update),
                               std::move(*about), *second_separator, std::move(*quit)});
}

void handle_tray_menu_click(kvshell::ShellHandle& shell, const kvshell::MenuEvent& event) {
    const std::string_view id = event.id;
    if (id == item::show) {
        show_main_window(shell);
    } else if (id == item::hide) {
        hide_main_window(shell);
    } else if (id == item::check_update) {
        start_update_check(shell);
    } else if (id == item::about) {
        show_about(shell);
    } else if (id == item::quit) {
        quit(shell);
    }
}

}  // namespace korvessa
