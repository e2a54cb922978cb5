#include "shell/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/child_process.hpp"
#include "harness/minisign_signer.hpp"
#include "harness/poll.hpp"

namespace kvshell {
namespace {

namespace fs = std::filesystem;
using korvessa::testing::read_file;
using korvessa::testing::TemporaryFolder;

TEST(StartDetached, LooksABareNameUpOnPathAndPassesTheArgumentsAsTheyAre) {
    const TemporaryFolder folder("korvessa-process-");
    const auto record = folder.path() / "record";
    const std::string script = "printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
    ASSERT_TRUE(start_detached("sh", {"-c", script, record.string(), "a b", "", "\"q\""}).has_value());
    ASSERT_TRUE(korvessa::testing::poll_until([&] { return fs::exists(record); }, std::chrono::seconds(10)));
    EXPECT_EQ(read_file(record), "a b||\"q\"|");
}

TEST(StartDetached, ReportsAProgramThatIsNotThere) {
    const auto started = start_detached("/nonexistent/msiexec.exe", {});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "No such file or directory");
}

}  // namespace
}  // namespace kvshell
