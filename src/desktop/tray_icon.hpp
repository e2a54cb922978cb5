// The tray icon `main-tray`: its builder, its building at start-up and its events.
#pragma once

#include "context/image.hpp"
#include "shell/shell_handle.hpp"
#include "shell/status.hpp"
#include "shell/tray.hpp"

namespace korvessa {

inline constexpr std::string_view main_tray_id = "main-tray";

// A builder with the id `main-tray` and every other attribute at the tray
// facility's defaults.
kvshell::TrayIconBuilder main_tray_builder();

// Builds the tray menu and puts the tray icon with it into the notification
// area; any failure of the shell is returned unchanged.
kvshell::Result<kvshell::TrayIcon> build_main_tray(kvshell::ShellHandle& shell, korvessa::Image icon);

// A double click, with any button, brings the main window back; every other
// event is ignored.
void handle_tray_icon_event(kvshell::TrayIcon& tray, const kvshell::TrayIconEvent& event);

}  // namespace korvessa
