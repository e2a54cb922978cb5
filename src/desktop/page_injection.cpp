#include "desktop/page_injection.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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

void* run_body(void* raw) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();
    return nullptr;
}

}  // namespace

void spawn_detached_thread(std::function<void()> body) {
    // std::thread takes the system's default stack (often 8 MiB) and cannot be
    // told otherwise, hence pthreads.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, detached_thread_stack_bytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, run_body, owned.get());
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        fail_fatally(std::string("failed to spawn thread: ") + std::strerror(created));
    }
    // The thread owns the body now.
    (void)owned.release();
}

void launch_detached_watcher(kvshell::Window window) {
    spawn_detached_thread([window = std::move(window)]() mutable { page_hook_watcher(std::move(window)); });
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
