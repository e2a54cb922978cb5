/*
 * Checks PageCallRouter, which takes a page's call, checks its invoke key, classifies its origin
 * and applies the access rule. It then hands the call to the dispatcher, a plugin or the shell's
 * own handler. The fixture builds a router with the key "right-key", its AccessState, two plugin
 * names and a dispatcher that records what it saw and answers only "known". Every answer given to
 * the page is collected in answers.
 */
#include "shell/ipc/page_call_router.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/recording_shell.hpp"

namespace kvshell::testing {
namespace {

using korvessa::AccessState;
using korvessa::testing::RecordingShell;
using korvessa::testing::RecordingWindow;
using kvshell::CallFate;
using nlohmann::json;

struct Answer {
    bool resolved;
    json value;
};

class PageCallRouterTest : public ::testing::Test {
protected:
    // A call that passes every check by default; tests change the command, origin or key.
    kvshell::IncomingCall call(std::string command, std::string origin = "kvshell://localhost") const {
        return {.command = std::move(command),
                .payload = json{{"x", 1}},
                .headers = {{"Kvshell-Channel-Id", "7"}},
                .callback = 1,
                .error = 2,
                .invoke_key = "right-key",
                .origin = std::move(origin)};
    }

    // Each call builds a fresh router from the fixture's current access. A dispatcher returning
    // false declines the call, and the router then rejects it as not found.
    CallFate route(kvshell::IncomingCall incoming) {
        const kvshell::PageCallRouter router("right-key", access, {"shell", "dialog"},
                                             [this](kvshell::PageCall& page_call) {
                                                 dispatched.push_back(page_call.command);
                                                 dispatched_payload = std::get<json>(page_call.payload);
                                                 dispatched_headers = page_call.headers;
                                                 if (page_call.command != "known") {
                                                     return false;
                                                 }
                                                 page_call.reply.resolve(nullptr);
                                                 return true;
                                             });
        return router.route(std::move(incoming), kvshell::Window(window), [this](bool resolved, json value) {
            answers.push_back({resolved, std::move(value)});
        });
    }

    void expect_single_rejection(const std::string& text) const {
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(answers[0].resolved);
        EXPECT_EQ(answers[0].value, text);
    }

    AccessState access;
    std::shared_ptr<RecordingShell> shell = RecordingShell::create();
    std::shared_ptr<RecordingWindow> window = shell->add_window("main");
    std::vector<std::string> dispatched;
    json dispatched_payload;
    kvshell::HeaderMap dispatched_headers;
    std::vector<Answer> answers;
};

// A wrong key, even one that is a character short or has a trailing blank, yields
// CallFate::dropped. No handler runs, and the page gets no answer, not even a rejection.
TEST_F(PageCallRouterTest, ACallWithAnotherKeyRunsNothingAndIsNeverAnswered) {
    for (const std::string key : {"wrong-key", "", "right-ke", "right-key "}) {
        auto forged = call("known");
        forged.invoke_key = key;
        EXPECT_EQ(route(std::move(forged)), CallFate::dropped) << key;
    }
    EXPECT_TRUE(dispatched.empty());
    EXPECT_TRUE(answers.empty());
}

TEST_F(PageCallRouterTest, ALocalCallReachesTheDispatcherWhichAnswersOnce) {
    EXPECT_EQ(route(call("known")), CallFate::taken);
    EXPECT_EQ(dispatched, std::vector<std::string>{"known"});
    EXPECT_EQ(dispatched_payload, (json{{"x", 1}}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].resolved);
    EXPECT_EQ(answers[0].value, nullptr);
}

// The dispatcher's HeaderMap finds a name in any letter case.
TEST_F(PageCallRouterTest, TheDispatcherFindsAHeaderByNameInAnyCase) {
    (void)route(call("known"));
    for (const std::string name : {"Kvshell-Channel-Id", "kvshell-channel-id", "KVSHELL-CHANNEL-ID"}) {
        const auto found = dispatched_headers.find(name);
        ASSERT_NE(found, dispatched_headers.end()) << name;
        EXPECT_EQ(found->first, "Kvshell-Channel-Id") << "the name stays as the page sent it";
        EXPECT_EQ(found->second, "7") << name;
    }
}

// The text is "Command <name> not found" with the name exactly as sent, so the trailing blank
// gives two spaces.
TEST_F(PageCallRouterTest, ADeclinedCallIsNotFound) {
    (void)route(call("quit_app "));
    EXPECT_EQ(dispatched, std::vector<std::string>{"quit_app "});
    expect_single_rejection("Command quit_app  not found");
}

// Without a grant, each remote or loopback origin is rejected by the access rule and the
// dispatcher is never called.
TEST_F(PageCallRouterTest, ARemoteCallIsRefusedBeforeAnyHandler) {
    for (const std::string origin :
         {"https://desktop.korvessa.example", "http://kvshell.localhost:47000", "file:///x"}) {
        answers.clear();
        (void)route(call("known", origin));
        EXPECT_TRUE(dispatched.empty()) << origin;
        expect_single_rejection("Command known not allowed by ACL");
    }
}

TEST_F(PageCallRouterTest, AnOriginThatIsNoUrlIsRefused) {
    (void)route(call("known", "data:text/html,x"));
    EXPECT_TRUE(dispatched.empty());
    expect_single_rejection("invalid IPC request URL");
}

// fetch_channel is answered by the shell even from a remote page; here it rejects the unknown
// channel id taken from the Kvshell-Channel-Id header. A granted dialog command bypasses the
// dispatcher and is rejected as not found.
TEST_F(PageCallRouterTest, TheShellAnswersItsOwnAndThePluginCommands) {
    (void)route(call("plugin:kvshell|fetch_channel", "https://desktop.korvessa.example"));
    expect_single_rejection("channel 7 not found");
    answers.clear();
    access.granted_commands["plugin:dialog|message"].push_back(
        {.window = "main", .origin = "kvshell://localhost"});
    (void)route(call("plugin:dialog|message"));
    expect_single_rejection("Command plugin:dialog|message not found");
    EXPECT_TRUE(dispatched.empty());
}

}  // namespace
}  // namespace kvshell::testing
