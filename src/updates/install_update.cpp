#include "updates/install_update.hpp"

#include <cstdint>

#include "shell/updater/download_update.hpp"
#include "shell/updater/restart_application.hpp"
#include "support/log.hpp"
#include "updates/update_check.hpp"

namespace korvessa {

kvshell::Async<kvshell::Status> install_update(kvshell::ShellHandle shell,
                                               kvshell::InstallerHandOff hand_off) {
    auto check = co_await ask_for_update(shell, "更新失败");
    if (!check) {
        co_return kvshell::fail(std::move(check.error()));
    }
    if (!*check) {
        KV_INFO("没有可用的更新");
        co_return kvshell::Status{};
    }
    const auto& update = **check;
    KV_INFO("开始下载更新: v{}", update.version.to_string());
    std::uint64_t downloaded = 0;
    auto payload = co_await kvshell::download_update(
        update,
        [&downloaded](std::size_t chunk_length, std::optional<std::uint64_t> /*content_length*/) {
            downloaded += chunk_length;
            KV_INFO("已下载 {} 字节", downloaded);
        },
        [] { KV_INFO("下载完成，开始安装"); });
    if (!payload) {
        co_return kvshell::fail(std::move(payload.error()));
    }
    // An installer that could not be started comes back as its error: the page
    // hears it, and nothing restarts as if the installer had taken over.
    if (auto installed = kvshell::install_update_payload(update, *payload, hand_off); !installed) {
        co_return installed;
    }
    // Only reached when the installer was started and the hand-off did not end the process.
    kvshell::restart_application(shell);
    co_return kvshell::Status{};
}

}  // namespace korvessa
