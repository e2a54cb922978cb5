// The run step on GTK: builds the shell, then runs the event loop on this thread.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "shell/builder.hpp"
#include "shell/environment.hpp"
#include "shell/gtk/event_loop.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/relaunch.hpp"
#include "shell/log_targets.hpp"
#include "shell/process.hpp"
#include "shell/process_exit.hpp"
#include "shell/updater/updater_settings.hpp"
#include "support/log.hpp"

namespace kvshell {

namespace {

// Each plug-in reads its own entry of the plug-in configuration; only the
// updater has settings, and a bad entry stops the shell from being built.
Status initialise_plugins(const std::vector<Plugin>& plugins, const korvessa::EmbeddedConfig& config,
                          gtk::ShellParts& parts) {
    for (const auto& plugin : plugins) {
        const auto entry = config.plugins.find(plugin.name);
        const nlohmann::json no_entry;
        const nlohmann::json& settings = entry != config.plugins.end() ? entry->second : no_entry;
        if (plugin.kind == PluginKind::updater) {
            auto updater = read_updater_settings(settings);
            if (!updater) {
                return fail(updater.error());
            }
            parts.updater = std::move(*updater);
        }
    }
    return {};
}

std::size_t worker_threads() {
    const auto configured = process_environment("KORVESSA_WORKER_THREADS");
    return TaskRuntime::default_worker_count(configured ? std::optional<std::string_view>(*configured)
                                                        : std::nullopt);
}

// What the loop does once it runs: the configured windows, then the setup hook.
// A failure ends the loop; the message is written once it has returned.
void when_ready(const std::shared_ptr<gtk::GtkShell>& shell, const SetupHook& setup, std::string& fatal) {
    if (auto windows = shell->create_configured_windows(); !windows) {
        fatal = windows.error();
    } else {
        App app(shell->handle(), shell->context().default_window_icon);
        if (auto hooked = setup(app); !hooked) {
            fatal = fmt::format("error encountered during setup hook: {}", hooked.error());
        }
    }
    if (!fatal.empty()) {
        shell->loop()->quit();
    }
}

}  // namespace

std::expected<int, std::string> Builder::run(korvessa::AppContext context) && {
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return std::unexpected(std::string("failed to initialise GTK: cannot open the display"));
    }
    auto loop = gtk::EventLoop::create_on_this_thread();

    gtk::ShellParts parts;
    parts.args = process_arguments();
    if (auto initialised = initialise_plugins(plugins_, context.config, parts); !initialised) {
        return std::unexpected(initialised.error());
    }
    parts.window_event_handlers = std::move(window_event_handlers_);
    parts.worker_threads = worker_threads();
    parts.invoke_key = invoke_key_;
    parts.plugins = plugins_;
    parts.invoke_handler = std::move(invoke_handler_);
    parts.context = std::move(context);
    std::shared_ptr<gtk::GtkShell> shell;
    try {
        shell = gtk::GtkShell::create(std::move(parts), loop);
    } catch (const std::system_error& error) {
        // The task runtime could not start its workers.
        return std::unexpected(std::string(error.what()));
    }

    std::string fatal;
    (void)loop->post([&shell, setup = std::move(setup_), &fatal] { when_ready(shell, setup, fatal); });
    loop->run();

    shell->cleanup_before_exit();
    if (!fatal.empty()) {
        std::fputs(fmt::format("Failed to setup app: {}\n", fatal).c_str(), stderr);
        return fatal_exit_code;
    }
    if (shell->restart_requested()) {
        if (auto started = gtk::start_new_instance(shell->args()); !started) {
            KV_LOG_TARGET(korvessa::log::Level::error, shell_log_target, "failed to restart app: {}",
                          started.error());
        }
    }
    return orderly_exit_code;
}

}  // namespace kvshell
