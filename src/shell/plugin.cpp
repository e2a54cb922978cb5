/*
 * Makes one Plugin per kind, each named with its kind's word, for registration with the builder.
 */
#include "shell/plugin.hpp"

namespace kvshell::plugins {

Plugin shell() {
    return {PluginKind::shell, "shell"};
}
Plugin dialog() {
    return {PluginKind::dialog, "dialog"};
}
Plugin notification() {
    return {PluginKind::notification, "notification"};
}
Plugin updater() {
    return {PluginKind::updater, "updater"};
}

}  // namespace kvshell::plugins
