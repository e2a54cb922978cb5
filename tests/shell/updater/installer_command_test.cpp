/*
 * Checks the command builders on their own, with no files or processes. escape_nsis_argument and
 * escape_msi_argument quote one forwarded argument. nsis_command and msi_command turn an
 * InstallerCommandInput into a command. Each command keeps two forms of the program: the
 * Windows-form program string and a native_program path to start here. It also holds its
 * parameters, and joined_parameters and command_line give them as one string.
 */
#include "shell/updater/installer_command.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kvshell {
namespace {

// One forwarded argument with its expected NSIS form and its expected form inside the MSI
// LAUNCHAPPARGS value.
struct EscapeCase {
    std::string argument;
    std::string nsis;
    std::string msi;
};

// NSIS quotes any argument with a space, a tab or a leading slash, and also an empty one. It puts
// a backslash before each inner quote and doubles the backslashes before a quote. MSI wraps
// space-holding arguments in doubled quotes and writes each inner quote as four quotes, since the
// value sits inside another quoted value. For example, say "hi" becomes "say \"hi\"" for NSIS and
// ""say """"hi"""""" for MSI.
const std::vector<EscapeCase> escape_cases{
    {"a b", R"("a b")", R"(""a b"")"},
    {"c", "c", "c"},
    {"--name=x y", R"("--name=x y")", R"(--name=""x y"")"},
    {R"(C:\Dir X\)", R"("C:\Dir X\\")", R"(""C:\Dir X\"")"},
    {"", R"("")", R"("""")"},
    {R"(say "hi")", R"("say \"hi\"")", R"(""say """"hi"""""")"},
    {R"(x"y)", R"(x\"y)", R"(""x""""y"")"},
    {R"(a\"b)", R"(a\\\"b)", R"(""a\""""b"")"},
    {R"(-k="v w")", R"("-k=\"v w\"")", R"(-k=""""""v w"""""")"},
    {"/flag", R"("/flag")", "/flag"},
    {"tab\there", "\"tab\there\"", "tab\there"},
    {R"(C:\plain\)", R"(C:\plain\)", R"(C:\plain\)"},
};

TEST(InstallerCommand, EscapesForwardedArguments) {
    for (const auto& test : escape_cases) {
        EXPECT_EQ(escape_nsis_argument(test.argument), test.nsis) << test.argument;
        EXPECT_EQ(escape_msi_argument(test.argument), test.msi) << test.argument;
    }
}

// Used only as strings; neither path is created.
const std::filesystem::path exe_path =
    "/tmp/korvessa-desktop-4.2.0-updater-AbC123/korvessa-desktop-4.2.0-installer.exe";
const std::filesystem::path msi_path =
    "/tmp/korvessa-desktop-4.2.0-updater-AbC123/korvessa-desktop-4.2.0-installer.msi";
// Mixes the escape cases so the joined output shows each argument escaped and separated by single
// spaces.
const std::vector<std::string> forwarded{"a b", "c", "--name=x y", R"(C:\Dir X\)", "", R"(say "hi")"};

// Fields in the order path, mode, forwarded args, installer args; mode defaults to passive.
InstallerCommandInput input(const std::filesystem::path& path, std::vector<std::string> args,
                            std::string mode = "passive", std::vector<std::string> installer_args = {}) {
    return {path, std::move(mode), std::move(args), std::move(installer_args)};
}

TEST(InstallerCommand, NsisCommandLines) {
    // With no forwarded arguments the command still ends in "/ARGS", and command_line is the
    // program, a space, then the joined parameters.
    const auto plain = nsis_command(input(exe_path, {}));
    EXPECT_EQ(plain.program, exe_path.string());
    EXPECT_EQ(plain.native_program, exe_path);
    EXPECT_EQ(plain.joined_parameters(), "/P /R /UPDATE /ARGS");
    EXPECT_EQ(plain.command_line(), exe_path.string() + " /P /R /UPDATE /ARGS");

    EXPECT_EQ(nsis_command(input(exe_path, forwarded)).joined_parameters(),
              R"(/P /R /UPDATE /ARGS "a b" c "--name=x y" "C:\Dir X\\" "" "say \"hi\"")");
    // Quiet gives /S /R, and installer arguments come after the forwarded ones.
    EXPECT_EQ(nsis_command(input(exe_path, {"c"}, "quiet", {"/D=x"})).joined_parameters(),
              "/S /R /UPDATE /ARGS c /D=x");
    // basicUi adds no mode switches, leaving only /UPDATE /ARGS.
    EXPECT_EQ(nsis_command(input(exe_path, {}, "basicUi")).joined_parameters(), "/UPDATE /ARGS");
}

TEST(InstallerCommand, MsiexecPathFollowsSystemRoot) {
    struct Row {
        std::optional<std::string> system_root;
        std::string program;                   // as the Windows command line names it
        std::filesystem::path native_program;  // what is started here
    };
    // The Windows string always joins the root with backslashes, while the native path joins with
    // '/', so C:\Windows becomes C:\Windows/System32/msiexec.exe here.
    for (const auto& row : std::vector<Row>{
             {std::nullopt, "msiexec.exe", "msiexec.exe"},  // looked up on PATH
             {"", R"(\System32\msiexec.exe)", "/System32/msiexec.exe"},
             {R"(C:\Windows)", R"(C:\Windows\System32\msiexec.exe)", R"(C:\Windows/System32/msiexec.exe)"},
             {"/opt/windows", R"(/opt/windows\System32\msiexec.exe)", "/opt/windows/System32/msiexec.exe"},
         }) {
        const auto command = msi_command(input(msi_path, {}), row.system_root);
        const auto shown = row.system_root.value_or("(unset)");
        EXPECT_EQ(command.program, row.program) << shown;
        EXPECT_EQ(command.native_program, row.native_program) << shown;
    }
}

TEST(InstallerCommand, MsiCommandLines) {
    // The package path is always quoted in the parameters, even though this one holds no space.
    const std::string package = "\"" + msi_path.string() + "\"";
    const auto with_root = msi_command(input(msi_path, {}), std::string(R"(C:\Windows)"));
    EXPECT_EQ(with_root.program, R"(C:\Windows\System32\msiexec.exe)");
    EXPECT_EQ(with_root.native_program, std::filesystem::path(R"(C:\Windows)") / "System32" / "msiexec.exe");
    // Order: /i, package, mode switch, /promptrestart, installer arguments, AUTOLAUNCHAPP=True,
    // then LAUNCHAPPARGS in quotes, which is "" when nothing is forwarded.
    EXPECT_EQ(with_root.joined_parameters(),
              "/i " + package + R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");

    const auto without_root = msi_command(input(msi_path, {}), std::nullopt);
    EXPECT_EQ(
        without_root.command_line(),
        "msiexec.exe /i " + package + R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");

    EXPECT_EQ(
        msi_command(input(msi_path, forwarded), std::nullopt).joined_parameters(),
        "/i " + package +
            R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""a b"" c --name=""x y"" ""C:\Dir X\"" """" ""say """"hi""""""")");
    EXPECT_EQ(msi_command(input(msi_path, {"c"}, "quiet", {"REBOOT=R"}), std::nullopt).joined_parameters(),
              "/i " + package + R"( /quiet /promptrestart REBOOT=R AUTOLAUNCHAPP=True LAUNCHAPPARGS="c")");
    // basicUi gives /qb+ as element 2, the mode switch right after /i and the package.
    EXPECT_EQ(msi_command(input(msi_path, {}, "basicUi"), std::nullopt).parameters.at(2), "/qb+");
}

}  // namespace
}  // namespace kvshell
