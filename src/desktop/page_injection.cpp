/*
 * Evaluates the desktop-info script and the link hook in the main window, then hands the window to
 * a watcher launcher. The default launcher runs page_hook_watcher on a detached native thread with
 * a 2 MiB stack; another launcher can be passed in its place.
 */
#include "desktop/page_injection.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "context/program_constants.hpp"
#include "desktop/main_window.hpp"
#include "desktop/page_hook_watcher.hpp"
#include "desktop/page_scripts.hpp"
#include "shell/process_exit.hpp"
#include "support/log.hpp"
#include "support/native_thread.hpp"

namespace korvessa {

void spawn_detached_thread(std::function<void()> body) {
    // std::thread takes the system's default stack (often 8 MiB) and cannot be
    // told otherwise.
    if (auto started = start_native_thread(std::move(body), detached_thread_stack_bytes, ThreadEnd::detached);
        !started) {
        kvshell::fail_fatally(std::string("failed to spawn thread: ") + std::strerror(started.error()));
    }
}

void launch_detached_watcher(kvshell::Window window) {
    // The lambda owns the moved window, and the watcher never returns, so the thread keeps that
    // object for the rest of the process.
    spawn_detached_thread([window = std::move(window)]() mutable { page_hook_watcher(std::move(window)); });
}

void inject_page_scripts(kvshell::ShellHandle& shell, const WatcherLauncher& launch_watcher) {
    if (auto window = find_main_window(shell)) {
        (void)window->eval(desktop_info_script(app_version));
    }
    // The window is looked up again, so the hook is skipped if it vanished or gained other web
    // views after the first evaluation.
    auto window = find_main_window(shell);
    if (!window) {
        return;
    }
    (void)window->eval(std::string(BLANK_HOOK_SCRIPT));
    KV_INFO("已注入 _blank 拦截器");
    // The launcher receives a copy of the window; the local one is released when this function
    // returns.
    launch_watcher(*window);
}

void inject_page_scripts(kvshell::ShellHandle& shell) {
    inject_page_scripts(shell, launch_detached_watcher);
}

}  // namespace korvessa
