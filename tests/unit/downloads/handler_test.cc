#include "downloads/handler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/runtime.h"
#include "downloads/names.h"
#include "tests/unit/support/fake_shell.h"
#include "tests/unit/support/test_env.h"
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
    fs::create_directories(root / "home");
    shell::fake::reset();
    shell::fake::open_window("main");
    shell::fake::set_user_folders(path_to_utf8(root / "home" / "Unduhan"),
                                  path_to_utf8(root / "home"));
  }

  struct Started {
    std::uint64_t id;
    std::string partial;
  };
  Started requested(const std::string& suggested, const std::string& url = "https://x/",
                    bool main_frame = true, const std::string& initiator = {}) {
    DownloadEvent ev;
    ev.kind = DownloadEvent::Kind::kRequested;
    ev.id = ++next_id;
    ev.url = url;
    ev.suggested_name = suggested;
    ev.main_frame = main_frame;
    ev.initiator = initiator;
    return {ev.id, on_download(app, reservations, claims, ev)};
  }
  void finished(const Started& d, bool success) {
    DownloadEvent ev;
    ev.kind = DownloadEvent::Kind::kFinished;
    ev.id = d.id;
    ev.url = "https://x/";
    ev.path = d.partial;
    ev.success = success;
    on_download(app, reservations, claims, ev);
    drain(app->runtime);
  }
  // The web view writing a download's body into the file it was given.
  static void written(const std::string& path, const std::string& body) {
    std::ofstream(path_from_utf8(path), std::ios::binary | std::ios::trunc) << body;
  }
  std::set<std::string> folder_names() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      names.insert(path_to_utf8(e.path().filename()));
    return names;
  }
  void clear_calls() {
    shell::fake::reset();
    shell::fake::open_window("main");
  }

  testing::TempDir temp{"tpn-dlh-"};
  const fs::path root = temp.path();
  const fs::path folder = root / "home" / "Unduhan";
  App app = std::make_shared<AppCore>(build_config());
  Reservations reservations;
  DownloadClaims claims;
  std::uint64_t next_id = 0;
};

TEST_F(DownloadHandler, ADownloadRunsHiddenAndOnlyTheWholeFileTakesAFreeName) {
  fs::create_directories(folder);
  written(path_to_utf8(folder / "chart.png"), "member's own");
  const Started first = requested("chart.png", "blob:https://tirtapasarnusa.id/1");
  const Started second = requested("chart.png", "blob:https://tirtapasarnusa.id/2");
  for (const Started* d : {&first, &second}) {
    const fs::path p = path_from_utf8(d->partial);
    EXPECT_EQ(p.parent_path(), folder);
    EXPECT_TRUE(partial_owner(path_to_utf8(p.filename()))) << d->partial;
  }
  EXPECT_NE(first.partial, second.partial);
  written(first.partial, "one");
  written(second.partial, "two");
  // While they run, no file of a final name but the member's own.
  EXPECT_EQ(folder_names().count("chart (1).png"), 0u);

  finished(first, true);
  finished(second, true);
  EXPECT_EQ(calls(),
            (std::vector<std::string>{kRemoval, kRemoval, kRemoval, toast(true, "chart (1).png"),
                                      kRemoval, toast(true, "chart (2).png")}));
  EXPECT_EQ(folder_names(), (std::set<std::string>{"chart.png", "chart (1).png", "chart (2).png"}));
  EXPECT_EQ(read(folder / "chart.png"), "member's own");
  EXPECT_EQ(read(folder / "chart (1).png"), "one");
  EXPECT_EQ(read(folder / "chart (2).png"), "two");
  EXPECT_EQ(app->last_download.path.copy(), folder / "chart (2).png");

  clear_calls();
  open_last_download(app, false);
  open_last_download(app, true);
  const std::string second_path = path_to_utf8(folder / "chart (2).png");
  EXPECT_EQ(calls(), (std::vector<std::string>{"open-path " + second_path,
                                               "show-in-folder " + second_path}));
}

TEST_F(DownloadHandler, AFailedDownloadLeavesNoFileAndTheLastDownloadAsItWas) {
  const Started ok = requested("report.pdf");
  finished(ok, true);
  const Started bad = requested("report.pdf");
  written(bad.partial, "partial");
  written(bad.partial + std::string(kEngineSuffix), "partial");
  clear_calls();
  finished(bad, false);

  EXPECT_EQ(calls(), (std::vector<std::string>{kRemoval, toast(false, "")}));
  EXPECT_EQ(folder_names(), std::set<std::string>{"report.pdf"});
  EXPECT_EQ(app->last_download.path.copy(), folder / "report.pdf");
}

// Only the member's page saves: the main frame, or a frame whose document is on a service host.
TEST_F(DownloadHandler, DownloadsOfOutsideFramesAreRefusedWithoutATrace) {
  const std::string top_claim = R"({"t":"download","url":"data:,a","self":true,"origin":"null"})";
  const std::string service_claim =
      R"({"t":"download","url":"data:,b","self":false,"origin":"https://w.tirtapasarnusa.id"})";
  const std::string outside_claim =
      R"({"t":"download","url":"data:,c","self":false,"origin":"https://ads.example"})";
  const struct {
    const char* url;
    bool main_frame;
    const char* initiator;
    const std::string* claim;
    bool saved;
  } cases[] = {
      {"https://ads.example/f.bin", true, "", nullptr, true},
      {"blob:https://tirtapasarnusa.id/0b9e", false, "", nullptr, true},
      {"blob:https://w.tirtapasarnusa.id/0b9e", false, "", nullptr, true},
      {"blob:https://ads.example/0b9e", false, "https://tirtapasarnusa.id/", nullptr, false},
      {"blob:https://eviltirtapasarnusa.id/0b9e", false, "", nullptr, false},
      {"blob:http://tirtapasarnusa.id/0b9e", false, "", nullptr, false},
      {"blob:null/0b9e", false, "", nullptr, false},
      {"https://ads.example/f.bin", false, "https://tirtapasarnusa.id/hub", nullptr, true},
      {"https://tirtapasarnusa.id/f.bin", false, "https://ads.example/", nullptr, false},
      {"https://tirtapasarnusa.id/f.bin", false, "", nullptr, false},
      {"data:,a", false, "", &top_claim, true},
      {"data:,b", false, "", &service_claim, true},
      {"data:,c", false, "https://tirtapasarnusa.id/", &outside_claim, false},
      {"data:,d", false, "", &top_claim, false},  // a report for another address
      {"data:,d", false, "", nullptr, false},
  };
  const Started earlier = requested("mine.txt");
  written(earlier.partial, "member's");
  finished(earlier, true);
  for (const auto& c : cases) {
    if (c.claim != nullptr) claims.on_message(*c.claim, std::chrono::steady_clock::now());
    clear_calls();
    const Started d = requested("f.txt", c.url, c.main_frame, c.initiator);
    EXPECT_EQ(!d.partial.empty(), c.saved) << c.url;
    if (c.saved) {
      EXPECT_EQ(calls(), std::vector<std::string>{kRemoval}) << c.url;
      remove_partial(path_from_utf8(d.partial));
      continue;
    }
    EXPECT_EQ(folder_names(), std::set<std::string>{"mine.txt"}) << c.url;
    finished(d, false);  // the shell cancels it
    EXPECT_EQ(calls(), std::vector<std::string>{}) << c.url;
    EXPECT_EQ(app->last_download.path.copy(), folder / "mine.txt") << c.url;
  }
}

TEST_F(DownloadHandler, WithoutAConfiguredFolderDownloadsGoToDownloadsInTheHomeFolder) {
  for (const std::optional<std::string>& configured :
       {std::optional<std::string>(), std::optional<std::string>(path_to_utf8(root / "home"))}) {
    shell::fake::set_user_folders(configured, path_to_utf8(root / "home"));
    const Started d = requested("", "https://tirtapasarnusa.id/files/laporan%20Q1.pdf");
    finished(d, true);
    EXPECT_EQ(app->last_download.path.copy(), root / "home" / "Downloads" / "laporan Q1.pdf");
    fs::remove(root / "home" / "Downloads" / "laporan Q1.pdf");
  }
}

TEST_F(DownloadHandler, NowhereToSaveCancelsAndFails) {
  std::ofstream(folder) << "a file where the folder should be";
  const Started d = requested("a.txt");
  EXPECT_EQ(d.partial, "");
  finished(d, false);
  EXPECT_EQ(calls(), (std::vector<std::string>{kRemoval, kRemoval, toast(false, "")}));
}

#ifdef _WIN32
// Windows names are UTF-16: bytes that are not UTF-8 cannot name a file, and neither can the
// characters Windows refuses.
TEST_F(DownloadHandler, BytesAndCharactersWindowsRefusesBecomeUnderscores) {
  const Started d = requested("\xE9t\xE9 <v2>: a|b?.csv");
  finished(d, true);
  EXPECT_EQ(calls().back(), toast(true, "_t_ _v2__ a_b_.csv"));
  EXPECT_TRUE(fs::exists(folder / "_t_ _v2__ a_b_.csv"));
}
#else
TEST_F(DownloadHandler, ANameThatIsNotUtf8IsAnnouncedAsFileAndOpenedByItsRealPath) {
  const Started d = requested("\xE9t\xE9.csv");
  finished(d, true);
  EXPECT_EQ(calls().back(), toast(true, "file"));
  clear_calls();
  open_last_download(app, false);
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"open-path " + (folder / "\xE9t\xE9.csv").string()}));
}
#endif

TEST_F(DownloadHandler, OpeningDoesNothingBeforeAnyDownloadOrOnceTheFileIsGone) {
  open_last_download(app, false);
  open_last_download(app, true);
  const Started d = requested("x.txt");
  finished(d, true);
  fs::remove(folder / "x.txt");
  clear_calls();
  open_last_download(app, false);
  open_last_download(app, true);
  EXPECT_EQ(calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tpn::downloads
