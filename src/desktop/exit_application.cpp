#include "desktop/exit_application.hpp"

namespace korvessa {

namespace {
constexpr int orderly_exit_code = 0;
}

void exit_application(const kvshell::ShellHandle& shell) {
    shell.exit(orderly_exit_code);
}

}  // namespace korvessa
