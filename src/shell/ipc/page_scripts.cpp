/*
 * Builds the text of page scripts: the bridge with two quoted placeholders swapped for JSON string
 * literals, the embedded script of each plug-in kind, and the one-line calls that hand an answer
 * to the bridge's callback runner.
 */
#include "shell/ipc/page_scripts.hpp"

#include <fmt/format.h>

#include "shell/ipc/answer_json.hpp"
#include "shell/ipc/embedded_scripts.hpp"

namespace kvshell {
namespace {

// Only the first occurrence of the placeholder in single quotes is replaced, quotes included, so
// '__X__' becomes the JSON string text of `value`; a script without it is returned unchanged.
void replace_placeholder(std::string& script, std::string_view placeholder, std::string_view value) {
    const auto quoted = fmt::format("'{}'", placeholder);
    if (const auto at = script.find(quoted); at != std::string::npos) {
        script.replace(at, quoted.size(), answer_json(nlohmann::json(std::string(value))));
    }
}

}  // namespace

std::string prepare_bridge_script(std::string_view invoke_key, std::string_view os_name) {
    std::string script(scripts::bridge);
    replace_placeholder(script, "__KVSHELL_INVOKE_KEY_VALUE__", invoke_key);
    replace_placeholder(script, "__KVSHELL_OS_NAME_VALUE__", os_name);
    return script;
}

std::vector<std::string_view> plugin_page_scripts(const std::vector<Plugin>& plugins) {
    std::vector<std::string_view> found;
    for (const auto& plugin : plugins) {
        switch (plugin.kind) {
            case PluginKind::shell:
                found.push_back(scripts::shell_plugin);
                break;
            case PluginKind::dialog:
                found.push_back(scripts::dialog_plugin);
                break;
            case PluginKind::notification:
                found.push_back(scripts::notification_plugin);
                break;
            // The updater has no page script, so the result can be shorter than `plugins`.
            case PluginKind::updater:
                break;
        }
    }
    return found;
}

std::string callback_script(std::uint32_t callback, const nlohmann::json& value) {
    return fmt::format("window.__KVSHELL_INTERNALS__.runCallback({}, {});", callback, answer_json(value));
}

// Passing only the id means the answer's value never reaches the document that now holds this
// callback number.
std::string lost_answer_script(std::uint32_t callback) {
    return fmt::format("window.__KVSHELL_INTERNALS__.runCallback({});", callback);
}

}  // namespace kvshell
