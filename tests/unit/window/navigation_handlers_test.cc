#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

#include "tests/unit/support/fake_shell.h"
#include "tests/unit/support/test_env.h"
#include "update/update.h"
#include "webui/scripts.h"
#include "window/main_window.h"
#include "window/navigation_handlers.h"
#include "window/page_lifecycle.h"

namespace {

using tpn::nav::Announcer;
using tpn::shell::FrameKind;
using tpn::shell::NavigationKind;
using tpn::shell::NavigationRequest;
using tpn::shell::NavigationStage;
using tpn::shell::fake::calls;

std::vector<std::string> opened() {
  std::vector<std::string> out;
  for (const auto& c : calls()) {
    if (c.starts_with("open-external ")) out.push_back(c);
  }
  return out;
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
  // Tasks a test started (an overlay removal, a deferred navigation) end before the fake shell
  // is reset for the next test or torn down at exit.
  void TearDown() override { tpn::drain(app->runtime); }
  // A frame's script reports a navigation it is about to start.
  void announce(const std::string& url, bool lands_in_top, Announcer by) {
    announcements.put({url, lands_in_top, by, tpn::nav::Clock::now(), false});
  }
  // The web view asks before a navigation; `by` announced it first, landing in the top frame.
  bool action(const std::string& url, std::optional<Announcer> by = std::nullopt,
              std::optional<std::string> fetch_dest = std::nullopt) {
    if (by) announce(url, true, *by);
    NavigationRequest req;
    req.url = url;
    req.kind = NavigationKind::kLinkClicked;
    req.fetch_dest = std::move(fetch_dest);
    return tpn::window::on_navigation(app, pending, announcements, req);
  }
  // The main frame's own navigation, decided at once.
  bool own(const std::string& url) { return action(url, Announcer::kTopFrame); }
  bool response(const std::string& url, FrameKind frame) {
    NavigationRequest req;
    req.url = url;
    req.frame = frame;
    req.stage = NavigationStage::kResponse;
    return tpn::window::on_navigation(app, pending, announcements, req);
  }
  bool failed(const std::string& url) {
    NavigationRequest req;
    req.url = url;
    req.stage = NavigationStage::kFailed;
    return tpn::window::on_navigation(app, pending, announcements, req);
  }
  tpn::App app = std::make_shared<tpn::AppCore>(tpn::build_config());
  tpn::window::PendingOverlays pending;
  tpn::nav::AnnouncementStore announcements;
  const std::string removal{tpn::webui::overlay_removal_script()};
};

TEST_F(Handlers, OverlayRisesOnlyWhenTheMainFrameStartsTheAllowedLoad) {
  app->page_counter = 4;
  EXPECT_TRUE(own("https://vip.tirtapasarnusa.id/a"));
  // For a load the page started, the web view still reports the address of the page being left.
  tpn::window::on_main_frame_load_started(app, pending, "https://vip.tirtapasarnusa.id/home");
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_EQ(calls(),
            std::vector<std::string>{"eval main " + tpn::webui::guarded_overlay_script(4)});
  // Raised once: a second load start without a new decision raises nothing.
  tpn::window::on_main_frame_load_started(app, pending, "https://vip.tirtapasarnusa.id/a");
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(Handlers, ASubFrameLoadAllowedWithOverlayRaisesNone) {
  app->page_counter = 2;
  // A service frame added to the page, and a link clicked inside it: allowed, no overlay.
  EXPECT_TRUE(action("https://chart.tirtapasarnusa.id/widget"));
  EXPECT_TRUE(response("https://chart.tirtapasarnusa.id/widget", FrameKind::kSub));
  announce("https://chart.tirtapasarnusa.id/next", false, Announcer::kSubFrame);
  EXPECT_TRUE(action("https://chart.tirtapasarnusa.id/next"));
  tpn::window::on_main_frame_load_started(app, pending, "https://vip.tirtapasarnusa.id/");
  tpn::drain(app->runtime);  // every task the handlers started has run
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
    // An earlier decision with an overlay is replaced by the latest one.
    EXPECT_TRUE(own("https://vip.tirtapasarnusa.id/widget")) << c.name;
    own(c.url);
    tpn::window::on_main_frame_load_started(app, pending, c.url);
    tpn::drain(app->runtime);  // every task the handlers started has run
    EXPECT_FALSE(has_call("eval main if (window.__tpnAppPage")) << c.name;
  }
}

TEST_F(Handlers, EmptyFrameDocumentsKeepThePendingOverlay) {
  app->page_counter = 7;
  EXPECT_TRUE(own("https://vip.tirtapasarnusa.id/next"));
  EXPECT_TRUE(action("about:blank"));  // a frame of the page being left
  tpn::window::on_main_frame_load_started(app, pending, "https://vip.tirtapasarnusa.id/");
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_EQ(calls(),
            std::vector<std::string>{"eval main " + tpn::webui::guarded_overlay_script(7)});
}

TEST_F(Handlers, ForeignAddressesAreDecidedByFrame) {
  // A link the user clicks is refused at once and handed out; the overlay is taken away.
  EXPECT_FALSE(own("https://example.org/x"));
  EXPECT_TRUE(has_call("open-external https://example.org/x"));
  tpn::drain(app->runtime);  // every task the handlers started has run
  ASSERT_TRUE(has_call("eval main " + removal));

  // A script or redirect: goes ahead until the response says which frame it is for.
  tpn::shell::fake::reset();
  tpn::shell::fake::open_window("main");
  EXPECT_TRUE(action("https://ads.example.com/frame"));
  EXPECT_TRUE(response("https://ads.example.com/frame", FrameKind::kSub));
  EXPECT_TRUE(action("http://example.org/redirected"));
  EXPECT_FALSE(response("http://example.org/redirected", FrameKind::kMain));
  EXPECT_TRUE(has_call("open-external http://example.org/redirected"));
  EXPECT_FALSE(has_call("open-external https://ads.example.com"));
  tpn::drain(app->runtime);  // every task the handlers started has run
  ASSERT_TRUE(has_call("eval main " + removal));
  // Service documents pass the response stage untouched.
  EXPECT_TRUE(response("https://vip.tirtapasarnusa.id/", FrameKind::kMain));

  // A frame's link in the main frame, and a redirect hop of the main frame: decided at once.
  tpn::shell::fake::reset();
  tpn::shell::fake::open_window("main");
  EXPECT_FALSE(action("https://example.org/top", Announcer::kSubFrame));
  EXPECT_FALSE(action("https://example.org/hop", std::nullopt, "document"));
  EXPECT_EQ(opened(), (std::vector<std::string>{"open-external https://example.org/top",
                                                "open-external https://example.org/hop"}));
  // A frame's own click, and a frame's redirect hop, are the frame's business.
  announce("https://example.org/in-frame", false, Announcer::kSubFrame);
  EXPECT_TRUE(action("https://example.org/in-frame"));
  EXPECT_TRUE(action("mailto:x@example.org", std::nullopt, "iframe"));
  EXPECT_EQ(opened().size(), 2u);
}

// A web view that names the frame when it first asks: an unannounced main-frame navigation (a
// script's, a redirect hop's) is decided there and raises the overlay; a frame's is let go.
TEST_F(Handlers, AFrameNamedAtTheFirstStageIsDecidedThere) {
  const auto first = [&](const std::string& url, FrameKind frame) {
    NavigationRequest req;
    req.url = url;
    req.frame = frame;
    return tpn::window::on_navigation(app, pending, announcements, req);
  };
  app->page_counter = 3;
  EXPECT_TRUE(first("https://vip.tirtapasarnusa.id/redirected", FrameKind::kMain));
  tpn::window::on_main_frame_load_started(app, pending, "https://vip.tirtapasarnusa.id/");
  tpn::drain(app->runtime);
  EXPECT_EQ(calls(),
            std::vector<std::string>{"eval main " + tpn::webui::guarded_overlay_script(3)});

  tpn::shell::fake::reset();
  tpn::shell::fake::open_window("main");
  // Outside: refused before anything is sent, handed out, overlay taken away.
  EXPECT_FALSE(first("https://example.org/hop", FrameKind::kMain));
  EXPECT_EQ(opened(), std::vector<std::string>{"open-external https://example.org/hop"});
  // A command the page did not announce runs nothing.
  EXPECT_FALSE(first("https://tirtapasarnusa.id/__tpn_app_whats_new_ok__", FrameKind::kMain));
  EXPECT_FALSE(app->whats_new.acknowledged.load());
  // A frame's navigation anywhere is the frame's business, even one announced for the top.
  announce("https://ads.example.com/x", true, Announcer::kTopFrame);
  EXPECT_TRUE(first("https://ads.example.com/x", FrameKind::kSub));
  EXPECT_EQ(opened().size(), 1u);
}

TEST_F(Handlers, OneAnnouncementAccountsForOneNavigation) {
  announce("https://example.org/x", true, Announcer::kTopFrame);
  EXPECT_FALSE(action("https://example.org/x"));
  // The same URL again, now in a frame: nothing announced it.
  EXPECT_TRUE(action("https://example.org/x"));
  EXPECT_TRUE(response("https://example.org/x", FrameKind::kSub));
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_EQ(opened(), std::vector<std::string>{"open-external https://example.org/x"});
}

TEST_F(Handlers, AMainFrameNavigationThatFailsBeforeItsResponseShowsNoErrorPageWhenRefused) {
  // An outside address the main frame's script went to, unreachable: handed out instead.
  EXPECT_TRUE(action("https://unreachable.example/"));
  EXPECT_FALSE(failed("https://unreachable.example/"));
  EXPECT_TRUE(has_call("open-external https://unreachable.example/"));
  EXPECT_FALSE(failed("mailto:a@example.org"));
  EXPECT_TRUE(has_call("open-external mailto:a@example.org"));
  // A service page that fails keeps the web view's error page.
  EXPECT_TRUE(failed("https://vip.tirtapasarnusa.id/down"));
  // A command reached that way runs nothing.
  EXPECT_FALSE(failed("https://tirtapasarnusa.id/__tpn_app_whats_new_ok__"));
  EXPECT_FALSE(app->whats_new.acknowledged.load());
  // Both hand-outs take the overlay away.
  tpn::drain(app->runtime);  // every task the handlers started has run
  const auto all = calls();
  EXPECT_EQ(std::count(all.begin(), all.end(), "eval main " + removal), 2);
}

TEST_F(Handlers, EmptyFrameDocumentsAreLeftAlone) {
  EXPECT_TRUE(action("about:blank"));
  EXPECT_TRUE(action("about:srcdoc"));
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_EQ(calls(), std::vector<std::string>{});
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
    EXPECT_FALSE(own(c.url)) << c.url;
    tpn::drain(app->runtime);  // every task the handlers started has run
    ASSERT_TRUE(has_call("eval main " + removal)) << c.url;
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
    EXPECT_FALSE(own(url)) << url;
    tpn::drain(app->runtime);  // every task the handlers started has run
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(calls(), std::vector<std::string>{"navigate main tpn-asset://localhost/login.html"});
  }
}

TEST_F(Handlers, DeferredNavigationWithoutAMainWindowIsDropped) {
  tpn::shell::fake::close_window("main");
  EXPECT_FALSE(own("https://tirtapasarnusa.id"));
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_TRUE(calls().empty());
}

TEST_F(Handlers, GoogleSignInIsHandedToTheBrowserWithAChallenge) {
  EXPECT_FALSE(own("https://vip.tirtapasarnusa.id/auth/google?next=%2Fhome"));
  tpn::drain(app->runtime);  // every task the handlers started has run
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
  EXPECT_TRUE(own("https://vip.tirtapasarnusa.id/auth/google?app=1"));
  // In a frame, the sign-in start is the frame's business.
  tpn::shell::fake::reset();
  tpn::shell::fake::open_window("main");
  EXPECT_TRUE(action("https://www.tirtapasarnusa.id/auth/google"));
  EXPECT_TRUE(response("https://www.tirtapasarnusa.id/auth/google", FrameKind::kSub));
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_TRUE(calls().empty());
}

TEST_F(Handlers, SignInHandOffRunsOnlyForTheMainFramesOwnNavigationsAndTheirHops) {
  const std::string start = "https://www.tirtapasarnusa.id/auth/google?n=1";
  const std::string page = "https://www.tirtapasarnusa.id/masuk/google";
  const std::string slow = "https://evil.example/slow-redirect";
  // One thing the web view or a frame does, and whether the web view may go ahead with it.
  struct Step {
    std::function<bool()> go;
    bool allowed;
  };
  const auto own_step = [&](const std::string& url, bool allowed) {
    return Step{[&, url] { return own(url); }, allowed};
  };
  const auto unknown = [&](const std::string& url) {
    return Step{[&, url] { return action(url); }, true};
  };
  // A page's request for a new window; none is ever allowed.
  const auto new_window = [&](const std::string& url) {
    return Step{[&, url] {
                  tpn::window::on_new_window(app, announcements, url);
                  return false;
                },
                false};
  };
  const auto report = [&](const std::string& url, Announcer by, bool new_win,
                          std::chrono::milliseconds age = {}) {
    return Step{[&, url, by, new_win, age] {
                  tpn::nav::Announcement a{url, !new_win, by, tpn::nav::Clock::now() - age};
                  a.new_window = new_win;
                  announcements.put(a);
                  return false;
                },
                false};
  };
  // The top frame's own click on a link to a fragment of its page.
  const auto fragment_click = [&](const std::string& url) {
    return Step{[&, url] {
                  tpn::nav::Announcement a{url, true, Announcer::kTopFrame, tpn::nav::Clock::now()};
                  a.same_document = true;
                  announcements.put(a);
                  return action(url);
                },
                true};
  };
  const Step hop_to_start{[&] { return action(start, {}, "document"); }, false};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool handed_off;
  } cases[] = {
      {"own click", {own_step(start, false)}, true},
      {"hop of an own navigation", {own_step(page, true), hop_to_start}, true},
      {"second hop of an own navigation",
       {own_step(page, true),
        {[&] { return action(page + "?2", {}, "document"); }, true},
        hop_to_start},
       true},
      {"client's own navigation",
       {{[&] { return action(start, Announcer::kClient); }, false}},
       true},
      {"hop of an own navigation after a refused own link",
       {own_step(page, true), own_step("mailto:cs@tirtapasarnusa.id", false), hop_to_start},
       true},
      {"hop of an own navigation after a move within the page",
       {own_step(page, true), fragment_click(page + "#bagian"), hop_to_start},
       true},
      {"a frame's target=_top link",
       {{[&] { return action(start, Announcer::kSubFrame); }, false}},
       false},
      {"lone redirect hop", {hop_to_start}, false},
      {"first seen at the response",
       {unknown(start), {[&] { return response(start, FrameKind::kMain); }, false}},
       false},
      {"hop after an unknown navigation",
       {own_step(page, true), unknown(page + "?x"), hop_to_start},
       false},
      {"hop after the own navigation's response",
       {own_step(page, true),
        {[&] { return response(page, FrameKind::kMain); }, true},
        hop_to_start},
       false},
      {"hop of a frame's target=_top link",
       {{[&] { return action(page, Announcer::kSubFrame); }, true}, hop_to_start},
       false},
      // A refused own navigation loads nothing: the unknown one still loading keeps its hops.
      {"hop after a refused own outside link",
       {unknown(slow), own_step("https://example.org/news", false), hop_to_start},
       false},
      {"hop after a refused own mailto link",
       {unknown(slow), own_step("mailto:cs@tirtapasarnusa.id", false), hop_to_start},
       false},
      {"hop after a refused own tg link",
       {unknown(slow), own_step("tg://resolve?domain=tpn", false), hop_to_start},
       false},
      {"hop after an own app command link",
       {unknown(slow), own_step("https://tirtapasarnusa.id/__tpn_app_whats_new_ok__", false),
        hop_to_start},
       false},
      {"hop after an own move within the page",
       {unknown(slow), fragment_click(page + "#bagian"), hop_to_start},
       false},
      {"new window asked by the top frame's own document",
       {report(start, Announcer::kTopFrame, true), new_window(start)},
       true},
      {"new window no report matches (a frame's target=_blank link or window.open)",
       {new_window(start)},
       false},
      {"new window reported by a frame",
       {report(start, Announcer::kSubFrame, true), new_window(start)},
       false},
      {"new window after the top frame's report of a navigation",
       {report(start, Announcer::kTopFrame, false), new_window(start)},
       false},
      {"new window after a stale report",
       {report(start, Announcer::kTopFrame, true, tpn::nav::kAnnouncementLifetime),
        new_window(start)},
       false},
      {"second new window after one report",
       {report(start, Announcer::kTopFrame, true), new_window(start), new_window(start)},
       true},
      {"a top frame's new-window report does not make a navigation its own",
       {report(start, Announcer::kTopFrame, true),
        unknown(start),
        {[&] { return response(start, FrameKind::kMain); }, false}},
       false},
  };
  for (const auto& c : cases) {
    tpn::shell::fake::reset();
    tpn::shell::fake::open_window("main");
    pending = {};
    announcements.consume(start);
    const auto before = std::chrono::steady_clock::now() - std::chrono::seconds(30);
    app->login.pending.replace({"v-in-progress", "https://www.tirtapasarnusa.id", before});
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(c.steps[i].go(), c.steps[i].allowed) << c.what << ", step " << i + 1;
    }
    tpn::drain(app->runtime);
    const auto login = app->login.pending.copy();
    ASSERT_TRUE(login.has_value()) << c.what;
    std::size_t hand_offs = 0;
    for (const auto& o : opened()) {
      if (o.starts_with("open-external https://www.tirtapasarnusa.id/auth/google")) {
        EXPECT_TRUE(o.starts_with("open-external " + start + "&app=1&cc=")) << c.what;
        ++hand_offs;
      }
    }
    EXPECT_EQ(hand_offs, c.handed_off ? 1u : 0u) << c.what;
    if (c.handed_off) {
      EXPECT_NE(login->verifier, "v-in-progress") << c.what;
    } else {
      EXPECT_EQ(login->verifier, "v-in-progress") << c.what;
      EXPECT_EQ(login->created, before) << c.what;
    }
  }
}

TEST_F(Handlers, CommandsAreRefusedAndAct) {
  EXPECT_FALSE(own("https://tirtapasarnusa.id/__tpn_app_whats_new_ok__"));
  EXPECT_TRUE(app->whats_new.acknowledged.load());
  EXPECT_FALSE(own("https://www.tirtapasarnusa.id/__tpn_app_update__?later=0"));
  EXPECT_TRUE(app->update.banner_dismissed.load());
  EXPECT_FALSE(own("https://tirtapasarnusa.id/__tpn_app_open_download__?dir=1"));
  tpn::drain(app->runtime);      // every task the handlers started has run
  EXPECT_TRUE(calls().empty());  // no download recorded: nothing to show
}

TEST_F(Handlers, CommandsRunOnlyForTheMainFramesOwnNavigations) {
  const std::string ack = "https://tirtapasarnusa.id/__tpn_app_whats_new_ok__";
  struct Case {
    const char* what;
    std::function<bool()> navigate;
    bool allowed;
  } cases[] = {
      {"src or script of a frame", [&] { return action(ack) && response(ack, FrameKind::kSub); },
       true},
      {"a frame's own click",
       [&] {
         announce(ack, false, Announcer::kSubFrame);
         return action(ack);
       },
       true},
      {"a frame's target=_top link", [&] { return action(ack, Announcer::kSubFrame); }, false},
      {"redirect hop", [&] { return action(ack, std::nullopt, "document"); }, false},
      {"first seen at the response", [&] { return action(ack) && response(ack, FrameKind::kMain); },
       false},
      {"a page's new-window request", [&] { return action(ack, Announcer::kNewWindowRequest); },
       false},
      {"stale announcement",
       [&] {
         announcements.put({ack, true, Announcer::kTopFrame,
                            tpn::nav::Clock::now() - tpn::nav::kAnnouncementLifetime, false});
         return action(ack) && response(ack, FrameKind::kMain);
       },
       false},
      {"cancelled click",
       [&] {
         announce(ack, true, Announcer::kTopFrame);
         announcements.put({ack, true, Announcer::kTopFrame, tpn::nav::Clock::now(), true});
         return action(ack) && response(ack, FrameKind::kMain);
       },
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.navigate(), c.allowed) << c.what;
    EXPECT_FALSE(app->whats_new.acknowledged.load()) << c.what;
  }
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_TRUE(calls().empty());
  // The client's own navigation of the main window counts as the main frame's.
  ASSERT_TRUE(tpn::window::navigate_main_window(ack));
  EXPECT_EQ(calls(), std::vector<std::string>{"navigate main " + ack});
  NavigationRequest req;
  req.url = ack;
  EXPECT_FALSE(tpn::window::on_navigation(app, pending, tpn::window::frame_announcements(), req));
  EXPECT_TRUE(app->whats_new.acknowledged.load());
}

TEST_F(Handlers, OpenDownloadActsOnTheLastDownloadWhileItExists) {
  const tpn::testing::TempDir dir("tpn-download-");
  const std::string file = tpn::path_to_utf8(dir / "laporan J\xC3\xB6rg.pdf");
  std::ofstream(tpn::path_from_utf8(file)) << "x";
  app->last_download.path.replace(tpn::path_from_utf8(file));
  EXPECT_FALSE(own("https://tirtapasarnusa.id/__tpn_app_open_download__"));
  EXPECT_FALSE(own("https://tirtapasarnusa.id/__tpn_app_open_download__?dir"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"open-path " + file, "show-in-folder " + file}));
  std::filesystem::remove(tpn::path_from_utf8(file));
  EXPECT_FALSE(own("https://tirtapasarnusa.id/__tpn_app_open_download__"));
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(Handlers, NewWindowsNeverOpenButGoWhereThePolicySays) {
  // Whoever asked: no report of the top frame is needed for these.
  tpn::window::on_new_window(app, announcements, "https://example.org/news");
  EXPECT_EQ(calls(), std::vector<std::string>{"open-external https://example.org/news"});
  tpn::window::on_new_window(app, announcements, "https://vip.tirtapasarnusa.id/chart");
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_TRUE(has_call("navigate main https://vip.tirtapasarnusa.id/chart"));
  tpn::window::on_new_window(app, announcements, "ftp://example.org/");
  tpn::window::on_new_window(app, announcements, "not a url");
  tpn::drain(app->runtime);  // every task the handlers started has run
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(Handlers, EveryFinishedLoadIsMarkedThenGetsTheBannerThenThePanel) {
  const std::string login = "tpn-asset://localhost/login.html";
  const std::string service = "https://vip.tirtapasarnusa.id/";
  tpn::window::on_page_load(app, login, tpn::shell::LoadEvent::kStarted);
  EXPECT_EQ(app->page_counter.load(), 0u);
  tpn::window::on_page_load(app, login, tpn::shell::LoadEvent::kFinished);
  // A navigation that became a download: the page on screen is still the one marked 1.
  tpn::window::on_page_load(app, login, tpn::shell::LoadEvent::kBecameDownload);
  tpn::window::on_page_load(app, service, tpn::shell::LoadEvent::kFinished);
  // A release is found: every page from now on refreshes the banner, before the panel.
  app->update.pending_update.replace({"1.4.0", "1.3.0", {}, {}, "https://dl/x", "c2ln", ""});
  tpn::window::on_page_load(app, service, tpn::shell::LoadEvent::kFinished);
  tpn::window::on_page_load(app, login, tpn::shell::LoadEvent::kFinished);
  app->whats_new.acknowledged = true;
  tpn::window::on_page_load(app, service, tpn::shell::LoadEvent::kFinished);
  EXPECT_EQ(app->page_counter.load(), 5u);

  // The marker stands alone, so that no other script can keep a page from it; the banner and
  // the panel (on service pages only, until acknowledged) follow, in that order.
  const std::string banner = tpn::webui::update_banner_script(
      "1.4.0", "ready", "https://tirtapasarnusa.id/__tpn_app_update__");
  const std::string panel =
      tpn::webui::whats_new_script(tpn::build_config().version, tpn::update::kWhatsNew,
                                   "https://tirtapasarnusa.id/__tpn_app_whats_new_ok__");
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "eval main " + tpn::webui::mark_script(1),
                         "eval main " + tpn::webui::mark_script(2),
                         "eval main " + panel,
                         "eval main " + tpn::webui::mark_script(3),
                         "eval main " + banner + "\n" + panel,
                         "eval main " + tpn::webui::mark_script(4),
                         "eval main " + banner,
                         "eval main " + tpn::webui::mark_script(5),
                         "eval main " + banner,
                     }));
}

TEST_F(Handlers, TasksWithoutAMainWindowDoNothing) {
  tpn::shell::fake::close_window("main");
  tpn::window::start_show_overlay(app, 1);
  tpn::window::start_remove_overlay(app);
  tpn::drain(app->runtime);  // every task the handlers started has run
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
  EXPECT_EQ(spec.frame_script, tpn::webui::frame_announcer_script());
  EXPECT_FALSE(spec.frame_script_world.empty());
  EXPECT_EQ(spec.frame_message_handler, "tpnFrameNav");
  EXPECT_EQ(spec.frame_page_script, tpn::webui::download_link_hook_script());
}

}  // namespace
