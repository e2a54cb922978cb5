/*
 * Builds the command that starts an installer. For NSIS this is the installer itself with its
 * switches; for MSI it is msiexec with the quoted package. Each forwarded argument is escaped by
 * the rules of the program that will parse it. Both builders return the program in Windows form,
 * the path to start here and the parameters, which joined_parameters and command_line join with
 * single blanks.
 */
#include "shell/updater/installer_command.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kvshell {
namespace {

// Any mode other than "quiet" and "basicUi", including "passive" or an unknown text, gets "/P" and
// "/R".
std::vector<std::string> nsis_mode_arguments(std::string_view mode) {
    if (mode == "quiet") {
        return {"/S", "/R"};
    }
    if (mode == "basicUi") {
        return {};
    }
    return {"/P", "/R"};
}

// As with NSIS, a mode that is not recognised falls back to the passive switch.
std::string_view msi_mode_argument(std::string_view mode) {
    if (mode == "quiet") {
        return "/quiet";
    }
    if (mode == "basicUi") {
        return "/qb+";
    }
    return "/passive";
}

// Each double quote becomes four, so a"b gives a""""b.
std::string quadruple_quotes(std::string_view argument) {
    std::string out;
    for (const char c : argument) {
        out += c == '"' ? std::string_view("\"\"\"\"") : std::string_view(&c, 1);
    }
    return out;
}

// For the forwarded ["a b", "c"], the escaped parts are ""a b"" and c, giving LAUNCHAPPARGS="""a
// b"" c".
std::string launch_app_args(const std::vector<std::string>& forwarded) {
    std::vector<std::string> escaped;
    escaped.reserve(forwarded.size());
    for (const auto& argument : forwarded) {
        escaped.push_back(escape_msi_argument(argument));
    }
    return fmt::format("LAUNCHAPPARGS=\"{}\"", fmt::join(escaped, " "));
}

}  // namespace

std::string InstallerCommand::joined_parameters() const {
    return fmt::format("{}", fmt::join(parameters, " "));
}

std::string InstallerCommand::command_line() const {
    return fmt::format("{} {}", program, joined_parameters());
}

std::string escape_nsis_argument(std::string_view argument) {
    const bool quoted = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    std::string out;
    if (quoted) {
        out += '"';
    }
    std::size_t backslashes = 0;
    for (const char c : argument) {
        // Backslashes are copied as they come and only counted; what they mean depends on whether
        // a double quote follows them.
        if (c == '\\') {
            ++backslashes;
        } else {
            // For x\"y the one backslash is already copied, so two more are added and then the
            // quote, giving x\\\"y: three backslashes, which is 2n + 1 for n = 1.
            if (c == '"') {
                // The run of backslashes in front has been copied; n more and one for the quote.
                out.append(backslashes + 1, '\\');
            }
            backslashes = 0;
        }
        out += c;
    }
    if (quoted) {
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

std::string escape_msi_argument(std::string_view argument) {
    if (argument.empty()) {
        return "\"\"\"\"";
    }
    if (argument.find_first_of(" \"") == std::string_view::npos) {
        return std::string(argument);
    }
    const auto escaped = quadruple_quotes(argument);
    // The "=" is looked for in the escaped text, so the split matches the string being cut. "-x=a
    // b" becomes -x=""a b"", with only the value wrapped.
    if (const auto equals = escaped.find('='); argument.starts_with('-') && equals != std::string::npos) {
        return fmt::format("{}=\"\"{}\"\"", escaped.substr(0, equals), escaped.substr(equals + 1));
    }
    return fmt::format("\"\"{}\"\"", escaped);
}

InstallerCommand nsis_command(const InstallerCommandInput& input) {
    auto parameters = nsis_mode_arguments(input.install_mode);
    parameters.emplace_back("/UPDATE");
    parameters.emplace_back("/ARGS");
    for (const auto& argument : input.forwarded_args) {
        parameters.push_back(escape_nsis_argument(argument));
    }
    parameters.insert(parameters.end(), input.installer_args.begin(), input.installer_args.end());
    // The installer's path is both the Windows-form program and the path started here.
    return {input.installer.string(), input.installer, std::move(parameters)};
}

InstallerCommand msi_command(const InstallerCommandInput& input,
                             const std::optional<std::string>& system_root) {
    std::vector<std::string> parameters{
        "/i",
        fmt::format("\"{}\"", input.installer.string()),
        std::string(msi_mode_argument(input.install_mode)),
        "/promptrestart",
    };
    // The installer arguments come after the mode and restart switches and before the relaunch
    // properties.
    parameters.insert(parameters.end(), input.installer_args.begin(), input.installer_args.end());
    parameters.emplace_back("AUTOLAUNCHAPP=True");
    parameters.push_back(launch_app_args(input.forwarded_args));
    if (system_root) {
        // The command line keeps Windows's form; this system finds the program under
        // the same folder names. An empty value makes "\System32\msiexec.exe", a path
        // from the root, never one relative to the working folder.
        const std::filesystem::path root = system_root->empty() ? "/" : *system_root;
        return {fmt::format("{}\\System32\\msiexec.exe", *system_root), root / "System32" / "msiexec.exe",
                std::move(parameters)};
    }
    return {"msiexec.exe", "msiexec.exe", std::move(parameters)};
}

}  // namespace kvshell
