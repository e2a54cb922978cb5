// The program's own texts that several end-to-end tests look for, kept once:
// when the program's wording changes, it changes here. (The test build's
// version is 4.1.11.)
#pragma once

#include <string>

namespace korvessa::testing::program_text {

inline const std::string window_title = "澜汐云帆";
// The program's identifier: its web profile's folder below the data home and its
// notifications' app id.
inline const std::string identifier = "com.korvessa.desktop";
inline const std::string starting_record = "澜汐云帆桌面版 v4.1.11 启动中...";
inline const std::string completion_record = "✅ 澜汐云帆桌面版 v4.1.11 启动完成";
inline const std::string injection_record = "已注入 _blank 拦截器";
inline const std::string quit_record = "用户主动退出";
// Followed by the error's text.
inline const std::string check_failed_record = "检查更新失败: ";
inline const std::string automatic_check_failed_record = "自动检查更新失败";
// What the program writes when set-up fails, followed by the error's text.
inline const std::string setup_failure = "Failed to setup app: ";
// Where the program asks the site for its update manifest.
inline const std::string manifest_path = "/desktop/updates/latest.json";
inline const std::string newer_version_summary = "澜汐云帆 - 有新版本";

}  // namespace korvessa::testing::program_text
