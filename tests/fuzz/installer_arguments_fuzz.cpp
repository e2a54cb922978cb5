// The arguments handed on to an installer: NUL-separated arguments in, escaped
// for the NSIS and the MSI command line, and read back as each installer reads
// its command line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "shell/updater/installer_command.hpp"
#include "shell/updater/windows_arguments.hpp"

namespace {

using korvessa::fuzz::require;

// Splits at every NUL, keeping empty pieces: empty input gives one empty argument, and "a\0" gives
// "a" and "".
std::vector<std::string> split_at_nul(std::string_view text) {
    std::vector<std::string> arguments;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\0', start);
        arguments.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (end == std::string_view::npos) {
            return arguments;
        }
        start = end + 1;
    }
}

void check_nsis(const std::vector<std::string>& arguments) {
    // Each argument, escaped on its own, must read back as exactly that one argument under the
    // Windows command-line splitting rules.
    for (const auto& argument : arguments) {
        require(kvshell::split_windows_arguments(kvshell::escape_nsis_argument(argument)) ==
                    std::vector<std::string>{argument},
                "an NSIS-escaped argument splits back into itself");
    }
    const auto command = kvshell::nsis_command({.installer = "C:\\Temp\\setup.exe",
                                                .install_mode = "passive",
                                                .forwarded_args = arguments,
                                                .installer_args = {}});
    // The command's parameters must split into these four switches followed by the forwarded
    // arguments, unchanged and in order.
    auto expected = std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    require(kvshell::split_windows_arguments(command.joined_parameters()) == expected,
            "the installer reads the forwarded arguments back after /ARGS");
}

void check_msi(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        const auto escaped = kvshell::escape_msi_argument(argument);
        // Only two shapes are pinned exactly; arguments with a blank or a quote are checked only
        // through the whole command below.
        if (argument.empty()) {
            require(escaped == "\"\"\"\"", "an empty argument becomes four double quotes");
        } else if (argument.find_first_of(" \"") == std::string::npos) {
            require(escaped == argument, "an argument without blank or quote stays as it is");
        }
    }
    const auto command = kvshell::msi_command({.installer = "C:\\Temp\\setup.msi",
                                               .install_mode = "passive",
                                               .forwarded_args = arguments,
                                               .installer_args = {"REBOOT=R"}},
                                              std::string("C:\\Windows"));
    // The fixed part comes first, with "REBOOT=R" passed through as given.
    const auto split = kvshell::split_msiexec_arguments(command.joined_parameters());
    const std::vector<std::string> fixed{"/i",       "C:\\Temp\\setup.msi", "/passive", "/promptrestart",
                                         "REBOOT=R", "AUTOLAUNCHAPP=True"};
    // Exactly one item may follow the six fixed ones, so however many forwarded arguments there
    // are, and whatever quotes they hold, they must stay inside a single item.
    require(split.size() == fixed.size() + 1 && std::equal(fixed.begin(), fixed.end(), split.begin()),
            "msiexec reads the fixed parameters and the installer arguments unchanged");
    require(split.back().starts_with("LAUNCHAPPARGS="),
            "the forwarded arguments stay inside the one LAUNCHAPPARGS property, last");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto arguments = split_at_nul(korvessa::fuzz::as_text(data, size));
    // Both installer kinds are checked on the same argument list.
    check_nsis(arguments);
    check_msi(arguments);
    return 0;
}
