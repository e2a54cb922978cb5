// A stand-in for the shell that records what the program asks of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/net/http_client.hpp"
#include "shell/net/transfer_engine.hpp"
#include "shell/shell_handle.hpp"
#include "shell/tasks/task_runtime.hpp"
#include "shell/updater/updater_settings.hpp"

namespace korvessa::testing {

class RecordingShell;

// A window that records its calls; any operation can be made to fail.
class RecordingWindow : public kvshell::WindowBackend {
public:
    RecordingWindow(std::string label, std::weak_ptr<RecordingShell> shell);

    std::string label() const override { return label_; }
    std::vector<std::string> webview_labels() const override;
    kvshell::Status show() override { return record("show"); }
    kvshell::Status hide() override { return record("hide"); }
    kvshell::Status unminimize() override { return record("unminimize"); }
    kvshell::Status set_focus() override { return record("set_focus"); }
    kvshell::Status eval(std::string script) override;
    kvshell::ShellHandle shell() const override;

    // Operation names in call order ("show", "hide", "eval", …).
    std::vector<std::string> calls() const;
    std::vector<std::string> evaluated_scripts() const;
    void fail_operation(const std::string& name) { failing_.push_back(name); }
    void set_webview_labels(std::vector<std::string> labels) { webview_labels_ = std::move(labels); }

private:
    kvshell::Status record(const std::string& name);

    std::string label_;
    std::weak_ptr<RecordingShell> shell_;
    std::optional<std::vector<std::string>> webview_labels_;
    std::vector<std::string> failing_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::string> scripts_;
};

struct RecordedNotification {
    std::string title;
    std::string body;
    friend bool operator==(const RecordedNotification&, const RecordedNotification&) = default;
};

class RecordingShell : public kvshell::ShellBackend, public std::enable_shared_from_this<RecordingShell> {
public:
    // Spawned jobs are queued; run_jobs() runs them on the calling thread.
    static std::shared_ptr<RecordingShell> create();
    kvshell::ShellHandle handle() { return kvshell::ShellHandle(shared_from_this()); }

    std::shared_ptr<RecordingWindow> add_window(const std::string& label);

    std::optional<kvshell::Window> webview_window(std::string_view webview_label) override;
    kvshell::Result<kvshell::TrayIcon> create_tray_icon(kvshell::TrayIconSpec spec) override;
    // A created icon is embedded while the stand-in tray host is there.
    bool tray_icon_embedded(std::string_view tray_id) override;
    kvshell::Status show_notification(std::string title, std::string body) override;
    void exit() override;
    void restart() override;
    void cleanup_before_exit() override;
    void spawn(kvshell::Job job) override;
    kvshell::HttpClient http_client() const override { return kvshell::HttpClient(transfers_); }
    const korvessa::PackageInfo& package_info() const override { return package_; }
    std::optional<kvshell::UpdaterSettings> updater_settings() const override;
    const std::vector<std::string>& args() const override { return args_; }

    // From now on, jobs go to `runtime` instead of the queue.
    void run_jobs_on(std::shared_ptr<kvshell::TaskRuntime> runtime);

    // Runs the queued jobs (and those they spawn) until none is left; returns
    // how many jobs ran.
    std::size_t run_jobs();
    // Runs the queued jobs, and the resumptions of tasks waiting for a
    // transfer as they come, until `done` holds once none is left; false when
    // it does not hold by the time-out (a safety net, not a measure).
    bool run_jobs_until(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::size_t pending_jobs() const;
    // Drops the queued jobs unrun.
    void drop_pending_jobs();

    std::vector<RecordedNotification> notifications() const;
    int exits() const;
    std::vector<kvshell::TrayIconSpec> trays() const;
    int cleanups() const;
    int restarts() const;

    void fail_notifications(std::string message) { notification_error_ = std::move(message); }
    void fail_tray_creation(std::string message) { tray_error_ = std::move(message); }
    // Whether a tray host shows the icons (it does unless told otherwise).
    void set_tray_host(bool present) { tray_host_ = present; }
    void set_updater_settings(std::optional<kvshell::UpdaterSettings> settings) {
        updater_ = std::move(settings);
    }
    void set_args(std::vector<std::string> args) { args_ = std::move(args); }

private:
    RecordingShell();

    mutable std::mutex mutex_;
    std::condition_variable job_queued_;
    std::map<std::string, std::shared_ptr<RecordingWindow>, std::less<>> windows_;
    std::vector<kvshell::Job> jobs_;
    std::shared_ptr<kvshell::TaskRuntime> runtime_;
    std::vector<RecordedNotification> notifications_;
    int exits_ = 0;
    std::vector<kvshell::TrayIconSpec> trays_;
    int cleanups_ = 0;
    int restarts_ = 0;
    bool tray_host_ = true;
    std::optional<std::string> notification_error_;
    std::optional<std::string> tray_error_;
    std::optional<kvshell::UpdaterSettings> updater_;
    std::vector<std::string> args_{"/opt/korvessa-desktop/korvessa-desktop"};
    korvessa::PackageInfo package_;
    kvshell::TransferEngine transfers_;
};

}  // namespace korvessa::testing
