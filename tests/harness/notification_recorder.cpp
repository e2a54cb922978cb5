/*
 * Runs a notification server for tests on a given D-Bus address, on its own thread with its own
 * GLib main context, and records each Notify call. The constructor starts that thread and blocks
 * until serve() has connected, registered the object and requested the name; any failure text is
 * rethrown there. Method calls arrive on the service thread through on_method_call, which appends
 * to the shared call list under the mutex and wakes waiters. Under NotifyAnswer::never it keeps
 * the invocation instead of replying. The destructor queues a quit on the loop's context and joins
 * the thread, which then drops held invocations and closes the connection.
 */
#include "harness/notification_recorder.hpp"

#include <gio/gio.h>

#include <stdexcept>

namespace korvessa::testing {

namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_xml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="protocol_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
  </interface>
</node>)";

// Sent as the reason with NotificationClosed when a client closed the notification through
// CloseNotification.
constexpr guint32 closed_by_call = 3;

// Copies the string child at `index` of the parameter tuple and then releases the child. For
// Notify, indexes 0, 3 and 4 are app_name, summary and body in the interface XML.
std::string string_at(GVariant* parameters, gsize index) {
    GVariant* child = g_variant_get_child_value(parameters, index);
    std::string text = g_variant_get_string(child, nullptr);
    g_variant_unref(child);
    return text;
}

void on_method_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer recorder_pointer) {
    auto& recorder = *static_cast<NotificationRecorder*>(recorder_pointer);
    const std::string name = method;
    if (name == "Notify") {
        // The returned id is the new count of recorded calls, so the first Notify gets 1 and the
        // second gets 2. calls_ only grows, so ids never repeat within one recorder.
        const unsigned id =
            recorder.record({string_at(parameters, 0), string_at(parameters, 3), string_at(parameters, 4)});
        if (recorder.answers()) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else {
            // The handler's reference to the invocation moves into the recorder; no reply is sent,
            // and serve() unrefs it at shutdown.
            recorder.hold(invocation);
        }
    } else if (name == "GetCapabilities") {
        const gchar* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "korvessa-test", "korvessa", "1", "1.2"));
    } else if (name == "CloseNotification") {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        // A null destination broadcasts the signal, and it is emitted before the reply.
        g_dbus_connection_emit_signal(connection, nullptr, object_path, service_name, "NotificationClosed",
                                      g_variant_new("(uu)", id, closed_by_call), nullptr);
        // A null value replies with an empty tuple, since CloseNotification has no out arguments.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   method);
    }
}

// Only method calls are handled; there is no property getter or setter.
const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};

// Registers the object and asks for the name; an empty text on success.
std::string publish(GDBusConnection* connection, NotificationRecorder& recorder) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, &error);
    if (node == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        return text;
    }
    // The recorder becomes the user data for on_method_call, so it must outlive the connection.
    const guint registration = g_dbus_connection_register_object(connection, object_path, node->interfaces[0],
                                                                 &vtable, &recorder, nullptr, &error);
    // Registration holds its own reference to the interface info, so the parsed node can be
    // released here.
    g_dbus_node_info_unref(node);
    if (registration == 0) {
        std::string text = error->message;
        g_error_free(error);
        return text;
    }
    // These are the D-Bus RequestName flag DO_NOT_QUEUE and the reply PRIMARY_OWNER. Without
    // queueing, a name already held gives a reply other than 1 instead of waiting in line.
    constexpr guint32 do_not_queue = 4;
    constexpr guint32 primary_owner = 1;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", service_name, do_not_queue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, &error);
    if (reply == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        return text;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer == primary_owner ? "" : "the notification service name is taken";
}

}  // namespace

struct NotificationRecorder::Loop {
    // A private context keeps the service's sources and dispatch off the test thread's default
    // context.
    GMainContext* context = g_main_context_new();
    GMainLoop* main_loop = g_main_loop_new(context, FALSE);
    ~Loop() {
        g_main_loop_unref(main_loop);
        g_main_context_unref(context);
    }
};

NotificationRecorder::NotificationRecorder(std::string bus_address, NotifyAnswer answer)
    : bus_address_(std::move(bus_address)), answer_(answer) {
    // The thread starts in the body, after every field is initialized, because serve() reads
    // bus_address_ and answer_ at once.
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // serve() sets ready_ whether set-up succeeded or failed.
    changed_.wait(lock, [this] { return ready_; });
    if (!failure_.empty()) {
        lock.unlock();
        // On failure serve() runs straight to its cleanup, so this join returns. It must come
        // before the throw, since destroying a joinable std::thread terminates the program.
        thread_.join();
        throw std::runtime_error("notification service: " + failure_);
    }
}

NotificationRecorder::~NotificationRecorder() {
    {
        std::lock_guard lock(mutex_);
        // loop_ is null when set-up failed or the loop has already ended; then joining alone is
        // enough.
        if (loop_ != nullptr) {
            // The quit runs on the service thread. Holding the mutex keeps serve() from clearing
            // loop_ and destroying the Loop while the request is being queued.
            g_main_context_invoke(
                loop_->context,
                [](gpointer main_loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(main_loop));
                    return G_SOURCE_REMOVE;
                },
                loop_->main_loop);
        }
    }
    thread_.join();
}

void NotificationRecorder::serve() {
    Loop loop;
    // Making the context thread-default makes the connection and its method dispatch attach to
    // this loop.
    g_main_context_push_thread_default(loop.context);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus_address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    std::string failure;
    if (connection == nullptr) {
        failure = error->message;
        g_error_free(error);
    } else {
        failure = publish(connection, *this);
    }
    {
        std::lock_guard lock(mutex_);
        failure_ = failure;
        ready_ = true;
        // loop_ points at this stack object and is published only while g_main_loop_run can still
        // be stopped from the destructor.
        loop_ = failure.empty() ? &loop : nullptr;
    }
    changed_.notify_all();
    if (failure.empty()) {
        g_main_loop_run(loop.main_loop);
        std::lock_guard lock(mutex_);
        // Cleared before the Loop goes out of scope, so a later destructor never invokes on a
        // freed context.
        loop_ = nullptr;
    }
    // Dropped without an answer: the caller's call fails once the connection closes.
    for (GDBusMethodInvocation* invocation : unanswered_) {
        g_object_unref(invocation);
    }
    unanswered_.clear();
    if (connection != nullptr) {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_main_context_pop_thread_default(loop.context);
}

std::vector<NotifyCall> NotificationRecorder::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

bool NotificationRecorder::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Returns false on timeout. The count includes calls already recorded, so waiting for 2 after
    // one call waits for one more.
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

unsigned NotificationRecorder::record(NotifyCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
    return static_cast<unsigned>(calls_.size());
}

}  // namespace korvessa::testing
