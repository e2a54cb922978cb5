/*
 * Provides in-memory windows and a shell for tests. They record what the program asks of them,
 * such as calls, scripts, tray icons, notifications, exits and restarts, and can be set to fail.
 * Spawned jobs are queued rather than run unless a task runtime is attached, and the test runs
 * them with run_jobs or run_jobs_until. Windows hold the shell only weakly. create returns a
 * pointer that shares an owner object's lifetime, so when the test's last copy goes, the queued
 * jobs are dropped before the shell itself. Each class guards its own state with its own mutex.
 */
#include "harness/recording_shell.hpp"

#include <chrono>

#include <algorithm>

namespace korvessa::testing {

RecordingWindow::RecordingWindow(std::string label, std::weak_ptr<RecordingShell> shell)
    : label_(std::move(label)), shell_(std::move(shell)) {}

std::vector<std::string> RecordingWindow::webview_labels() const {
    // Without an override, a window has a single webview labelled like itself.
    return webview_labels_.value_or(std::vector<std::string>{label_});
}

kvshell::Status RecordingWindow::record(const std::string& name) {
    std::lock_guard lock(mutex_);
    calls_.push_back(name);
    // The call is recorded even when it is set to fail, so calls() lists every attempt.
    if (std::ranges::find(failing_, name) != failing_.end()) {
        return kvshell::fail(name + " failed");
    }
    return {};
}

kvshell::Status RecordingWindow::eval(std::string script) {
    {
        std::lock_guard lock(mutex_);
        // The script is stored under its own lock, released before record() takes the same
        // non-recursive mutex again.
        scripts_.push_back(script);
    }
    return record("eval");
}

kvshell::ShellHandle RecordingWindow::shell() const {
    // lock() gives an empty pointer once the shell has been freed.
    return kvshell::ShellHandle(shell_.lock());
}

std::vector<std::string> RecordingWindow::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingWindow::evaluated_scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

RecordingShell::RecordingShell() {
    package_.name = "korvessa-desktop";
    package_.version = *SemVer::parse("4.1.11");
}

namespace {

// What the test holds: when its last copy goes, the jobs that never ran are
// dropped. They hold handles to the shell, which would otherwise keep it alive.
struct RecordingShellOwner {
    std::shared_ptr<RecordingShell> shell;
    ~RecordingShellOwner() { shell->drop_pending_jobs(); }
};

}  // namespace

std::shared_ptr<RecordingShell> RecordingShell::create() {
    // The owner holds the only strong pointer to the shell. The aliasing constructor below returns
    // a pointer that shares the owner's control block but points at the shell.
    auto owner = std::make_shared<RecordingShellOwner>(
        RecordingShellOwner{std::shared_ptr<RecordingShell>(new RecordingShell())});
    RecordingShell* shell = owner->shell.get();
    return std::shared_ptr<RecordingShell>(std::move(owner), shell);
}

void RecordingShell::drop_pending_jobs() {
    std::vector<kvshell::Job> dropped;
    {
        std::lock_guard lock(mutex_);
        // The jobs are swapped out under the lock and destroyed only when `dropped` goes out of
        // scope, after the lock is released.
        dropped.swap(jobs_);
    }
}

std::shared_ptr<RecordingWindow> RecordingShell::add_window(const std::string& label) {
    // weak_from_this is empty unless the shell came from create, since only that path puts it in a
    // shared_ptr.
    auto window = std::make_shared<RecordingWindow>(label, weak_from_this());
    std::lock_guard lock(mutex_);
    // A second window with the same label replaces the first in the map.
    windows_[label] = window;
    return window;
}

std::optional<kvshell::Window> RecordingShell::webview_window(std::string_view webview_label) {
    std::lock_guard lock(mutex_);
    for (const auto& [label, window] : windows_) {
        const auto labels = window->webview_labels();
        if (std::ranges::find(labels, webview_label) != labels.end()) {
            return kvshell::Window(window);
        }
    }
    return std::nullopt;
}

kvshell::Result<kvshell::TrayIcon> RecordingShell::create_tray_icon(kvshell::TrayIconSpec spec) {
    std::lock_guard lock(mutex_);
    if (tray_error_) {
        return kvshell::fail(*tray_error_);
    }
    auto id = spec.id;
    trays_.push_back(std::move(spec));
    // The tray icon holds a strong handle, so it keeps the shell alive.
    return kvshell::TrayIcon(std::move(id), std::make_shared<kvshell::ShellHandle>(shared_from_this()));
}

bool RecordingShell::tray_icon_embedded(std::string_view tray_id) {
    std::lock_guard lock(mutex_);
    // True only when a tray host is set and an icon with that id was created.
    return tray_host_ &&
           std::any_of(trays_.begin(), trays_.end(),
                       [tray_id](const kvshell::TrayIconSpec& tray) { return tray.id == tray_id; });
}

kvshell::Status RecordingShell::show_notification(std::string title, std::string body) {
    std::lock_guard lock(mutex_);
    if (notification_error_) {
        return kvshell::fail(*notification_error_);
    }
    notifications_.push_back({std::move(title), std::move(body)});
    return {};
}

void RecordingShell::exit() {
    std::lock_guard lock(mutex_);
    ++exits_;
}

void RecordingShell::restart() {
    std::lock_guard lock(mutex_);
    ++restarts_;
}

void RecordingShell::cleanup_before_exit() {
    std::lock_guard lock(mutex_);
    ++cleanups_;
}

void RecordingShell::run_jobs_on(std::shared_ptr<kvshell::TaskRuntime> runtime) {
    std::lock_guard lock(mutex_);
    runtime_ = std::move(runtime);
}

void RecordingShell::spawn(kvshell::Job job) {
    {
        std::lock_guard lock(mutex_);
        // With a runtime attached the job runs there, and no waiter is woken.
        if (runtime_) {
            runtime_->spawn(std::move(job));
            return;
        }
        jobs_.push_back(std::move(job));
    }
    job_queued_.notify_all();
}

std::optional<kvshell::UpdaterSettings> RecordingShell::updater_settings() const {
    std::lock_guard lock(mutex_);
    return updater_;
}

std::size_t RecordingShell::run_jobs() {
    std::size_t ran = 0;
    // Loops because a job may queue more; jobs queued during a batch run in the next pass, in
    // order.
    while (true) {
        std::vector<kvshell::Job> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(jobs_);
        }
        if (batch.empty()) {
            return ran;
        }
        for (auto& job : batch) {
            // Jobs run without the lock held, so they can call spawn() and other shell methods.
            job();
            ++ran;
        }
    }
}

bool RecordingShell::run_jobs_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (true) {
        run_jobs();
        if (done()) {
            return true;
        }
        // A task waiting for a transfer is queued again once the transfer reports.
        std::unique_lock lock(mutex_);
        // Sleeps until a job is queued or the deadline passes, and done() gets one last check on
        // timeout. With a 500 ms timeout and nothing ever queued, it runs once, waits 500 ms and
        // returns done().
        if (!job_queued_.wait_until(lock, give_up, [this] { return !jobs_.empty(); })) {
            return done();
        }
    }
}

std::size_t RecordingShell::pending_jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

std::vector<RecordedNotification> RecordingShell::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

int RecordingShell::exits() const {
    std::lock_guard lock(mutex_);
    return exits_;
}

std::vector<kvshell::TrayIconSpec> RecordingShell::trays() const {
    std::lock_guard lock(mutex_);
    return trays_;
}

int RecordingShell::cleanups() const {
    std::lock_guard lock(mutex_);
    return cleanups_;
}

int RecordingShell::restarts() const {
    std::lock_guard lock(mutex_);
    return restarts_;
}

}  // namespace korvessa::testing
