/*
 * Drives the download handler through a faked shell, playing the web view's part: a request event
 * asks where to save, the test writes a body to the path returned, and a finish event ends the
 * download. What the handler did is then read from three places: the shell calls recorded in
 * order, the names left in the folder, and the app's last download. One handler state serves a
 * whole test, so a page's claim about a download must reach it before the request or end it
 * explains. Finishing may use a worker of the app's runtime, so the runtime is drained before
 * results are read, except where a test checks the order of several ends.
 */
#include "downloads/handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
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

// As the fake shell records it: the overlay removal script evaluated in the window "main". Calls
// are compared as whole strings, so the prefix must match the recorded form exactly.
const std::string kRemoval = "eval main " + std::string(webui::overlay_removal_script());
const std::string kUrl = "https://tirtapasarnusa.id/__tpn_app_open_download__";

// Built with the same script function the app has, so the tests pin which toast appears, for which
// name and in what order, but not the script's text.
std::string toast(bool ok, const std::string& name) {
  return "eval main " + webui::download_toast_script(ok, name, kUrl);
}

// Binary mode keeps the bytes as they are on every system. A file that cannot be opened reads as
// an empty string, so a missing file fails a comparison with a real body.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own home folder and app. The fake shell is shared by the process, so SetUp
// resets it before opening the window and naming the folders. The configured folder "Unduhan" is
// deliberately not created here: a request creates it, and a test that needs a file there
// beforehand creates it itself.
class DownloadHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "home");
    shell::fake::reset();
    shell::fake::open_window("main");
    shell::fake::set_user_folders(path_to_utf8(root / "home" / "Unduhan"),
                                  path_to_utf8(root / "home"));
  }

  // What ties the two ends of a download together: the id sent with both events and the path the
  // handler answered with, which is empty when it refused or found nowhere to save.
  struct Started {
    std::uint64_t id;
    std::string partial;
  };
  // Defaults to the main frame, whose downloads are accepted from any address, so tests that are
  // not about frames need to give only a name.
  Started requested(const std::string& suggested, const std::string& url = "https://x/",
                    bool main_frame = true, const std::string& initiator = {}) {
    DownloadEvent ev;
    ev.url = url;
    ev.suggested_name = suggested;
    ev.main_frame = main_frame;
    ev.initiator = initiator;
    return requested(ev);
  }
  // `ev` with what the shell tells of its frame.
  Started requested(DownloadEvent ev) {
    ev.kind = DownloadEvent::Kind::kRequested;
    // Ids start at 1 and are not reused within a test, so an end cannot be matched to another
    // download's request.
    ev.id = ++next_id;
    return {ev.id, on_download(app, state, ev)};
  }
  // The end of a download; `facts`: what the shell tells of its frame (it does for one whose
  // destination was never asked for).
  void finished(const Started& d, bool success, DownloadEvent facts = {}, bool wait = true) {
    // Starts from the facts, then overwrites kind, id, path and success, so a caller can set only
    // the address and frame details.
    DownloadEvent ev = std::move(facts);
    ev.kind = DownloadEvent::Kind::kFinished;
    ev.id = d.id;
    if (ev.url.empty()) ev.url = "https://x/";
    ev.path = d.partial;
    ev.success = success;
    on_download(app, state, ev);
    // Taking a free name may happen on a worker, so without the drain the calls and the folder
    // could be read too early.
    if (wait) drain(app->runtime);
  }
  static void write_file(const fs::path& p) { std::ofstream(p, std::ios::binary) << "x"; }
  // The web view writing a download's body into the file it was given.
  static void written(const std::string& path, const std::string& body) {
    std::ofstream(path_from_utf8(path), std::ios::binary | std::ios::trunc) << body;
  }
  std::set<std::string> folder_names() const {
    std::set<std::string> names;
    std::error_code ec;
    // With the error code, a folder that does not exist yields no entries instead of throwing, so
    // the result is an empty set.
    for (const auto& e : fs::directory_iterator(folder, ec))
      names.insert(path_to_utf8(e.path().filename()));
    return names;
  }
  void clear_calls() {
    // Wipes the recorded calls so that a later comparison sees just what follows. The window is
    // opened again because the scripts expected afterwards run in "main".
    shell::fake::reset();
    shell::fake::open_window("main");
  }

  // The order of these members matters: root is built from temp and folder from root, and members
  // are initialized in the order they are declared.
  testing::TempDir temp{"tpn-dlh-"};
  const fs::path root = temp.path();
  const fs::path folder = root / "home" / "Unduhan";
  App app = std::make_shared<AppCore>(build_config());
  std::shared_ptr<HandlerState> state = std::make_shared<HandlerState>();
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
  // Both ask for "chart.png" and run together, so each needs a file of its own or the bodies would
  // mix.
  EXPECT_NE(first.partial, second.partial);
  written(first.partial, "one");
  written(second.partial, "two");
  // While they run, no file of a final name but the member's own.
  EXPECT_EQ(folder_names().count("chart (1).png"), 0u);

  // The number is chosen at the end, not at the request: "chart.png" is the member's, so the first
  // to finish gets "chart (1).png" and the second finds that taken too and gets "chart (2).png".
  finished(first, true);
  finished(second, true);
  // The first two removals come from the two requests; each end then adds one removal followed by
  // its toast.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{kRemoval, kRemoval, kRemoval, toast(true, "chart (1).png"),
                                      kRemoval, toast(true, "chart (2).png")}));
  EXPECT_EQ(folder_names(), (std::set<std::string>{"chart.png", "chart (1).png", "chart (2).png"}));
  EXPECT_EQ(read(folder / "chart.png"), "member's own");
  EXPECT_EQ(read(folder / "chart (1).png"), "one");
  EXPECT_EQ(read(folder / "chart (2).png"), "two");
  EXPECT_EQ(app->last_download.path.copy(), folder / "chart (2).png");

  clear_calls();
  // The flag picks the action: false opens the file itself, true shows it in its folder. Both act
  // on the second download, the last to finish.
  open_last_download(app, false);
  open_last_download(app, true);
  const std::string second_path = path_to_utf8(folder / "chart (2).png");
  EXPECT_EQ(calls(), (std::vector<std::string>{"open-path " + second_path,
                                               "show-in-folder " + second_path}));
}

TEST_F(DownloadHandler, AFailedDownloadLeavesNoFileAndTheLastDownloadAsItWas) {
  const Started ok = requested("report.pdf");
  // No body was written, yet the download succeeds: the reserved partial already exists as an
  // empty file and is moved like any other.
  finished(ok, true);
  const Started bad = requested("report.pdf");
  written(bad.partial, "partial");
  // The web view may keep a file of its own beside the partial, under the same name plus this
  // suffix. A failure must clear away both.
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
  // The column "saved" follows from who asked, not from where the file lives. A blob is judged by
  // the origin inside its address, whatever the initiator says. The host must be the service's or
  // a true subdomain over https, so "eviltirtapasarnusa.id" and http are refused. A claim counts
  // for its own address only, and outweighs the initiator: "data:,c" is refused although its
  // initiator is the service.
  const struct {
    const char* url;
    bool main_frame;
    const char* initiator;
    const std::string* claim;
    bool saved;
    const char* frame_url = nullptr;  // the frame's address, for a frame's response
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
      // A frame's response: the frame's own address is judged, not the Referer of the page
      // that embeds it (nor anything else).
      {"https://ads.example/f.bin", false, "https://vip.tirtapasarnusa.id/", nullptr, false,
       "https://ads.example/f.bin"},
      // Redirected: the frame is where the redirect took it.
      {"https://ads.example/go", false, "https://vip.tirtapasarnusa.id/", nullptr, false,
       "https://ads.example/f.bin"},
      {"https://ads.example/go", false, "https://ads.example/", nullptr, true,
       "https://chart.tirtapasarnusa.id/f.csv"},
      {"https://chart.tirtapasarnusa.id/f.csv", false, "https://vip.tirtapasarnusa.id/", nullptr,
       true, "https://chart.tirtapasarnusa.id/f.csv"},
      {"blob:https://tirtapasarnusa.id/1", false, "", nullptr, true,
       "blob:https://tirtapasarnusa.id/1"},
      {"http://chart.tirtapasarnusa.id/f.csv", false, "https://vip.tirtapasarnusa.id/", nullptr,
       false, "http://chart.tirtapasarnusa.id/f.csv"},
      {"https://ads.example/f.bin", false, "https://vip.tirtapasarnusa.id/", nullptr, false, ""},
  };
  // Leaves a saved file and a last download in place, so that each refusal below can be shown to
  // change neither.
  const Started earlier = requested("mine.txt");
  written(earlier.partial, "member's");
  finished(earlier, true);
  for (const auto& c : cases) {
    if (c.claim != nullptr) state->claims.on_message(*c.claim, std::chrono::steady_clock::now());
    clear_calls();
    DownloadEvent ev;
    ev.url = c.url;
    ev.suggested_name = "f.txt";
    ev.main_frame = c.main_frame;
    ev.initiator = c.initiator;
    // A non-null frame address marks the row as a frame's response, which switches the judgment
    // from the initiator to that address.
    ev.frame_response = c.frame_url != nullptr;
    if (c.frame_url != nullptr) ev.frame_url = c.frame_url;
    const Started d = requested(ev);
    EXPECT_EQ(!d.partial.empty(), c.saved) << c.url << " " << (c.frame_url ? c.frame_url : "");
    if (c.saved) {
      EXPECT_EQ(calls(), std::vector<std::string>{kRemoval}) << c.url;
      // Removes the partial without finishing the download, so the folder is back to "mine.txt"
      // alone and the last download is unchanged for the rows that follow.
      remove_partial(path_from_utf8(d.partial));
      continue;
    }
    // A refusal must not leave even a partial behind, and its end, unlike that of an accepted
    // download, adds neither a removal nor a toast.
    EXPECT_EQ(folder_names(), std::set<std::string>{"mine.txt"}) << c.url;
    finished(d, false);  // the shell cancels it
    EXPECT_EQ(calls(), std::vector<std::string>{}) << c.url;
    EXPECT_EQ(app->last_download.path.copy(), folder / "mine.txt") << c.url;
  }
}

// A download whose destination was never asked for (it failed before any response) is judged
// by what its end tells: nobody's ends without a word.
TEST_F(DownloadHandler, ADownloadThatEndsUnaskedIsAnnouncedOnlyWhenItIsTheMembers) {
  const Started earlier = requested("mine.txt");
  written(earlier.partial, "member's");
  finished(earlier, true);
  // Stands for a file at a place the handler did not choose. Each case reports it as its path, and
  // it must survive them all.
  write_file(folder / "elsewhere.txt");
  const auto facts = [](const char* url, const char* initiator, bool main_frame = false) {
    DownloadEvent ev;
    ev.url = url;
    ev.initiator = initiator;
    ev.main_frame = main_frame;
    return ev;
  };
  const std::string outside_claim =
      R"({"t":"download","url":"https://ads.example/b.bin","self":false,"origin":"https://ads.example"})";
  const std::string top_claim =
      R"({"t":"download","url":"https://tirtapasarnusa.id/c.bin","self":true,"origin":"null"})";
  const struct {
    DownloadEvent facts;
    const std::string* claim;
    bool success;
    bool members;
  } cases[] = {
      {facts("https://ads.example/a.bin", "https://ads.example/frame"), nullptr, false, false},
      {facts("https://ads.example/b.bin", ""), &outside_claim, false, false},
      {facts("https://tirtapasarnusa.id/f.bin", ""), nullptr, false, false},
      // Saved where the web view chose, by nobody known: neither announced nor recorded.
      {facts("https://ads.example/a.bin", ""), nullptr, true, false},
      {facts("https://tirtapasarnusa.id/f.bin", "https://vip.tirtapasarnusa.id/hub"), nullptr,
       false, true},
      {facts("https://tirtapasarnusa.id/c.bin", ""), &top_claim, false, true},
      {facts("https://tirtapasarnusa.id/f.bin", "", true), nullptr, false, true},
  };
  for (const auto& c : cases) {
    if (c.claim != nullptr) state->claims.on_message(*c.claim, std::chrono::steady_clock::now());
    clear_calls();
    // A fresh id that was never requested, so the handler holds nothing for it and has the facts
    // and claims alone to judge by.
    finished({++next_id, path_to_utf8(folder / "elsewhere.txt")}, c.success, c.facts);
    // Each row marked as the member's is a failure, so the failure toast is the one form of
    // announcement expected here.
    const std::vector<std::string> expected =
        c.members ? std::vector<std::string>{kRemoval, toast(false, "")}
                  : std::vector<std::string>{};
    EXPECT_EQ(calls(), expected) << c.facts.url;
    EXPECT_EQ(app->last_download.path.copy(), folder / "mine.txt") << c.facts.url;
    EXPECT_EQ(folder_names(), (std::set<std::string>{"mine.txt", "elsewhere.txt"}));
  }
}

// The partial file was cut to fit the path limit; the whole file takes a name that fits too.
TEST_F(DownloadHandler, AWholeFileDeepInThePathLimitTakesANameThatFits) {
  fs::path deep = folder;
  const std::size_t target = kMaxPathUnits - 120;
  // Adds folders of up to 100 characters until about 120 units of the limit are left. The 204-byte
  // name below cannot fit in that, so it has to be shortened.
  while (path_units(path_to_utf8(deep)) < target)
    deep /= std::string(std::min<std::size_t>(100, target - path_units(path_to_utf8(deep))), 'd');
  shell::fake::set_user_folders(path_to_utf8(deep), path_to_utf8(root / "home"));
  const std::string name = std::string(200, 'n') + ".pdf";
  const Started d = requested(name);
  ASSERT_NE(d.partial, "");
  written(d.partial, "whole");
  finished(d, true);

  std::vector<fs::path> in_folder;
  for (const auto& e : fs::directory_iterator(deep)) in_folder.push_back(e.path());
  // Exactly one entry also proves that the partial is gone once the whole file has its name.
  ASSERT_EQ(in_folder.size(), 1u);
  const fs::path saved = in_folder[0];
  EXPECT_EQ(calls().back(), toast(true, path_to_utf8(saved.filename())));
  EXPECT_EQ(read(saved), "whole");
  EXPECT_EQ(saved.extension(), ".pdf");
  EXPECT_LE(path_units(path_to_utf8(saved)), kMaxPathUnits);
  EXPECT_EQ(app->last_download.path.copy(), saved);
}

// A whole file whose name is taken looks for a free one on a worker; a download that finishes
// after it is announced after it, so the toast on screen and "Buka" are the last one's.
TEST_F(DownloadHandler, TheLastDownloadIsTheOneThatFinishedLast) {
  fs::create_directories(folder);
  written(path_to_utf8(folder / "chart.png"), "member's own");
  const Started taken = requested("chart.png");
  const Started free = requested("catatan.txt");
  const Started bad = requested("putus.bin");
  // Each body is the partial's own path, so the three files differ.
  for (const Started* d : {&taken, &free, &bad}) written(d->partial, d->partial);

  // Every thread of the blocking pool (process_runtime()'s four) held until the three ends
  // are in.
  constexpr int kBlockingThreads = 4;
  std::mutex m;
  std::condition_variable cv;
  int holding = 0;
  bool go = false;
  for (int i = 0; i < kBlockingThreads; ++i) {
    spawn_blocking(app->runtime, [&] {
      std::unique_lock lock(m);
      ++holding;
      cv.notify_all();
      cv.wait(lock, [&] { return go; });
    });
  }
  {
    std::unique_lock lock(m);
    // The ends must not come in before all four workers are held, or the first could find a free
    // one and finish at once. The time limit turns a stuck pool into a failed test instead of a
    // hang.
    ASSERT_TRUE(
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return holding == kBlockingThreads; }));
  }
  // Not drained here: the workers stay held until "go" is set further down, so waiting for the
  // runtime now could not end.
  finished(taken, true, {}, false);
  finished(free, true, {}, false);
  finished(bad, false, {}, false);
  // Leaves out the overlay removals, since the order of the toasts is what this test checks.
  const auto toasts = [] {
    std::vector<std::string> out;
    for (const auto& c : calls())
      if (c != kRemoval) out.push_back(c);
    return out;
  };
  // Held behind the first end, which waits for a worker.
  EXPECT_EQ(toasts(), std::vector<std::string>{});
  {
    // Set under the mutex so that no worker can check the flag, miss the change and then sleep
    // through the notification.
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  drain(app->runtime);
  EXPECT_EQ(toasts(), (std::vector<std::string>{toast(true, "chart (1).png"),
                                                toast(true, "catatan.txt"), toast(false, "")}));
  // The failed "putus.bin" ended last and has the last toast, but a failure does not replace the
  // last download, so "catatan.txt" stays.
  EXPECT_EQ(app->last_download.path.copy(), folder / "catatan.txt");
  EXPECT_EQ(folder_names(), (std::set<std::string>{"chart.png", "chart (1).png", "catatan.txt"}));
}

// Covers both no folder at all and the home folder itself as the configured one. The file name
// comes from the address, with its "%20" decoded to a space.
TEST_F(DownloadHandler, WithoutAConfiguredFolderDownloadsGoToDownloadsInTheHomeFolder) {
  for (const std::optional<std::string>& configured :
       {std::optional<std::string>(), std::optional<std::string>(path_to_utf8(root / "home"))}) {
    shell::fake::set_user_folders(configured, path_to_utf8(root / "home"));
    const Started d = requested("", "https://tirtapasarnusa.id/files/laporan%20Q1.pdf");
    finished(d, true);
    EXPECT_EQ(app->last_download.path.copy(), root / "home" / "Downloads" / "laporan Q1.pdf");
    // Frees the name for the second pass, which would otherwise save as "laporan Q1 (1).pdf".
    fs::remove(root / "home" / "Downloads" / "laporan Q1.pdf");
  }
}

TEST_F(DownloadHandler, NowhereToSaveCancelsAndFails) {
  // A plain file at the folder's path means no partial can be created there. The request still
  // removes the overlay, unlike a refused one, and the end announces the failure.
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
  // Each refused byte or character becomes one underscore and the spaces stay: ">:" turns into
  // "__", and "a|b?" into "a_b_".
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
  // The last download still holds this path, so opening has to check that the file exists before
  // it calls the shell.
  fs::remove(folder / "x.txt");
  clear_calls();
  open_last_download(app, false);
  open_last_download(app, true);
  EXPECT_EQ(calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tpn::downloads
