#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>

#include <cstdio>
#include <thread>

#include "tests/unit/support/fake_shell.h"
#include "webui/scripts.h"
#include "window/main_window.h"
#include "window/navigation_handlers.h"
#include "window/page_lifecycle.h"

namespace {

using tpn::shell::FrameKind;
using tpn::shell::NavigationKind;
using tpn::shell::NavigationRequest;
using tpn::shell::fake::calls;

// Waits for work that tasks do on the runtime's threads; fails the test after five seconds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

bool has_call(const std::string& prefix) {
  for (const auto& c : calls()) {
    if (c.starts_with(prefix)) return true;
  }
  return false;
}

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    tpn::shell::fake::reset();
    tpn::shell::fake::open_window("main");
  }
  bool action(const std::string& url, NavigationKind kind = NavigationKind::kOther) {
    NavigationRequest req;
    req.url = url;
    req.kind = kind;
    return tpn::window::on_navigation(app, pending, req);
  }
  bool response(const std::string& url, FrameKind frame) {
    NavigationRequest req;
    req.url = url;
    req.frame = frame;
    req.response_stage = true;
    return tpn::window::on_navigation(app, pending, req);
  }
  tpn::App app = std::make_shared<tpn::AppCore>(tpn::build_config());
  tpn::window::PendingOverlays pending;
  const std::string removal{tpn::webui::overlay_removal_script()};
};

TEST_F(Handlers, OverlayRisesOnlyWhenTheMainFrameStartsTheAllowedLoad) {
  app->page_counter = 4;
  EXPECT_TRUE(action("https://vip.tirtapasarnusa.id/a", NavigationKind::kLinkClicked));
  // For a load the page started, the web view still reports the address of the page being left.
  tpn::window::on_main_frame_load_started(app, pending, "https://vip.tirtapasarnusa.id/home");
  ASSERT_TRUE(eventually([] { return has_call("eval main"); }));
  EXPECT_EQ(calls(),
            std::vector<std::string>{"eval main " + tpn::webui::guarded_overlay_script(4)});
  // Raised once: a second load start without a new decision raises nothing.
  tpn::window::on_main_frame_load_started(app, pending, "https://vip.tirtapasarnusa.id/a");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(Handlers, ASubFrameLoadAllowedWithOverlayRaisesNone) {
  app->page_counter = 2;
  // A service frame added to the page: allowed, but the main frame starts no load.
  EXPECT_TRUE(action("https://chart.tirtapasarnusa.id/widget"));
  EXPECT_TRUE(response("https://chart.tirtapasarnusa.id/widget", FrameKind::kSub));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(calls().empty());
}

TEST_F(Handlers, AMainFrameLoadThatTheLatestDecisionGaveNoOverlayRaisesNone) {
  struct Case {
    const char* name;
    const char* url;  // decided last, right before the main frame starts loading
  } cases[] = {
      {"data", "data:text/html,x"},
      {"script going outside", "https://example.org/landing"},
      {"service blob", "blob:https://vip.tirtapasarnusa.id/1"},
  };
  for (const auto& c : cases) {
    tpn::shell::fake::reset();
    tpn::shell::fake::open_window("main");
    // An earlier decision with an overlay (a service frame) is replaced by the latest one.
    EXPECT_TRUE(action("https://chart.tirtapasarnusa.id/widget")) << c.name;
    EXPECT_TRUE(action(c.url)) << c.name;
    tpn::window::on_main_frame_load_started(app, pending, c.url);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(calls().empty()) << c.name;
  }
}

TEST_F(Handlers, EmptyFrameDocumentsKeepThePendingOverlay) {
  app->page_counter = 7;
  EXPECT_TRUE(action("https://vip.tirtapasarnusa.id/next", NavigationKind::kLinkClicked));
  EXPECT_TRUE(action("about:blank"));  // a frame of the page being left
  tpn::window::on_main_frame_load_started(app, pending, "https://vip.tirtapasarnusa.id/");
  ASSERT_TRUE(eventually([] { return has_call("eval main"); }));
  EXPECT_EQ(calls(),
            std::vector<std::string>{"eval main " + tpn::webui::guarded_overlay_script(7)});
}

TEST_F(Handlers, ForeignAddressesAreDecidedByFrame) {
  // A link the user clicks is refused at once and handed out; the overlay is taken away.
  EXPECT_FALSE(action("https://example.org/x", NavigationKind::kLinkClicked));
  EXPECT_TRUE(has_call("open-external https://example.org/x"));
  ASSERT_TRUE(eventually([&] { return has_call("eval main " + removal); }));

  // A script or redirect: goes ahead until the response says which frame it is for.
  tpn::shell::fake::reset();
  tpn::shell::fake::open_window("main");
  EXPECT_TRUE(action("https://ads.example.com/frame"));
  EXPECT_TRUE(response("https://ads.example.com/frame", FrameKind::kSub));
  EXPECT_TRUE(action("http://example.org/redirected"));
  EXPECT_FALSE(response("http://example.org/redirected", FrameKind::kMain));
  EXPECT_TRUE(has_call("open-external http://example.org/redirected"));
  EXPECT_FALSE(has_call("open-external https://ads.example.com"));
  ASSERT_TRUE(eventually([&] { return has_call("eval main " + removal); }));
  // Service documents pass the response stage untouched.
  EXPECT_TRUE(response("https://vip.tirtapasarnusa.id/", FrameKind::kMain));
}

TEST_F(Handlers, EmptyFrameDocumentsAreLeftAlone) {
  EXPECT_TRUE(action("about:blank"));
  EXPECT_TRUE(action("about:srcdoc"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(calls().empty());
}

TEST_F(Handlers, OtherSchemesAreRefusedAtOnce) {
  struct Case {
    const char* url;
    const char* opened;  // nullptr: nothing reaches the system opener
  } cases[] = {
      {"mailto:cs@tirtapasarnusa.id", "open-external mailto:cs@tirtapasarnusa.id"},
      {"tg://resolve?domain=tpn", "open-external tg://resolve?domain=tpn"},
      {"ftp://files.example.org/a", nullptr},
      {"file:///etc/passwd", nullptr},
      {"tpn-app://auth?code=1", nullptr},
      {"blob:tpn-asset://localhost/1", nullptr},
      {"about:config", nullptr},
  };
  for (const auto& c : cases) {
    tpn::shell::fake::reset();
    tpn::shell::fake::open_window("main");
    EXPECT_FALSE(action(c.url)) << c.url;
    ASSERT_TRUE(eventually([&] { return has_call("eval main " + removal); })) << c.url;
    EXPECT_EQ(has_call("open-external"), c.opened != nullptr) << c.url;
    if (c.opened) {
      EXPECT_TRUE(has_call(c.opened)) << c.url;
    }
  }
}

TEST_F(Handlers, BareDomainShowsTheLocalLoginPageAfterAPause) {
  for (const char* url : {"https://tirtapasarnusa.id/", "http://tirtapasarnusa.id/?x=1"}) {
    tpn::shell::fake::reset();
    tpn::shell::fake::open_window("main");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(action(url)) << url;
    ASSERT_TRUE(eventually([] { return has_call("navigate main"); })) << url;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(calls(), std::vector<std::string>{"navigate main tpn-asset://localhost/login.html"});
  }
}

TEST_F(Handlers, DeferredNavigationWithoutAMainWindowIsDropped) {
  tpn::shell::fake::close_window("main");
  EXPECT_FALSE(action("https://tirtapasarnusa.id"));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(calls().empty());
}

TEST_F(Handlers, GoogleSignInIsHandedToTheBrowserWithAChallenge) {
  EXPECT_FALSE(action("https://vip.tirtapasarnusa.id/auth/google?next=%2Fhome",
                      NavigationKind::kLinkClicked));
  const auto all = calls();
  ASSERT_EQ(all.size(), 1u);
  const std::string prefix =
      "open-external https://vip.tirtapasarnusa.id/auth/google?next=%2Fhome&app=1&cc=";
  ASSERT_TRUE(all[0].starts_with(prefix)) << all[0];
  EXPECT_EQ(all[0].size(), prefix.size() + 43);
  const auto pending_login = app->login.pending.copy();
  ASSERT_TRUE(pending_login.has_value());
  EXPECT_EQ(pending_login->origin, "https://vip.tirtapasarnusa.id");
  EXPECT_EQ(pending_login->verifier.size(), 43u);
  // Already handed over: loads in the window.
  EXPECT_TRUE(action("https://vip.tirtapasarnusa.id/auth/google?app=1"));
}

TEST_F(Handlers, CommandsAreRefusedAndAct) {
  EXPECT_FALSE(action("https://tirtapasarnusa.id/__tpn_app_whats_new_ok__"));
  EXPECT_TRUE(app->whats_new.acknowledged.load());
  EXPECT_FALSE(action("https://www.tirtapasarnusa.id/__tpn_app_update__?later=0"));
  EXPECT_TRUE(app->update.banner_dismissed.load());
  EXPECT_FALSE(action("https://tirtapasarnusa.id/__tpn_app_open_download__?dir=1"));
  EXPECT_TRUE(calls().empty());  // no download recorded: nothing to show
}

TEST_F(Handlers, OpenDownloadActsOnTheLastDownloadWhileItExists) {
  char tmpl[] = "/tmp/tpn-download-XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  app->last_download.path.replace(tmpl);
  EXPECT_FALSE(action("https://tirtapasarnusa.id/__tpn_app_open_download__"));
  EXPECT_FALSE(action("https://tirtapasarnusa.id/__tpn_app_open_download__?dir"));
  EXPECT_EQ(calls(), (std::vector<std::string>{std::string("open-path ") + tmpl,
                                               std::string("show-in-folder ") + tmpl}));
  std::remove(tmpl);
  EXPECT_FALSE(action("https://tirtapasarnusa.id/__tpn_app_open_download__"));
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(Handlers, NewWindowsNeverOpenButGoWhereThePolicySays) {
  tpn::window::on_new_window(app, "https://example.org/news");
  EXPECT_EQ(calls(), std::vector<std::string>{"open-external https://example.org/news"});
  tpn::window::on_new_window(app, "https://vip.tirtapasarnusa.id/chart");
  ASSERT_TRUE(eventually([] { return has_call("navigate main"); }));
  EXPECT_TRUE(has_call("navigate main https://vip.tirtapasarnusa.id/chart"));
  tpn::window::on_new_window(app, "ftp://example.org/");
  tpn::window::on_new_window(app, "not a url");
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(Handlers, EveryFinishedLoadRaisesTheCounterAndMarksThePage) {
  tpn::window::on_page_load(app, "tpn-asset://localhost/login.html",
                            tpn::shell::LoadEvent::kStarted);
  EXPECT_EQ(app->page_counter.load(), 0u);
  tpn::window::on_page_load(app, "tpn-asset://localhost/login.html",
                            tpn::shell::LoadEvent::kFinished);
  // A navigation that became a download: the page on screen is still the one marked 1.
  tpn::window::on_page_load(app, "tpn-asset://localhost/login.html",
                            tpn::shell::LoadEvent::kBecameDownload);
  tpn::window::on_page_load(app, "https://vip.tirtapasarnusa.id/",
                            tpn::shell::LoadEvent::kFinished);
  EXPECT_EQ(app->page_counter.load(), 2u);
  EXPECT_EQ(calls(), (std::vector<std::string>{"eval main " + tpn::webui::mark_script(1),
                                               "eval main " + tpn::webui::mark_script(2)}));
}

TEST_F(Handlers, TasksWithoutAMainWindowDoNothing) {
  tpn::shell::fake::close_window("main");
  tpn::window::start_show_overlay(app, 1);
  tpn::window::start_remove_overlay(app);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(calls().empty());
}

TEST_F(Handlers, TheMainWindowCarriesTheBridgeAndItsFixedAttributes) {
  const auto spec = tpn::window::main_window_spec(app);
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.url, "tpn-asset://localhost/login.html");
  EXPECT_EQ(spec.title, "TPN - Tirta Pasar Nusa");
  EXPECT_EQ(std::make_pair(spec.width, spec.height), std::make_pair(1360, 860));
  EXPECT_EQ(std::make_pair(spec.min_width, spec.min_height), std::make_pair(960, 600));
  EXPECT_FALSE(spec.visible);
  EXPECT_EQ(spec.init_script, tpn::webui::bridge_script());
}

}  // namespace
