// The web view's own downloads in the real engine: the site's main page saves
// its file beside the user's file of the same name, never over it, and a frame
// of another origin gets nothing written by any of the engine's ways to
// download: an attachment, a type the engine cannot show, a link with a
// download attribute (to an address and to a blob).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "harness/desktop_session.hpp"
#include "harness/files.hpp"
#include "harness/program_process.hpp"
#include "harness/program_texts.hpp"
#include "harness/test_site.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;

const std::string origin = KORVESSA_TEST_ORIGIN;
constexpr auto timeout = 60s;
const std::string site_bytes = "the site's report\n";
// Every answer of the frame's origin carries this, so that no file may hold it.
const std::string frame_marker = "FRAME-BYTES";
const std::string users_report = "the user's own report\n";
const std::string users_notes = "the user's own notes\n";
const std::string users_bashrc = "# the user's own shell settings\n";

// The frame tries every way it has to download, and a frame of the site's own
// origin answers an attachment (the engine does not tell a frame's origin, so
// that one is refused too); the main page downloads its report once the
// other origin's frame has loaded, through a redirect.
std::string main_page(const std::string& frame_origin) {
    return fmt::format(R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<iframe id="frame" src="{}/frame.html"></iframe>
<iframe src="/own-notes"></iframe>
<script>
document.getElementById('frame').addEventListener('load', function () {{ location.href = '/get-report'; }});
</script></body></html>)",
                       frame_origin);
}

// Each way in a frame of its own, so that no attempt cuts another short.
const std::string frame_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<iframe src="/notes"></iframe>
<iframe src="/bashrc"></iframe>
<iframe src="/unknown-type"></iframe>
<iframe src="/link.html"></iframe>
<iframe src="/blob.html"></iframe>
</body></html>)";

// A page of the frame's origin that clicks a link with a download attribute.
std::string clicking_page(const std::string& href_script) {
    return fmt::format(R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var link = document.createElement('a');
link.href = {};
link.download = 'saved.txt';
document.body.appendChild(link);
link.click();
</script></body></html>)",
                       href_script);
}

void serve_attachment(TestSite& site, const std::string& path, const std::string& filename,
                      const std::string& body) {
    site.server().Get(path, [filename, body](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition", "attachment; filename=\"" + filename + "\"");
        response.set_content(body, "text/plain");
    });
}

void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The folder's files with their contents; none when there is no such folder.
std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file()) {
            files[entry.path().filename().string()] = read_file(entry.path());
        }
    }
    return files;
}

// Files anywhere below `folder` that hold the frame's bytes.
std::vector<std::string> files_with_frame_bytes(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && read_file(entry.path()).find(frame_marker) != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

struct FolderCase {
    std::string name;
    // The user-dirs.dirs text; nothing: no such file.
    std::optional<std::string> user_dirs;
    // Below the home folder: where the download goes, where the user's files are.
    std::string download_folder;
    std::string users_folder;
    // The saved file's name.
    std::string saved_name;
    // What the download folder holds in the end.
    std::map<std::string, std::string> download_folder_files;
};

void PrintTo(const FolderCase& row, std::ostream* out) {
    *out << row.name;
}

// A folder of the test's own, whose home folder the program gets.
class DownloadsFolder {
protected:
    DownloadsFolder() {
        char pattern[] = "/tmp/korvessa-downloads-e2e-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        root_ = pattern;
    }
    ~DownloadsFolder() { std::filesystem::remove_all(root_); }
    std::map<std::string, std::string> program_environment(const DesktopSession& desktop) const {
        auto environment = desktop.environment();
        environment["HOME"] = home().string();
        environment["XDG_DATA_HOME"] = (root_ / "data").string();
        return environment;
    }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path root_;
};

class WebViewDownload : public DownloadsFolder, public ::testing::TestWithParam<FolderCase> {};

TEST_P(WebViewDownload, SavesTheSitesFileBesideTheUsersAndNothingOfItsFrames) {
    const auto& row = GetParam();
    const auto home = this->home();
    const auto users = home / row.users_folder;
    write(users / "report.txt", users_report);
    write(users / "notes.txt", users_notes);
    write(home / ".bashrc", users_bashrc);
    if (row.user_dirs) {
        write(home / ".config" / "user-dirs.dirs", *row.user_dirs);
    }

    DesktopSession desktop({.notification_service = true});
    TestSite frame_site(KORVESSA_TEST_HOST, 0);
    frame_site.serve("/frame.html", frame_page);
    frame_site.serve("/link.html", clicking_page("'/linked'"));
    frame_site.serve("/blob.html", clicking_page("URL.createObjectURL(new Blob(['" + frame_marker +
                                                 " from a blob'], { type: 'text/plain' }))"));
    serve_attachment(frame_site, "/notes", "notes.txt", frame_marker + " as notes.txt");
    serve_attachment(frame_site, "/bashrc", "../../.bashrc", frame_marker + " as ../../.bashrc");
    serve_attachment(frame_site, "/linked", "linked.txt", frame_marker + " from a link");
    frame_site.serve("/unknown-type", frame_marker + " of an unknown type", "application/x-korvessa-unknown");
    frame_site.start();
    TestSite site;
    site.serve("/index.html", main_page(frame_site.origin()));
    // The site's own address leads on to the file, as a download link often does.
    site.server().Get("/get-report", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/report");
    });
    serve_attachment(site, "/report", "report.txt", site_bytes);
    serve_attachment(site, "/own-notes", "notes.txt", frame_marker + " from the site's own frame");
    site.start();

    ProgramProcess program({.environment = program_environment(desktop)});

    const auto frame = frame_site.origin();
    const auto saved = home / row.download_folder / row.saved_name;
    for (const auto& record :
         {"已拒绝下载 " + frame + "/notes：", "已拒绝下载 " + frame + "/bashrc：",
          "已拒绝下载 " + frame + "/unknown-type：", "已拒绝下载 " + frame + "/linked：",
          "已拒绝下载 blob:" + frame + "/", "已拒绝下载 " + origin + "/own-notes：由页面中的框架发起",
          "下载完成，已保存到 " + saved.string()}) {
        EXPECT_TRUE(program.wait_for_stderr(record, timeout))
            << record << "\n"
            << fmt::format("{}", fmt::join(program.stderr_lines(), "\n"));
    }
    EXPECT_TRUE(desktop.wait_for_notifications(1, timeout));
    EXPECT_EQ(
        desktop.notifications(),
        (std::vector<NotifyCall>{{program_text::identifier, program_text::window_title,
                                  "已下载 " + row.saved_name + "\n保存在 " + saved.parent_path().string()}}));

    EXPECT_EQ(read_file(saved), site_bytes);
    EXPECT_EQ(read_file(users / "report.txt"), users_report);
    EXPECT_EQ(read_file(users / "notes.txt"), users_notes);
    EXPECT_EQ(read_file(home / ".bashrc"), users_bashrc);
    EXPECT_EQ(files_in(saved.parent_path()), row.download_folder_files);
    EXPECT_EQ(files_with_frame_bytes(home), std::vector<std::string>{});
    struct stat status {};
    ASSERT_EQ(::stat(saved.parent_path().c_str(), &status), 0);
    if (!row.user_dirs) {
        EXPECT_EQ(status.st_mode & 07777, 0700u) << "the download folder made";
    }
    EXPECT_TRUE(program.running());
    program.terminate();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, WebViewDownload,
    ::testing::Values(FolderCase{"ConfiguredDownloadFolder",
                                 "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n",
                                 "Fetched",
                                 "Fetched",
                                 "report (1).txt",
                                 {{"report.txt", users_report},
                                  {"notes.txt", users_notes},
                                  {"report (1).txt", site_bytes}}},
                      // Without a configured folder the engine used the home folder itself.
                      FolderCase{"NoDownloadFolderConfigured",
                                 std::nullopt,
                                 "Downloads",
                                 ".",
                                 "report.txt",
                                 {{"report.txt", site_bytes}}}),
    [](const auto& test_case) { return test_case.param.name; });

class MainFrameDownload : public DownloadsFolder, public ::testing::Test {};

// Once the window has gone on to a page of another origin, that page's
// downloads are refused as a frame's are: the trust is the site's.
TEST_F(MainFrameDownload, OfAPageOfAnotherOriginIsRefused) {
    const auto folder = home() / "Downloads";
    write(folder / "notes.txt", users_notes);
    DesktopSession desktop;
    TestSite other(KORVESSA_TEST_HOST, 0);
    other.serve("/page.html", "<!doctype html><script>location.href = '/notes';</script>");
    serve_attachment(other, "/notes", "notes.txt", frame_marker + " as notes.txt");
    other.start();
    TestSite site;
    site.serve("/index.html",
               "<!doctype html><script>location.href = '" + other.origin() + "/page.html';</script>");
    site.start();
    ProgramProcess program({.environment = program_environment(desktop)});

    const auto record = "已拒绝下载 " + other.origin() + "/notes：页面不属于本站";
    EXPECT_TRUE(program.wait_for_stderr(record, timeout))
        << record << "\n"
        << fmt::format("{}", fmt::join(program.stderr_lines(), "\n"));
    EXPECT_EQ(files_in(folder), (std::map<std::string, std::string>{{"notes.txt", users_notes}}));
    EXPECT_EQ(files_with_frame_bytes(home()), std::vector<std::string>{});
    program.terminate();
}

class FailedDownload : public DownloadsFolder, public ::testing::Test {};

// The answer ends long before its announced length: the engine fails the
// download, and the file reserved for it goes again.
TEST_F(FailedDownload, LeavesNothingOfItsOwnAndIsLogged) {
    const auto folder = home() / "Downloads";
    write(folder / "broken.txt", users_report);
    DesktopSession desktop;
    TestSite site;
    site.serve("/index.html", "<!doctype html><script>location.href = '/broken';</script>");
    site.server().Get("/broken", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition", "attachment; filename=\"broken.txt\"");
        response.set_content_provider(100000, "text/plain",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write("only the start", 14);
                                          return false;
                                      });
    });
    site.start();
    ProgramProcess program({.environment = program_environment(desktop)});

    const auto record = "下载失败 " + origin + "/broken：";
    const auto failed = program.wait_for_stderr(record, timeout);
    ASSERT_TRUE(failed) << fmt::format("{}", fmt::join(program.stderr_lines(), "\n"));
    const auto message = log_message(program.stderr_lines()[*failed]);
    ASSERT_TRUE(message);
    EXPECT_GT(message->size(), record.size()) << "the engine's text follows";
    EXPECT_EQ(files_in(folder), (std::map<std::string, std::string>{{"broken.txt", users_report}}));
    EXPECT_TRUE(program.running());
    program.terminate();
}

}  // namespace
}  // namespace korvessa::testing
