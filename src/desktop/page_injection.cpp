#include "desktop/page_injection.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "desktop/constants.hpp"
#include "desktop/main_window.hpp"
#include "desktop/page_hook_watcher.hpp"
#include "desktop/page_scripts.hpp"
#include "support/log.hpp"

namespace korvessa {
namespace {

constexpr int fatal_exit_code = 101;

[[noreturn]] void fail_fatally(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::exit(fatal_exit_code);
}

}  // namespace

void launch_detached_watcher(kvshell::Window window) {
    try {
        std::thread(page_hook_watcher, std::move(window), WatcherPacing{}).detach();
    } catch (const std::system_error& error) {
        fail_fatally("failed to spawn thread: " + error.code().message());
    }
}

void inject_page_scripts(kvshell::ShellHandle& shell, const WatcherLauncher& launch_watcher) {
    if (auto window = find_main_window(shell)) {
        (void)window->eval(desktop_info_script(app_version));
    }
    auto window = find_main_window(shell);
    if (!window) {
        return;
    }
    (void)window->eval(std::string(BLANK_HOOK_SCRIPT));
    KV_INFO("已注入 _blank 拦截器");
    launch_watcher(*window);
}

void inject_page_scripts(kvshell::ShellHandle& shell) {
    inject_page_scripts(shell, launch_detached_watcher);
}

}  // namespace korvessa
