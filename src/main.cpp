// The entry point: logger and banner, the shell with its plug-ins and handlers,
// the application context built on its own thread, then the event loop.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "context/app_context.hpp"
#include "context/asset_table.hpp"
#include "context/program_constants.hpp"
#include "desktop/program_shell.hpp"
#include "desktop/setup.hpp"
#include "desktop/window_events.hpp"
#include "shell/builder.hpp"
#include "shell/process_exit.hpp"
#include "support/log.hpp"
#include "support/native_thread.hpp"
#include "support/standard_streams.hpp"
#include "updates/dispatch.hpp"

namespace korvessa {
namespace {

using kvshell::fail_fatally;

constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "kvshell-context";

void log_banner() {
    constexpr std::string_view rule = "=========================================";
    KV_INFO("{}", rule);
    KV_INFO("{} v{} 启动中...", app_brand, app_version);
    KV_INFO("{}", rule);
}

// The context is built on a thread of its own with an 8 MiB stack; the main
// thread waits for it and takes the result.
AppContext build_context_on_its_thread(AssetTable assets) {
    std::expected<AppContext, std::string> result = std::unexpected(std::string("not built"));
    auto build = [&result, &assets] {
        pthread_setname_np(pthread_self(), context_thread_name);
        result = build_app_context(std::move(assets));
        if (!result) {
            std::fputs(fmt::format("thread '{}' failed to build the application context: {}\n",
                                   context_thread_name, result.error())
                           .c_str(),
                       stderr);
        }
    };
    const auto thread = start_native_thread(build, context_thread_stack_bytes, ThreadEnd::joined);
    if (!thread) {
        fail_fatally(
            fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(thread.error())));
    }
    pthread_join(*thread, nullptr);
    if (!result) {
        fail_fatally("failed to create the kvshell generated context");
    }
    return std::move(*result);
}

}  // namespace

[[noreturn]] void app_main() {
    if (auto installed = log::install_logger_from_environment(); !installed) {
        fail_fatally(installed.error());
    }
    log_banner();

    auto builder = builder_with_program_plugins();
    builder.invoke_handler(dispatch_page_command).setup(setup_app).on_window_event(handle_window_event);

    AppContext context = build_context_on_its_thread(build_asset_table());

    run_program_shell(std::move(builder), std::move(context));
}

}  // namespace korvessa

int main() {
    // Before the logger or GTK opens anything: a closed standard error would
    // otherwise be the next file opened, the X connection for one.
    korvessa::open_closed_standard_streams();
    korvessa::app_main();
}
