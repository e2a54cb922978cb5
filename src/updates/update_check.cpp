#include "updates/update_check.hpp"

namespace korvessa {

// Placeholder until the updater lands.
UpdateCheckOutcome run_update_check(kvshell::ShellHandle /*shell*/) { return {false}; }
void startup_update_check(kvshell::ShellHandle /*shell*/) {}
void tray_check_update_task(kvshell::ShellHandle /*shell*/) {}

}  // namespace korvessa
