/*
 * Checks two ways of splitting a Windows command line into arguments, the runtime's
 * backslash-and-quote rules and msiexec's simpler rule, against tables of text and expected
 * arguments. It then joins the commands built by msi_command and nsis_command into one parameter
 * string and splits them back, so each builder's quoting is tied to the splitter that reads it.
 */
#include "shell/updater/windows_arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/updater/installer_command.hpp"

namespace kvshell {
namespace {

using Arguments = std::vector<std::string>;

// Tabs and spaces both separate here. A backslash is literal unless a run of them ends at a quote:
// an even run gives half as many and the quote toggles, while an odd run such as a\\\"b gives one
// backslash and a literal quote. Inside quotes a doubled quote yields one quote, and an unclosed
// quote runs to the end of the text.
TEST(WindowsArguments, SplitsByTheRuntimeRules) {
    for (const auto& [text, arguments] : std::initializer_list<std::pair<std::string, Arguments>>{
             {"", {}},
             {"  \t ", {}},
             {"/P /R /UPDATE /ARGS", {"/P", "/R", "/UPDATE", "/ARGS"}},
             {"a\t\tb  c", {"a", "b", "c"}},
             {R"("a b" c)", {"a b", "c"}},
             {R"("" x)", {"", "x"}},
             {R"(pre"quoted part"post)", {"prequoted partpost"}},
             {R"(a\b c\\)", {R"(a\b)", R"(c\\)"}},
             {R"(a\"b)", {R"(a"b)"}},
             {R"(a\\"b c")", {R"(a\b c)"}},
             {R"(a\\\"b)", {R"(a\"b)"}},
             {R"("C:\Dir X\\")", {R"(C:\Dir X\)"}},
             {R"("say ""hi""")", {R"(say "hi")"}},
             {R"(LAUNCHAPPARGS="""a b"" c")", {R"(LAUNCHAPPARGS="a b" c)"}},
             {R"(LAUNCHAPPARGS="")", {"LAUNCHAPPARGS="}},
             {R"("unclosed part)", {"unclosed part"}},
             {"/i \"/tmp/x y/p.msi\" /passive", {"/i", "/tmp/x y/p.msi", "/passive"}},
         }) {
        EXPECT_EQ(split_windows_arguments(text), arguments) << text;
    }
}

// Under msiexec's rule only spaces separate, so a tab stays inside an argument, and a backslash is
// always an ordinary character. Outside quotes a pair of quotes opens and at once closes, so a""b
// gives ab.
TEST(WindowsArguments, SplitsByMsiexecsRule) {
    for (const auto& [text, arguments] : std::initializer_list<std::pair<std::string, Arguments>>{
             {"", {}},
             {"   ", {}},
             {"/i /passive  /promptrestart", {"/i", "/passive", "/promptrestart"}},
             {"a\tb", {"a\tb"}},  // only blanks separate
             {R"("a b" c)", {"a b", "c"}},
             {R"("" x)", {"", "x"}},
             {R"(pre"quoted part"post)", {"prequoted partpost"}},
             {R"("say ""hi""")", {R"(say "hi")"}},
             {R"(a""b)", {"ab"}},  // outside quotes, a quote opens and the next closes
             {R"(a\b c\)", {R"(a\b)", R"(c\)"}},
             {R"(a\" b")", {R"(a\ b)"}},  // the backslash is a character; the quote still opens
             {R"("C:\Dir X\")", {R"(C:\Dir X\)"}},
             {R"(LAUNCHAPPARGS="""a b"" c")", {R"(LAUNCHAPPARGS="a b" c)"}},
             {R"(LAUNCHAPPARGS="")", {"LAUNCHAPPARGS="}},
             {R"(LAUNCHAPPARGS="""\"""" /qn TRANSFORMS=e.mst \"" ""a b""")",
              {R"(LAUNCHAPPARGS="\"" /qn TRANSFORMS=e.mst \" "a b")"}},
             {R"("unclosed part)", {"unclosed part"}},
             {"/i \"/tmp/x y/p.msi\" /passive", {"/i", "/tmp/x y/p.msi", "/passive"}},
         }) {
        EXPECT_EQ(split_msiexec_arguments(text), arguments) << text;
    }
}

// The MSI command line as msiexec reads it: the fixed parameters, the installer
// arguments, then the forwarded ones all inside the one LAUNCHAPPARGS property.
TEST(WindowsArguments, MsiexecKeepsTheForwardedArgumentsInLaunchAppArgs) {
    // Each row mixes quotes, backslash runs before a quote, a tab and switch-like text such as /qn
    // TRANSFORMS=e.mst that would split off as parameters of their own if the quoting let them
    // out.
    const std::vector<Arguments> cases{
        {},
        {R"(\" /qn TRANSFORMS=e.mst \)", "a b"},
        {"a b", "c", "--name=x y", R"(C:\Dir X\)", "", R"(say "hi")"},
        {R"(-k="v w")", "\"", "\"\"", R"(" /qn ")", R"(-=" ")", "tab\there /x", R"(\\")"},
    };
    for (const auto& forwarded : cases) {
        const auto command = msi_command({"/tmp/p.msi", "passive", forwarded, {"REBOOT=R"}}, std::nullopt);
        const auto split = split_msiexec_arguments(command.joined_parameters());
        // Exactly seven pieces shows that nothing forwarded leaked out of the property. It holds
        // for the empty row too, where LAUNCHAPPARGS is still the last piece.
        ASSERT_EQ(split.size(), 7U) << command.joined_parameters();
        EXPECT_EQ(
            Arguments(split.begin(), split.end() - 1),
            (Arguments{"/i", "/tmp/p.msi", "/passive", "/promptrestart", "REBOOT=R", "AUTOLAUNCHAPP=True"}));
        // Only the property name is checked here, because the value's inner quoting is left to the
        // launched program.
        EXPECT_TRUE(split.back().starts_with("LAUNCHAPPARGS=")) << split.back();
    }
}

// What the installer receives is what the program was started with.
TEST(WindowsArguments, GivesNsisEscapedArgumentsBack) {
    const Arguments forwarded{"a b",   "c",     "--name=x y", R"(C:\Dir X\)", "",      R"(say "hi")",
                              R"(\\)", R"(\")", "\t",         R"(a\\"b")",    "x/y\\", "\"\""};
    for (const auto& argument : forwarded) {
        // Each escaped value must split back into exactly one argument equal to the input.
        EXPECT_EQ(split_windows_arguments(escape_nsis_argument(argument)), Arguments{argument}) << argument;
    }
    const auto command = nsis_command({"/tmp/i.exe", "passive", forwarded, {}});
    Arguments expected{"/P", "/R", "/UPDATE", "/ARGS"};
    expected.insert(expected.end(), forwarded.begin(), forwarded.end());
    // The fixed switches are followed by every forwarded argument in order, so joining adds no
    // pieces between them.
    EXPECT_EQ(split_windows_arguments(command.joined_parameters()), expected);
}

}  // namespace
}  // namespace kvshell
