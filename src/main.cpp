// The entry point: logger and banner, the shell with its plug-ins and handlers,
// the application context built on its own thread, then the event loop.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "context/app_context.hpp"
#include "context/asset_table.hpp"
#include "desktop/constants.hpp"
#include "desktop/setup.hpp"
#include "desktop/window_events.hpp"
#include "shell/builder.hpp"
#include "shell/plugin.hpp"
#include "support/log.hpp"
#include "updates/dispatch.hpp"

namespace korvessa {
namespace {

constexpr int fatal_exit_code = 101;
constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "kvshell-context";

[[noreturn]] void fail_fatally(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::exit(fatal_exit_code);
}

void log_banner() {
    constexpr std::string_view rule = "=========================================";
    KV_INFO("{}", rule);
    KV_INFO("{} v{} 启动中...", app_brand, app_version);
    KV_INFO("{}", rule);
}

struct ContextJob {
    AssetTable assets;
    std::expected<AppContext, std::string> result = std::unexpected(std::string("not built"));
};

// The path below the source tree ("src/main.cpp"), whatever path the compiler was given.
std::string_view source_path(const std::source_location& where) {
    std::string_view file = where.file_name();
    if (const auto at = file.rfind("src/"); at != std::string_view::npos) {
        file.remove_prefix(at);
    }
    return file;
}

// The report of a context that came back without a value: the standard library's
// own text for that fault, where the context was generated, and the error.
void report_unbuilt_context(const std::string& error, const std::source_location& where) {
    const std::bad_expected_access<std::string> fault(error);
    std::fputs(fmt::format("thread '{}' failed at {}:{}: {}: {}\n", context_thread_name, source_path(where),
                           where.line(), fault.what(), error)
                   .c_str(),
               stderr);
}

void* run_context_job(void* raw) {
    auto& job = *static_cast<ContextJob*>(raw);
    pthread_setname_np(pthread_self(), context_thread_name);
    const auto generated_at = std::source_location::current();
    job.result = build_app_context(std::move(job.assets));
    if (!job.result) {
        report_unbuilt_context(job.result.error(), generated_at);
    }
    return nullptr;
}

// The context is built on a thread of its own with an 8 MiB stack; the main
// thread waits for it and takes the result.
AppContext build_context_on_its_thread(AssetTable assets) {
    ContextJob job{std::move(assets)};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack_bytes);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, run_context_job, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        fail_fatally(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(created)));
    }
    pthread_join(thread, nullptr);
    if (!job.result) {
        fail_fatally("failed to create the kvshell generated context");
    }
    return std::move(*job.result);
}

}  // namespace

[[noreturn]] void app_main() {
    if (auto installed = log::install_logger_from_environment(); !installed) {
        fail_fatally(installed.error());
    }
    log_banner();

    kvshell::Builder builder;
    builder.plugin(kvshell::plugins::shell())
        .plugin(kvshell::plugins::dialog())
        .plugin(kvshell::plugins::notification())
        .plugin(kvshell::plugins::updater());
    builder.invoke_handler(dispatch_page_command).setup(setup_app).on_window_event(handle_window_event);

    AppContext context = build_context_on_its_thread(build_asset_table());

    auto ran = std::move(builder).run(std::move(context));
    if (!ran) {
        fail_fatally(fmt::format("error while running korvessa desktop application: {}", ran.error()));
    }
    std::fflush(stderr);
    std::exit(*ran);
}

}  // namespace korvessa

int main() {
    korvessa::app_main();
}
