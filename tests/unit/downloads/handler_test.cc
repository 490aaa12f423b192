/*
 * Sends download events to the handler and compares what a fake shell recorded with exact strings.
 * A request reserves a file, removes the overlay and returns the path to write to. A finish event
 * removes the overlay again and announces the result, and a success also becomes the last
 * download, which is what opening works on later. The shared reservations link the two events: a
 * failure may delete a file only when its path was reserved and nobody else still holds it.
 */
#include "downloads/handler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/unit/support/fake_shell.h"
#include "tests/unit/support/test_env.h"
#include "webui/scripts.h"

namespace tpn::downloads {
namespace {

namespace fs = std::filesystem;
using shell::DownloadEvent;
using shell::fake::calls;

// The fake records a script as "eval main " followed by its text, so a change in the script or in
// the target window shows up as a different string.
const std::string kRemoval = "eval main " + std::string(webui::overlay_removal_script());
const std::string kUrl = "https://tirtapasarnusa.id/__tpn_app_open_download__";

std::string toast(bool ok, const std::string& name) {
  return "eval main " + webui::download_toast_script(ok, name, kUrl);
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own temporary tree, app state and reservations. The shell fake is shared
// between tests and has to be reset.
class DownloadHandler : public ::testing::Test {
 protected:
  // The configured "Unduhan" is not created here, so the first request has to make it. Each reset
  // in these tests is followed by opening "main" again, the window that the recorded scripts name.
  void SetUp() override {
    fs::create_directories(root / "home");
    shell::fake::reset();
    shell::fake::open_window("main");
    shell::fake::set_user_folders(path_to_utf8(root / "home" / "Unduhan"),
                                  path_to_utf8(root / "home"));
  }

  // Returns the path chosen for the download, or an empty string when it is to be cancelled.
  std::string requested(const std::string& suggested, const std::string& url = "https://x/") {
    return on_download(app, reservations,
                       {DownloadEvent::Kind::kRequested, url, suggested, {}, false});
  }
  // The finish event carries no suggested name, so the path alone ties it to its request.
  void finished(const std::string& path, bool success) {
    on_download(app, reservations,
                {DownloadEvent::Kind::kFinished, "https://x/", {}, path, success});
  }
  // The web view writing a download's body into the file it was given.
  static void written(const std::string& path, const std::string& body) {
    // The stream is a temporary, so the body is flushed and the file closed by the end of the
    // statement, before the next event is sent.
    std::ofstream(path_from_utf8(path), std::ios::binary | std::ios::trunc) << body;
  }

  testing::TempDir temp{"tpn-dlh-"};
  // Initialised from `temp`, so it has to be declared after it.
  const fs::path root = temp.path();
  App app = std::make_shared<AppCore>(build_config());
  Reservations reservations;
};

TEST_F(DownloadHandler, TwoDownloadsOfOneNameAreBothKeptAndTheSecondIsAnnouncedAndOpened) {
  const fs::path folder = root / "home" / "Unduhan";
  const std::string first = requested("chart.png", "blob:https://tirtapasarnusa.id/1");
  // Neither download has finished yet. The empty file reserved by the first is enough to push this
  // one to number 1.
  const std::string second = requested("chart.png", "blob:https://tirtapasarnusa.id/2");
  EXPECT_EQ(first, path_to_utf8(folder / "chart.png"));
  EXPECT_EQ(second, path_to_utf8(folder / "chart (1).png"));
  written(first, "one");
  written(second, "two");
  finished(first, true);
  finished(second, true);

  // The first two removals belong to the requests. Each finish then adds a removal followed by its
  // toast, in that order.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{kRemoval, kRemoval, kRemoval, toast(true, "chart.png"),
                                      kRemoval, toast(true, "chart (1).png")}));
  EXPECT_EQ(app->last_download.path.copy(), path_from_utf8(second));
  EXPECT_EQ(read(first), "one");
  EXPECT_EQ(read(second), "two");

  shell::fake::reset();
  shell::fake::open_window("main");
  // The flag picks the action: false opens the file itself, true shows it in its folder.
  open_last_download(app, false);
  open_last_download(app, true);
  EXPECT_EQ(calls(), (std::vector<std::string>{"open-path " + second, "show-in-folder " + second}));
}

TEST_F(DownloadHandler, AFailedDownloadLeavesNoFileAndTheLastDownloadAsItWas) {
  const std::string ok = requested("report.pdf");
  finished(ok, true);
  // The finished file still occupies "report.pdf", so this download gets another name and its
  // removal cannot touch the first.
  const std::string bad = requested("report.pdf");
  written(bad, "partial");
  shell::fake::reset();
  shell::fake::open_window("main");
  finished(bad, false);

  // A failure is announced without a name, even though its path is known.
  EXPECT_EQ(calls(), (std::vector<std::string>{kRemoval, toast(false, "")}));
  EXPECT_FALSE(fs::exists(path_from_utf8(bad)));
  EXPECT_TRUE(fs::exists(path_from_utf8(ok)));
  EXPECT_EQ(app->last_download.path.copy(), path_from_utf8(ok));
}

TEST_F(DownloadHandler, AFailureNeverRemovesANameThatAnotherDownloadTookSince) {
  const std::string first = requested("a.txt");
  fs::remove(path_from_utf8(first));  // the web view removed the failed download's file already ...
  const std::string second = requested("a.txt");  // ... so the name was free again
  ASSERT_EQ(first, second);
  written(second, "second body");
  // Both requests returned the same path, so it is held twice. This failure gives up one hold and
  // must leave the file to the remaining holder.
  finished(first, false);
  EXPECT_EQ(read(second), "second body");
  finished(second, true);
  EXPECT_EQ(app->last_download.path.copy(), path_from_utf8(second));
}

TEST_F(DownloadHandler, AFailureWithAPathItDidNotReserveRemovesNothing) {
  const fs::path members = root / "home" / "Unduhan" / "mine.txt";
  fs::create_directories(members.parent_path());
  written(path_to_utf8(members), "member's");
  // This path was never held, so the handler has no right to delete what is there.
  finished(path_to_utf8(members), false);
  EXPECT_EQ(read(members), "member's");
  EXPECT_FALSE(app->last_download.path.copy());
}

TEST_F(DownloadHandler, WithoutAConfiguredFolderDownloadsGoToDownloadsInTheHomeFolder) {
  // No configured folder and one that equals the home folder must lead to the same place.
  for (const std::optional<std::string>& configured :
       {std::optional<std::string>(), std::optional<std::string>(path_to_utf8(root / "home"))}) {
    shell::fake::set_user_folders(configured, path_to_utf8(root / "home"));
    const std::string got = requested("", "https://tirtapasarnusa.id/files/laporan%20Q1.pdf");
    EXPECT_EQ(path_from_utf8(got).parent_path(), root / "home" / "Downloads");
    // Only the first ten characters are compared: the file from the first pass is still there, so
    // the second pass gets "laporan Q1 (1).pdf" instead of "laporan Q1.pdf".
    EXPECT_EQ(path_to_utf8(path_from_utf8(got).filename()).substr(0, 10), "laporan Q1");
  }
}

TEST_F(DownloadHandler, NowhereToSaveCancelsAfterRemovingTheOverlay) {
  std::ofstream(root / "home" / "Unduhan") << "a file where the folder should be";
  EXPECT_EQ(requested("a.txt"), "");
  EXPECT_EQ(calls(), (std::vector<std::string>{kRemoval}));
}

#ifdef _WIN32
// Windows names are UTF-16: bytes that are not UTF-8 cannot name a file, and neither can the
// characters Windows refuses.
TEST_F(DownloadHandler, BytesAndCharactersWindowsRefusesBecomeUnderscores) {
  const std::string got = requested("\xE9t\xE9 <v2>: a|b?.csv");
  // Replacement is one for one: two stray bytes and the five characters <, >, :, | and ? give
  // seven underscores.
  EXPECT_EQ(path_to_utf8(path_from_utf8(got).filename()), "_t_ _v2__ a_b_.csv");
  finished(got, true);
  EXPECT_EQ(calls().back(), toast(true, "_t_ _v2__ a_b_.csv"));
}
#else
TEST_F(DownloadHandler, ANameThatIsNotUtf8IsAnnouncedAsFileAndOpenedByItsRealPath) {
  const std::string got = requested("\xE9t\xE9.csv");
  EXPECT_EQ(path_from_utf8(got).filename().string(), "\xE9t\xE9.csv");
  finished(got, true);
  // The toast falls back to "file", while the last download keeps the raw bytes, without which the
  // file could not be found for opening.
  EXPECT_EQ(calls().back(), toast(true, "file"));
  shell::fake::reset();
  shell::fake::open_window("main");
  open_last_download(app, false);
  EXPECT_EQ(calls(), (std::vector<std::string>{"open-path " + got}));
}
#endif

TEST_F(DownloadHandler, SuccessWithoutAPathOnlyRemovesTheOverlay) {
  // With no path there is no name to announce and nothing to remember, so neither a toast nor a
  // last download may result.
  finished("", true);
  EXPECT_EQ(calls(), (std::vector<std::string>{kRemoval}));
  EXPECT_FALSE(app->last_download.path.copy());
}

TEST_F(DownloadHandler, OpeningDoesNothingBeforeAnyDownloadOrOnceTheFileIsGone) {
  open_last_download(app, false);
  open_last_download(app, true);
  const std::string got = requested("x.txt");
  finished(got, true);
  // The last download still holds this path, so the check for the file has to happen at the time
  // of opening.
  fs::remove(path_from_utf8(got));
  shell::fake::reset();
  shell::fake::open_window("main");
  open_last_download(app, false);
  open_last_download(app, true);
  EXPECT_EQ(calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tpn::downloads
