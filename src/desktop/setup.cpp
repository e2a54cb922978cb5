#include "desktop/setup.hpp"

#include "context/image.hpp"
#include "context/program_constants.hpp"
#include "desktop/page_injection.hpp"
#include "desktop/tray_icon.hpp"
#include "shell/tasks/spawn_task.hpp"
#include "support/log.hpp"
#include "updates/update_check.hpp"

namespace korvessa {

kvshell::Status setup_app(kvshell::App& app) {
    const auto& default_icon = app.default_window_icon();
    if (!default_icon) {
        return kvshell::fail("无法加载默认窗口图标");
    }
    auto& shell = app.handle();
    // The shell keeps the tray icon until its clean-up at exit; the local object can go.
    if (auto tray = build_main_tray(shell, Image::copy_of(*default_icon)); !tray) {
        return std::unexpected(tray.error());
    }
    inject_page_scripts(shell);
    kvshell::spawn_task(shell, startup_update_check(shell));
    KV_INFO("✅ {} v{} 启动完成", app_brand, app_version);
    return {};
}

}  // namespace korvessa
