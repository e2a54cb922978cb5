/*
 * Tests dispatch_page_command, which handles only the exact names quit_app, check_for_updates and
 * install_update and returns false for every other name. quit_app logs, requests an exit and
 * answers null on the calling thread. The two update commands queue a job on the shell and answer
 * from that job, using the updater endpoints last set on the shell. The fixture serves two update
 * manifests on a local test site. A RecordingShell records jobs, exits and notifications, and lets
 * a test run the queued jobs itself or hand them to a real TaskRuntime.
 */
#include "updates/dispatch.hpp"

#include "shell/tasks/task_runtime.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/log_capture.hpp"
#include "harness/poll.hpp"
#include "harness/recording_shell.hpp"
#include "harness/silent_server.hpp"
#include "harness/test_site.hpp"
#include "harness/threads.hpp"

namespace korvessa {
namespace {

using nlohmann::json;
using testing::LogLine;
using testing::RecordedNotification;
using testing::RecordingShell;
using testing::StderrCapture;
using testing::TestSite;

// One reply: whether the call resolved or rejected, and the JSON value it carried.
struct Answer {
    bool resolved;
    json value;
    friend bool operator==(const Answer&, const Answer&) = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    return out << (answer.resolved ? "resolved " : "rejected ") << answer.value.dump();
}

// Collects what the reply channels of the calls made through it answer, in order.
class AnswerLog {
public:
    // Every channel holds a copy of the shared state pointer, so answers are still recorded after
    // the channel is moved into a call. They may come from any thread, and the mutex guards them.
    kvshell::ReplyChannel channel() {
        return kvshell::ReplyChannel([state = state_](bool resolved, json value) {
            std::lock_guard lock(state->mutex);
            state->answers.push_back({resolved, std::move(value)});
        });
    }
    std::vector<Answer> answers() const {
        std::lock_guard lock(state_->mutex);
        return state_->answers;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Answer> answers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

Answer resolved(json value) {
    return {true, std::move(value)};
}

Answer rejected(std::string text) {
    return {false, json(std::move(text))};
}

// null_answer is what quit_app and a successful install_update resolve with.
const Answer null_answer = resolved(nullptr);
// The notification expected when a check finds a newer version. Its body names 4.2.0, the version
// of the newer manifest.
const RecordedNotification newer_notice{"澜汐云帆 - 有新版本", "发现新版本 v4.2.0，点击下载安装"};

// The two served manifests differ only in the version passed here.
std::string update_manifest(const std::string& version) {
    return R"({"version":")" + version +
           R"(","platforms":{"windows-x86_64":{"url":"https://d.example/a.exe","signature":"c2ln"}}})";
}

class DispatchTest : public ::testing::Test {
protected:
    // The site is started before any check runs. The default endpoint serves 4.1.11, which a check
    // reports as not newer by resolving false.
    void SetUp() override {
        testing::install_test_logger();
        testing::clear_proxy_environment();
        site.serve("/newer.json", update_manifest("4.2.0"), "application/json");
        site.serve("/same.json", update_manifest("4.1.11"), "application/json");
        site.start();
        use_endpoint("/same.json");
    }

    // A path is joined to the test site's origin, and a full https URL is used as given. The call
    // replaces the shell's updater settings for the checks that follow.
    void use_endpoint(const std::string& path) {
        kvshell::UpdaterSettings settings;
        settings.pubkey = "key";
        settings.endpoints = {path.starts_with("https:") ? path : site.origin() + path};
        shell->set_updater_settings(std::move(settings));
    }

    // Dispatches one call from window `main`; its answer goes to `to`.
    bool dispatch(const std::string& name, AnswerLog& to, kvshell::PagePayload payload = json::object()) {
        // Every call comes from window main with a JSON content type, and its reply goes to a new
        // channel of to.
        kvshell::PageCall call{
            .window = kvshell::Window(window),
            .command = name,
            .payload = std::move(payload),
            .headers = {{"Content-Type", "application/json"}},
            .reply = to.channel(),
        };
        return dispatch_page_command(call);
    }

    TestSite site{KORVESSA_TEST_HOST, 0};
    std::shared_ptr<RecordingShell> shell = RecordingShell::create();
    std::shared_ptr<testing::RecordingWindow> window = shell->add_window("main");
    AnswerLog answers;
};

// Expected outcome per command name: whether it is handled, how many jobs are queued, the answers
// before and after the jobs run, and the number of exit requests.
struct NameCase {
    std::string name;
    bool handled;
    std::size_t tasks;                // started, not yet run
    std::vector<Answer> at_once;      // before any task runs
    std::vector<Answer> after_tasks;  // once they have run
    int exits = 0;
};

void PrintTo(const NameCase& test, std::ostream* out) {
    *out << '"' << test.name << '"';
}

class DispatchedName : public DispatchTest, public ::testing::WithParamInterface<NameCase> {};

// Pending jobs and answers are read before any job runs, so at_once shows only what the dispatcher
// answered itself. run_jobs_until then runs jobs until the expected number of answers has arrived.
TEST_P(DispatchedName, IsHandledOnlyWhenItIsExactlyAProgramCommand) {
    const auto& expected = GetParam();
    StderrCapture capture;
    EXPECT_EQ(dispatch(expected.name, answers), expected.handled);
    EXPECT_EQ(shell->pending_jobs(), expected.tasks);
    EXPECT_EQ(answers.answers(), expected.at_once);
    ASSERT_TRUE(
        shell->run_jobs_until([&] { return answers.answers().size() >= expected.after_tasks.size(); }));
    EXPECT_EQ(answers.answers(), expected.after_tasks);
    EXPECT_EQ(shell->exits(), expected.exits);
    if (!expected.handled) {
        // A declined call leaves no trace: the shell answers it.
        EXPECT_TRUE(capture.messages().empty());
        // No request reached the site, so a declined name started no update check.
        EXPECT_TRUE(site.requests().empty());
    }
}

// Not handled: no job, no answer and no exit.
NameCase declined(std::string name) {
    return {std::move(name), false, 0, {}, {}, 0};
}

// Matching is exact and case-sensitive. A leading or trailing blank, a newline, an embedded NUL,
// another case, a hyphen, a shorter or longer name, and the other command names of the shell are
// all declined.
INSTANTIATE_TEST_SUITE_P(Names, DispatchedName,
                         ::testing::Values(NameCase{"quit_app", true, 0, {null_answer}, {null_answer}, 1},
                                           NameCase{"check_for_updates", true, 1, {}, {resolved(false)}, 0},
                                           NameCase{"install_update", true, 1, {}, {null_answer}, 0},
                                           declined("Quit_app"), declined("quit_app "), declined(" quit_app"),
                                           declined("QUIT_APP"), declined("quit-app"), declined("quit_ap"),
                                           declined(std::string("quit_app\0", 9)),
                                           declined("check_for_updates\n"), declined("Check_for_updates"),
                                           declined("install_updates"), declined(""),
                                           declined("plugin:updater|check"), declined("create_tab"),
                                           declined("switch_tab"), declined("close_tab"),
                                           declined("cmd_get_version"), declined("cmd_open_external"),
                                           declined("cmd_show_notification"), declined("cmd_check_updates")));

class QuitApp : public DispatchTest, public ::testing::WithParamInterface<kvshell::PagePayload> {};

// The payload is ignored: an empty object, JSON null, an object with a field and raw bytes all
// give the same log line, one exit, a null answer and no queued job.
TEST_P(QuitApp, LogsExitsAndAnswersNullWhateverThePayload) {
    StderrCapture capture;
    EXPECT_TRUE(dispatch("quit_app", answers, GetParam()));
    // Answered on the calling thread, after the exit request was queued.
    EXPECT_EQ(answers.answers(), std::vector<Answer>{null_answer});
    EXPECT_EQ(shell->exits(), 1);
    EXPECT_EQ(shell->pending_jobs(), 0u);
    EXPECT_EQ(capture.log_lines(), (std::vector<LogLine>{{"INFO", "korvessa_desktop", "用户主动退出"}}));
}

// Names the instantiations by index, so the order of this array must match the payload Values
// below.
std::string payload_kind(const ::testing::TestParamInfo<kvshell::PagePayload>& info) {
    constexpr std::array<const char*, 4> kinds{"EmptyObject", "Null", "Object", "RawBytes"};
    return kinds.at(info.index);
}

INSTANTIATE_TEST_SUITE_P(Payloads, QuitApp,
                         ::testing::Values(kvshell::PagePayload(json::object()), kvshell::PagePayload(json()),
                                           kvshell::PagePayload(json{{"force", true}}),
                                           kvshell::PagePayload(std::vector<std::uint8_t>{0x00, 0xff})),
                         payload_kind);

struct CheckCase {
    std::string name;
    std::string endpoint;
    Answer answer;
    std::vector<RecordedNotification> notifications;
};

void PrintTo(const CheckCase& test, std::ostream* out) {
    *out << test.name;
}

// A URL whose request fails. The expected rejection text repeats it in parentheses.
const std::string unreachable =
    std::string("https://") + KORVESSA_TEST_HOST + ":1/desktop/updates/latest.json";

class CheckForUpdates : public DispatchTest, public ::testing::WithParamInterface<CheckCase> {};

// The check runs only in its job: the site sees no request and the call gets no answer until
// run_jobs_until runs it.
TEST_P(CheckForUpdates, AnswersTheOutcomeFromItsTask) {
    const auto& expected = GetParam();
    use_endpoint(expected.endpoint);
    ASSERT_TRUE(dispatch("check_for_updates", answers));
    // The dispatcher has returned before anything was asked of the site.
    EXPECT_TRUE(site.requests().empty());
    EXPECT_TRUE(answers.answers().empty());
    ASSERT_TRUE(shell->run_jobs_until([&] { return !answers.answers().empty(); }));
    EXPECT_EQ(answers.answers(), std::vector<Answer>{expected.answer});
    EXPECT_EQ(shell->notifications(), expected.notifications);
}

// A newer version resolves true and posts one notification, the same version resolves false and
// posts none, and a failed request rejects with the sending error text.
INSTANTIATE_TEST_SUITE_P(Outcomes, CheckForUpdates,
                         ::testing::Values(CheckCase{"Newer", "/newer.json", resolved(true), {newer_notice}},
                                           CheckCase{"Same", "/same.json", resolved(false), {}},
                                           CheckCase{"Unreachable",
                                                     unreachable,
                                                     rejected("error sending request for url (" +
                                                              unreachable + ")"),
                                                     {}}),
                         [](const auto& test) { return test.param.name; });

// Two checks make two jobs, each with its own request, answer and notification. Nothing is shared
// or merged between them.
TEST_F(DispatchTest, EachCheckGetsItsOwnAnswer) {
    use_endpoint("/newer.json");
    AnswerLog second;
    ASSERT_TRUE(dispatch("check_for_updates", answers));
    ASSERT_TRUE(dispatch("check_for_updates", second));
    ASSERT_TRUE(
        shell->run_jobs_until([&] { return !answers.answers().empty() && !second.answers().empty(); }));
    EXPECT_EQ(answers.answers(), std::vector<Answer>{resolved(true)});
    EXPECT_EQ(second.answers(), std::vector<Answer>{resolved(true)});
    EXPECT_EQ(site.requests().size(), 2u);
    EXPECT_EQ(shell->notifications(), (std::vector<RecordedNotification>{newer_notice, newer_notice}));
}

// install_update also answers from its job, and it rejects with the same sending error text as a
// failed check.
TEST_F(DispatchTest, AFailedInstallationRejectsWithItsText) {
    use_endpoint(unreachable);
    ASSERT_TRUE(dispatch("install_update", answers));
    EXPECT_TRUE(answers.answers().empty());
    ASSERT_TRUE(shell->run_jobs_until([&] { return !answers.answers().empty(); }));
    EXPECT_EQ(answers.answers(),
              std::vector<Answer>{rejected("error sending request for url (" + unreachable + ")")});
}

// With a single worker, transfers that the server never answers hold no
// thread: a further check and an install call are still served, and no
// thread is added per transfer.
TEST_F(DispatchTest, StalledTransfersLeaveTheOnlyWorkerFree) {
    using namespace std::chrono_literals;
    // The silent server is held in an optional so it can be destroyed midway through the test,
    // which hangs up the held connections.
    std::optional<testing::SilentServer> silent_server;
    auto& silent = silent_server.emplace();
    // From here jobs run on a real TaskRuntime with a single worker, so the test waits with
    // poll_until instead of running jobs itself.
    shell->run_jobs_on(std::make_shared<kvshell::TaskRuntime>(1));
    // One check the site serves first: the site reports running before its
    // worker threads are all up, and the count below must not see them come.
    AnswerLog served;
    ASSERT_TRUE(dispatch("check_for_updates", served));
    ASSERT_TRUE(testing::poll_until([&] { return !served.answers().empty(); }, 10s));
    ASSERT_EQ(served.answers(), std::vector<Answer>{resolved(false)});
    use_endpoint(silent.origin() + "/desktop/updates/latest.json");
    AnswerLog stalled;
    ASSERT_TRUE(dispatch("check_for_updates", stalled));
    // The baseline thread count is taken only once the silent server has accepted the first
    // stalled transfer.
    ASSERT_TRUE(testing::poll_until([&] { return silent.accepted() == 1; }, 10s));
    const auto threads = testing::thread_count();
    ASSERT_TRUE(dispatch("check_for_updates", stalled));
    ASSERT_TRUE(dispatch("check_for_updates", stalled));
    // install_update against the silent endpoint stalls too, which makes four calls held on
    // stalled.
    ASSERT_TRUE(dispatch("install_update", stalled));
    // Each check has its request out before the endpoint changes.
    ASSERT_TRUE(testing::poll_until([&] { return silent.accepted() == 4; }, 10s));

    // With four transfers held, the one worker must still serve this check and then an install.
    // The install against the same version resolves null.
    use_endpoint("/newer.json");
    AnswerLog further;
    ASSERT_TRUE(dispatch("check_for_updates", further));
    ASSERT_TRUE(testing::poll_until([&] { return !further.answers().empty(); }, 10s));
    EXPECT_EQ(further.answers(), std::vector<Answer>{resolved(true)});

    use_endpoint("/same.json");
    AnswerLog install;
    ASSERT_TRUE(dispatch("install_update", install));
    ASSERT_TRUE(testing::poll_until([&] { return !install.answers().empty(); }, 10s));
    EXPECT_EQ(install.answers(), std::vector<Answer>{null_answer});

    // None of the held calls has been answered yet, and serving the later calls added no thread.
    EXPECT_TRUE(stalled.answers().empty());
    EXPECT_EQ(testing::thread_count(), threads);

    // Once the server hangs up, the held calls are answered too, with the sending error.
    silent_server.reset();
    // Resetting the optional destroys the silent server, and then all four held calls must be
    // answered.
    EXPECT_TRUE(testing::poll_until([&] { return stalled.answers().size() == 4; }, 10s));
}

}  // namespace
}  // namespace korvessa
