#include "updates/update_check.hpp"

#include <chrono>

#include <fmt/format.h>

#include "context/program_constants.hpp"
#include "shell/notification.hpp"
#include "shell/updater/check_update_manifest.hpp"
#include "shell/updater/updater.hpp"
#include "support/log.hpp"

namespace korvessa {
namespace {

constexpr std::chrono::milliseconds startup_delay = std::chrono::seconds(5);

void announce_update(const kvshell::ShellHandle& shell, const std::string& version) {
    KV_INFO("发现新版本: v{}", version);
    // The notification is best effort: a failure to show it is not worth a record.
    (void)post_desktop_notification(shell, fmt::format("{} - 有新版本", app_title),
                                    fmt::format("发现新版本 v{}，点击下载安装", version));
}

}  // namespace

kvshell::Async<kvshell::UpdateManifestCheck> ask_for_update(kvshell::ShellHandle shell, std::string failure) {
    auto updater = kvshell::get_updater(shell);
    if (!updater) {
        co_return kvshell::fail(std::move(updater.error()));
    }
    auto check = co_await check_update_manifest(std::move(*updater));
    if (!check) {
        KV_ERROR("{}: {}", failure, check.error());
    }
    co_return check;
}

kvshell::Async<UpdateCheckOutcome> run_update_check(kvshell::ShellHandle shell) {
    auto check = co_await ask_for_update(shell, "检查更新失败");
    if (!check) {
        co_return kvshell::fail(std::move(check.error()));
    }
    if (!*check) {
        KV_INFO("已是最新版本");
        co_return false;
    }
    announce_update(shell, (*check)->version.to_string());
    co_return true;
}

kvshell::Async<void> startup_update_check(kvshell::ShellHandle shell, Sleeper sleep) {
    // A blocking pause on purpose: the task holds its worker for the whole delay.
    pause_for(sleep, startup_delay);
    KV_INFO("启动 5 秒后自动检查更新...");
    const auto outcome = co_await run_update_check(shell);
    if (!outcome) {
        KV_WARN("自动检查更新失败: {}", outcome.error());
    }
}

kvshell::Async<void> tray_check_update_task(kvshell::ShellHandle shell) {
    // The outcome has been logged by the check itself.
    (void)co_await run_update_check(std::move(shell));
}

}  // namespace korvessa
