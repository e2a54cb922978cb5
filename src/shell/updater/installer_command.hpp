// The command lines that hand an update over to its installer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvshell {

struct InstallerCommand {
    std::string program;                   // as a Windows command line names it
    std::filesystem::path native_program;  // what this system starts; a bare name is looked up on PATH
    std::vector<std::string> parameters;

    // The parameters joined with single blanks.
    std::string joined_parameters() const;
    // The program, a blank and the joined parameters.
    std::string command_line() const;
};

struct InstallerCommandInput {
    std::filesystem::path installer;          // the installer file or package
    std::string install_mode;                 // basicUi, quiet or passive
    std::vector<std::string> forwarded_args;  // the program's arguments after its own path
    std::vector<std::string> installer_args;  // passed on unchanged
};

// Quoted when empty or holding a blank, a tab or "/"; n backslashes before a
// double quote become 2n + 1; when quoted, trailing backslashes are doubled.
std::string escape_nsis_argument(std::string_view argument);

// Empty: four double quotes; without a blank or double quote: unchanged; otherwise
// double quotes are quadrupled and the argument (or, for "-name=value", the value)
// is wrapped in two double quotes on each side.
std::string escape_msi_argument(std::string_view argument);

// The installer itself, with the mode's arguments, "/UPDATE", "/ARGS", the
// forwarded arguments escaped for NSIS and the installer arguments.
InstallerCommand nsis_command(const InstallerCommandInput& input);

// msiexec (under `system_root`\System32 when given; an empty root is the file
// system's root) installing the quoted package, relaunching the program
// afterwards with the forwarded arguments.
InstallerCommand msi_command(const InstallerCommandInput& input,
                             const std::optional<std::string>& system_root);

}  // namespace kvshell
