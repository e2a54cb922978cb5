/*
 * Turns a verified update payload into a running installer and then ends the process.
 * install_update_payload takes the steps in order: the payload's kind, a new update folder, the
 * file written there (or a ZIP unpacked and searched for its installer), the execute bit for NSIS,
 * the command line, the pre-exit hook, and the start through the InstallerHandOff. A failure
 * before the hook returns an error and leaves the process running. From the hook on, the process
 * is ended whether or not the installer starts.
 */
#include "shell/updater/install_update_payload.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "shell/log_targets.hpp"
#include "shell/process.hpp"
#include "shell/process_exit.hpp"
#include "shell/updater/installer_command.hpp"
#include "shell/updater/output_file.hpp"
#include "shell/updater/payload_kind.hpp"
#include "shell/updater/update_folder.hpp"
#include "shell/updater/windows_arguments.hpp"
#include "shell/updater/zip_extract.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace kvshell {
namespace {

// An installer ready to start; its kind chooses between the NSIS and msiexec command lines and
// between the two ways of splitting arguments.
struct Installer {
    PayloadKind kind;  // nsis or msi
    std::filesystem::path path;
};

// The first top-level .exe or .msi of the unpacked archive, in directory order.
Result<Installer> find_archive_installer(const std::filesystem::path& folder) {
    // With the error_code overload, a folder that cannot be opened gives an empty loop and sets
    // `error`, which is reported below instead of the not-found text.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const auto extension = entry.path().extension();
        // Extensions are compared exactly, so a file ending in ".EXE" is passed over. The first
        // match in directory order wins, whichever kind it is.
        if (extension == ".exe") {
            return Installer{PayloadKind::nsis, entry.path()};
        }
        if (extension == ".msi") {
            return Installer{PayloadKind::msi, entry.path()};
        }
    }
    if (error) {
        return fail(error.message());
    }
    return fail("binary for the current target not found in the archive");
}

Result<Installer> write_installer(const AvailableUpdate& update, std::string_view payload, PayloadKind kind,
                                  const std::filesystem::path& folder) {
    // A ZIP's kind is replaced by the kind of the installer found among its unpacked files. Other
    // payloads are written whole under a name built from the package name and the version.
    if (kind == PayloadKind::zip) {
        if (auto extracted = extract_zip(payload, folder); !extracted) {
            return fail(extracted.error());
        }
        return find_archive_installer(folder);
    }
    const auto path = folder / installer_file_name(update.updater.package_name, update.version.to_string(),
                                                   kind == PayloadKind::nsis ? "exe" : "msi");
    // The file is written with mode 0600, without execute permission, which make_startable then
    // adds for an NSIS installer.
    if (auto written = write_file(path, payload, 0600); !written) {
        return fail(written.error());
    }
    return Installer{kind, path};
}

// An NSIS installer is started itself, so it must be executable here.
Status make_startable(const Installer& installer) {
    if (installer.kind != PayloadKind::nsis) {
        return {};
    }
    std::error_code error;
    std::filesystem::permissions(installer.path, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, error);
    if (error) {
        return fail(error.message());
    }
    return {};
}

// An unset SYSTEMROOT and one that is not valid UTF-8 both give nothing, so msi_command falls back
// to the bare "msiexec.exe".
std::optional<std::string> system_root(const EnvironmentLookup& environment) {
    auto value = environment("SYSTEMROOT");
    if (value && !korvessa::is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

InstallerCommand command_for(const AvailableUpdate& update, const Installer& installer,
                             const EnvironmentLookup& environment) {
    // The first argument is this program's own path and is dropped; an empty list forwards
    // nothing.
    const auto& args = update.updater.args;
    InstallerCommandInput input{
        .installer = installer.path,
        .install_mode = update.updater.install_mode,
        .forwarded_args = args.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>(args.begin() + 1, args.end()),
        .installer_args = update.updater.installer_args,
    };
    if (installer.kind == PayloadKind::msi) {
        return msi_command(input, system_root(environment));
    }
    return nsis_command(input);
}

// The installer reads its arguments as that program reads its command line:
// msiexec by its own rule, an NSIS installer by the C runtime's.
std::vector<std::string> installer_arguments(const Installer& installer, const InstallerCommand& command) {
    if (installer.kind == PayloadKind::msi) {
        return split_msiexec_arguments(command.joined_parameters());
    }
    return split_windows_arguments(command.joined_parameters());
}

}  // namespace

InstallerHandOff process_hand_off() {
    return {
        .start =
            [](const std::filesystem::path& program, const std::vector<std::string>& arguments) {
                return start_detached_process(program, arguments);
            },
        .end_process = [](int code) { end_process_now(code); },
    };
}

Status install_update_payload(const AvailableUpdate& update, std::string_view payload,
                              const InstallerHandOff& hand_off, const EnvironmentLookup& environment) {
    const auto kind = payload_kind(payload);
    if (!kind) {
        return fail(kind.error());
    }
    const auto folder = create_update_folder(user_temporary_folder(environment), update.updater.package_name,
                                             update.version.to_string());
    if (!folder) {
        return fail(folder.error());
    }
    const auto installer = write_installer(update, payload, *kind, *folder);
    if (!installer) {
        return fail(installer.error());
    }
    if (auto startable = make_startable(*installer); !startable) {
        return startable;
    }
    const auto command = command_for(update, *installer, environment);

    // The hook runs only after every step that can return an error without ending the process. An
    // absent hook is skipped.
    KV_UPDATER_LOG(debug, "running on_before_exit hook");
    if (update.updater.on_before_exit) {
        update.updater.on_before_exit();
    }
    KV_UPDATER_LOG(debug, "starting installer: {}", command.command_line());
    // The arguments are split from the joined parameters by the target's own rule, so the hand-off
    // receives the command line as the installer will read it.
    if (auto started = hand_off.start(command.native_program, installer_arguments(*installer, command));
        !started) {
        // The clean-up has run and the window is gone: the process cannot go on,
        // and it must not end as if the installer had taken over. A hand-off that
        // returns gets the failure, so that nothing reads it as a hand-over.
        auto failure = fmt::format("failed to start installer: {}", started.error());
        KV_UPDATER_LOG(error, "{}", failure);
        // The process hand-off does not come back from end_process. The return below is reached
        // only when the end step returns, as a replacement's can.
        hand_off.end_process(installer_start_failed_exit_code);
        return fail(std::move(failure));
    }
    // Success also ends the process, with orderly_exit_code. The empty status is returned only
    // when the end step returns.
    hand_off.end_process(orderly_exit_code);
    return {};
}

}  // namespace kvshell
