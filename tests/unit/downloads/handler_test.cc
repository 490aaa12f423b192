#include "downloads/handler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/unit/support/fake_shell.h"
#include "webui/scripts.h"

namespace tpn::downloads {
namespace {

namespace fs = std::filesystem;
using shell::DownloadEvent;
using shell::fake::calls;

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

class DownloadHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("tpn-dlh-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "home");
    shell::fake::reset();
    shell::fake::open_window("main");
    shell::fake::set_user_folders((root / "home" / "Unduhan").string(), (root / "home").string());
  }
  void TearDown() override { fs::remove_all(root); }

  std::string requested(const std::string& suggested, const std::string& url = "https://x/") {
    return on_download(app, reservations,
                       {DownloadEvent::Kind::kRequested, url, suggested, {}, false});
  }
  void finished(const std::string& path, bool success) {
    on_download(app, reservations,
                {DownloadEvent::Kind::kFinished, "https://x/", {}, path, success});
  }
  // The web view writing a download's body into the file it was given.
  static void written(const std::string& path, const std::string& body) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
  }

  fs::path root;
  App app = std::make_shared<AppCore>(build_config());
  Reservations reservations;
};

TEST_F(DownloadHandler, TwoDownloadsOfOneNameAreBothKeptAndTheSecondIsAnnouncedAndOpened) {
  const fs::path folder = root / "home" / "Unduhan";
  const std::string first = requested("chart.png", "blob:https://tirtapasarnusa.id/1");
  const std::string second = requested("chart.png", "blob:https://tirtapasarnusa.id/2");
  EXPECT_EQ(first, (folder / "chart.png").string());
  EXPECT_EQ(second, (folder / "chart (1).png").string());
  written(first, "one");
  written(second, "two");
  finished(first, true);
  finished(second, true);

  EXPECT_EQ(calls(),
            (std::vector<std::string>{kRemoval, kRemoval, kRemoval, toast(true, "chart.png"),
                                      kRemoval, toast(true, "chart (1).png")}));
  EXPECT_EQ(app->last_download.path.copy(), fs::path(second));
  EXPECT_EQ(read(first), "one");
  EXPECT_EQ(read(second), "two");

  shell::fake::reset();
  shell::fake::open_window("main");
  open_last_download(app, false);
  open_last_download(app, true);
  EXPECT_EQ(calls(), (std::vector<std::string>{"open-path " + second, "show-in-folder " + second}));
}

TEST_F(DownloadHandler, AFailedDownloadLeavesNoFileAndTheLastDownloadAsItWas) {
  const std::string ok = requested("report.pdf");
  finished(ok, true);
  const std::string bad = requested("report.pdf");
  written(bad, "partial");
  shell::fake::reset();
  shell::fake::open_window("main");
  finished(bad, false);

  EXPECT_EQ(calls(), (std::vector<std::string>{kRemoval, toast(false, "")}));
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_TRUE(fs::exists(ok));
  EXPECT_EQ(app->last_download.path.copy(), fs::path(ok));
}

TEST_F(DownloadHandler, AFailureNeverRemovesANameThatAnotherDownloadTookSince) {
  const std::string first = requested("a.txt");
  fs::remove(first);  // the web view removed the failed download's file already ...
  const std::string second = requested("a.txt");  // ... so the name was free again
  ASSERT_EQ(first, second);
  written(second, "second body");
  finished(first, false);
  EXPECT_EQ(read(second), "second body");
  finished(second, true);
  EXPECT_EQ(app->last_download.path.copy(), fs::path(second));
}

TEST_F(DownloadHandler, AFailureWithAPathItDidNotReserveRemovesNothing) {
  const fs::path members = root / "home" / "Unduhan" / "mine.txt";
  fs::create_directories(members.parent_path());
  written(members.string(), "member's");
  finished(members.string(), false);
  EXPECT_EQ(read(members), "member's");
  EXPECT_FALSE(app->last_download.path.copy());
}

TEST_F(DownloadHandler, WithoutAConfiguredFolderDownloadsGoToDownloadsInTheHomeFolder) {
  for (const std::optional<std::string>& configured :
       {std::optional<std::string>(), std::optional<std::string>((root / "home").string())}) {
    shell::fake::set_user_folders(configured, (root / "home").string());
    const std::string got = requested("", "https://tirtapasarnusa.id/files/laporan%20Q1.pdf");
    EXPECT_EQ(fs::path(got).parent_path(), root / "home" / "Downloads");
    EXPECT_EQ(fs::path(got).filename().string().substr(0, 10), "laporan Q1");
  }
}

TEST_F(DownloadHandler, NowhereToSaveCancelsAfterRemovingTheOverlay) {
  std::ofstream(root / "home" / "Unduhan") << "a file where the folder should be";
  EXPECT_EQ(requested("a.txt"), "");
  EXPECT_EQ(calls(), (std::vector<std::string>{kRemoval}));
}

TEST_F(DownloadHandler, ANameThatIsNotUtf8IsAnnouncedAsFileAndOpenedByItsRealPath) {
  const std::string got = requested("\xE9t\xE9.csv");
  EXPECT_EQ(fs::path(got).filename().string(), "\xE9t\xE9.csv");
  finished(got, true);
  EXPECT_EQ(calls().back(), toast(true, "file"));
  shell::fake::reset();
  shell::fake::open_window("main");
  open_last_download(app, false);
  EXPECT_EQ(calls(), (std::vector<std::string>{"open-path " + got}));
}

TEST_F(DownloadHandler, SuccessWithoutAPathOnlyRemovesTheOverlay) {
  finished("", true);
  EXPECT_EQ(calls(), (std::vector<std::string>{kRemoval}));
  EXPECT_FALSE(app->last_download.path.copy());
}

TEST_F(DownloadHandler, OpeningDoesNothingBeforeAnyDownloadOrOnceTheFileIsGone) {
  open_last_download(app, false);
  open_last_download(app, true);
  const std::string got = requested("x.txt");
  finished(got, true);
  fs::remove(got);
  shell::fake::reset();
  shell::fake::open_window("main");
  open_last_download(app, false);
  open_last_download(app, true);
  EXPECT_EQ(calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tpn::downloads
