/*
 * Builds the tray menu of five items and two separators and dispatches clicks on it by item id.
 * The same id constants are used when building items and when matching clicks, so the two stay in
 * step. Each click either acts on the main window, spawns an update-check task, posts an about
 * notification or asks the shell to exit.
 */
#include "desktop/tray_menu.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "context/build_settings.hpp"
#include "context/program_constants.hpp"
#include "desktop/main_window.hpp"
#include "shell/notification.hpp"
#include "shell/process_exit.hpp"
#include "shell/tasks/spawn_task.hpp"
#include "support/log.hpp"
#include "updates/update_check.hpp"

namespace korvessa {

namespace {

namespace item {
// Ids the shell reports back in a menu event; renaming one changes both the built item and its
// match in handle_tray_menu_click.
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
    // When there is no plain main window there is nothing to hide; a failed hide is ignored.
    if (auto window = find_main_window(shell)) {
        (void)window->hide();
    }
}

void start_update_check(const kvshell::ShellHandle& shell) {
    KV_INFO("托盘菜单触发：检查更新");
    // The check runs as a shell task and this returns without waiting; a second click spawns a
    // second task, since nothing here tracks one in flight.
    kvshell::spawn_task(shell, tray_check_update_task(shell));
}

void show_about(const kvshell::ShellHandle& shell) {
    KV_INFO("托盘菜单触发：关于");
    // For example "版本 v4.1.11", a newline, then "官方网站: " followed by the build's site origin.
    auto body = fmt::format("版本 v{}\n官方网站: {}", app_version, build_settings().site_origin);
    (void)post_desktop_notification(shell, std::string(app_brand), std::move(body));
}

void quit(const kvshell::ShellHandle& shell) {
    KV_INFO("托盘菜单触发：退出");
    exit_application(shell);
}

}  // namespace

kvshell::Result<kvshell::Menu> build_tray_menu() {
    // The items in this order; the first that cannot be made is the error.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 5> item_texts{{
        {item::show, "打开主界面"},
        {item::hide, "隐藏窗口"},
        {item::check_update, "检查更新"},
        {item::about, "关于"},
        {item::quit, "退出"},
    }};
    // Items are collected first so the menu below can place the separators between them by index.
    std::vector<kvshell::MenuItem> items;
    for (const auto& [id, text] : item_texts) {
        auto made = plain_item(id, text);
        if (!made) {
            return std::unexpected(made.error());
        }
        items.push_back(std::move(*made));
    }
    // Indices follow item_texts: 0 show, 1 hide, 2 check_update, 3 about, 4 quit; reordering that
    // array reorders this menu.
    return kvshell::Menu{{std::move(items[0]), std::move(items[1]), kvshell::Separator{}, std::move(items[2]),
                          std::move(items[3]), kvshell::Separator{}, std::move(items[4])}};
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
