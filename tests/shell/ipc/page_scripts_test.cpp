/*
 * Checks the scripts the shell injects into pages: the bridge script with the invoke key and OS
 * name filled in, the plugin scripts in registration order, and the one-line scripts that deliver
 * an answer to runCallback.
 */
#include "shell/ipc/page_scripts.hpp"

#include <string>

#include <gtest/gtest.h>

#include "shell/ipc/embedded_scripts.hpp"

namespace kvshell::testing {
namespace {

TEST(BridgeScript, CarriesThisProcesssKeyAndTheSystemsName) {
    // A key made of Z85 punctuation must appear verbatim inside the quoted string, and no
    // placeholder may remain.
    const auto script = kvshell::prepare_bridge_script("a.b:c+d=e^f!g/h*i?j&", kvshell::bridge_os_name);
    EXPECT_NE(script.find(R"(var invokeKey = "a.b:c+d=e^f!g/h*i?j&";)"), std::string::npos);
    EXPECT_NE(script.find(R"(var osName = "linux";)"), std::string::npos);
    EXPECT_EQ(script.find("__KVSHELL_INVOKE_KEY_VALUE__"), std::string::npos);
    EXPECT_EQ(script.find("__KVSHELL_OS_NAME_VALUE__"), std::string::npos);
    EXPECT_EQ(script.find("__KVSHELL__ ="), std::string::npos) << "no public script API";
}

TEST(PluginPageScripts, FollowRegistrationOrderAndTheUpdaterHasNone) {
    using namespace kvshell::plugins;
    const auto found = kvshell::plugin_page_scripts({updater(), notification(), shell(), dialog()});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], kvshell::scripts::notification_plugin);
    EXPECT_EQ(found[1], kvshell::scripts::shell_plugin);
    EXPECT_EQ(found[2], kvshell::scripts::dialog_plugin);
}

TEST(CallbackScripts, HandTheAnswerToTheRunnerAsAScriptValue) {
    // U+2028 must stay escaped in the script text, and a lost answer calls runCallback with only
    // the id.
    EXPECT_EQ(kvshell::callback_script(4294967295u, nlohmann::json("a\u2028b")),
              R"(window.__KVSHELL_INTERNALS__.runCallback(4294967295, "a\u2028b");)");
    EXPECT_EQ(kvshell::lost_answer_script(7), "window.__KVSHELL_INTERNALS__.runCallback(7);");
}

}  // namespace
}  // namespace kvshell::testing
