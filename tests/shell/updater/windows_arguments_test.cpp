#include "shell/updater/windows_arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/updater/installer_command.hpp"

namespace kvshell {
namespace {

using Arguments = std::vector<std::string>;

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

// What the installer receives is what the program was started with.
TEST(WindowsArguments, GivesNsisEscapedArgumentsBack) {
    const Arguments forwarded{"a b",   "c",     "--name=x y", R"(C:\Dir X\)", "",      R"(say "hi")",
                              R"(\\)", R"(\")", "\t",         R"(a\\"b")",    "x/y\\", "\"\""};
    for (const auto& argument : forwarded) {
        EXPECT_EQ(split_windows_arguments(escape_nsis_argument(argument)), Arguments{argument}) << argument;
    }
    const auto command = nsis_command({"/tmp/i.exe", "passive", forwarded, {}});
    Arguments expected{"/P", "/R", "/UPDATE", "/ARGS"};
    expected.insert(expected.end(), forwarded.begin(), forwarded.end());
    EXPECT_EQ(split_windows_arguments(command.joined_parameters()), expected);
}

}  // namespace
}  // namespace kvshell
