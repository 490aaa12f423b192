// The Windows web view's adapter driven by a recording fake: each scenario replays the events
// the web view raises, in the order it documents, and compares what reached the window's
// handlers and what was asked of the web view with the expected log.
#include "shell/win32/webview_adapter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/config.h"
#include "app/files.h"
#include "app/runtime.h"
#include "tests/unit/support/fake_shell.h"
#include "tests/unit/support/test_env.h"
#include "window/frame_attribution.h"
#include "window/main_window.h"

namespace {

using namespace std::chrono_literals;
namespace wv = tpn::shell::webview;
using tpn::shell::CookieAnswer;
using tpn::shell::DownloadEvent;
using tpn::shell::FrameKind;
using tpn::shell::LoadEvent;
using tpn::shell::LoadFailure;
using tpn::shell::NavigationRequest;
using tpn::shell::NavigationStage;
using tpn::shell::PermissionAnswer;
using tpn::shell::PermissionKind;
using tpn::shell::PermissionRequest;
using wv::Clock;

const char* frame_name(FrameKind f) {
  return f == FrameKind::kMain ? "main" : f == FrameKind::kSub ? "sub" : "unknown";
}

// Events as the web view raises them.
struct Start {  // the view's NavigationStarting
  wv::NavigationStarting e;
};
struct FrameStart {
  std::uint64_t frame;
  wv::NavigationStarting e;
};
struct Loading {
  wv::ContentLoading e;
};
struct FrameLoading {
  std::uint64_t frame;
  wv::ContentLoading e;
};
struct Completed {
  wv::NavigationCompleted e;
};
struct FrameCompleted {
  std::uint64_t frame;
  wv::NavigationCompleted e;
};
struct Download {
  wv::DownloadStarting e;
};
struct DownloadState {
  std::uint64_t id;
  wv::DownloadState state;
};
struct Permission {
  wv::PermissionRequested e;
};
struct Failed {
  wv::ProcessFailure kind;
  std::chrono::seconds at;  // since the start of the scenario
};
struct ControllerCreated {};
using Event = std::variant<Start, FrameStart, Loading, FrameLoading, Completed, FrameCompleted,
                           Download, DownloadState, Permission, Failed, ControllerCreated>;

wv::NavigationStarting nav(std::uint64_t id, std::string uri, bool redirected = false,
                           bool user = false) {
  return {std::move(uri), user, redirected, id, wv::NavKind::kNewDocument};
}

class Adapter : public ::testing::Test {
 protected:
  void SetUp() override {
    options.app_id = "id.tirtapasarnusa.desktop";
    options.asset_scheme = "tpn-asset";
    options.decide_permission = [this](const PermissionRequest& r) {
      log.push_back("decide-permission " + std::to_string(static_cast<int>(r.kind)) + " page=" +
                    r.page_url + " frame=" + r.frame_url + (r.main_frame ? " main" : " sub"));
      if (!r.main_frame) return PermissionAnswer{};
      return PermissionAnswer{PermissionAnswer::Kind::kAsk, "vip.tirtapasarnusa.id", {}};
    };
    options.permission_answered = [this](const std::string& host, bool allow) {
      log.push_back("answered " + host + (allow ? " allow" : " deny"));
    };

    tpn::shell::WindowSpec spec;
    spec.url = "tpn-asset://localhost/login.html";
    spec.init_script = "INIT";
    spec.frame_script = "FRAMES";
    spec.frame_message_handler = "tpnFrameNav";
    spec.frame_page_script = "PAGE";
    spec.handlers.navigation = [this](const NavigationRequest& r) {
      // The fake policy: outside addresses of the main frame are refused.
      const bool allow = r.frame != FrameKind::kMain || !r.url.starts_with("https://example.org");
      log.push_back(std::string("nav ") + frame_name(r.frame) + " " +
                    (r.stage == NavigationStage::kAction   ? "action"
                     : r.stage == NavigationStage::kFailed ? "failed"
                                                           : "response") +
                    " " + r.url + (r.fetch_dest ? " dest=" + *r.fetch_dest : "") +
                    (allow ? "" : " refused"));
      return allow;
    };
    spec.handlers.page_load = [this](const std::string& url, LoadEvent e) {
      log.push_back(std::string(e == LoadEvent::kStarted    ? "load-started "
                                : e == LoadEvent::kFinished ? "load-finished "
                                                            : "load-became-download ") +
                    url);
    };
    spec.handlers.download = [this](const DownloadEvent& e) -> std::string {
      const std::string id = "#" + std::to_string(e.id) + " ";
      if (e.kind == DownloadEvent::Kind::kFinished) {
        log.push_back("download-finished " + id + e.url + " path=" + e.path +
                      (e.success ? " ok" : " failed"));
        return {};
      }
      log.push_back("download-requested " + id + e.url + " name=" + e.suggested_name + " " +
                    (e.main_frame       ? "main"
                     : e.frame_response ? "frame " + e.frame_url + " in " + e.initiator
                                        : "unknown"));
      // Only the main frame's downloads and unknown ones are saved, under a reserved name.
      if (!e.main_frame && e.frame_response) return {};
      return "C:\\Users\\J\xC3\xB6rg\\Downloads\\reserved " + e.suggested_name;
    };
    spec.handlers.new_window = [this](const std::string& url) {
      log.push_back("new-window " + url);
    };
    spec.handlers.frame_message = [this](const std::string& m) { log.push_back("message " + m); };
    spec.handlers.load_failed = [this](const std::string& url, LoadFailure kind) {
      log.push_back("error-page " + url + (kind == LoadFailure::kCrashed ? " crashed" : " other"));
      // As the client does: the window goes to its error page through the shell's navigate.
      wv::navigate(view, "tpn-asset://localhost/error.html");
      return true;
    };

    wv::Controls controls;
    controls.add_document_script = [this](const std::string& s, std::uint64_t controller) {
      scripts.push_back(s);
      script_of.push_back(controller);
      log.push_back(std::string("add-script ") + (s == "PAGE" ? "page"
                                                  : s.find("INIT") != std::string::npos
                                                      ? "init"
                                                      : "frames"));
    };
    controls.navigate = [this](const std::string& url) { log.push_back("navigate " + url); };
    controls.execute_script = [this](const std::string& s) { log.push_back("execute " + s); };
    controls.get_cookies = [this](const std::string& url, std::function<void(CookieAnswer)> done) {
      log.push_back("get-cookies " + url);
      cookie_callbacks.push_back(std::move(done));
    };
    controls.load_later = [this](const std::string& url, std::chrono::milliseconds d) {
      log.push_back("load-later " + url + " " + std::to_string(d.count()) + "ms");
    };
    controls.recreate = [this](std::chrono::milliseconds d) {
      log.push_back("recreate " + std::to_string(d.count()) + "ms");
    };
    view = wv::make_view(spec, options, std::move(controls));
  }

  // Replays `events` and returns the log they made, answers of the adapter included.
  std::vector<std::string> replay(const std::vector<Event>& events) {
    log.clear();
    for (const Event& ev : events) {
      std::visit(
          [this](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Start>) {
              if (!wv::on_navigation_starting(view, x.e)) log.push_back("-> cancel");
            } else if constexpr (std::is_same_v<T, FrameStart>) {
              if (!wv::on_frame_navigation_starting(view, x.frame, x.e)) log.push_back("-> cancel");
            } else if constexpr (std::is_same_v<T, Loading>) {
              wv::on_content_loading(view, x.e);
            } else if constexpr (std::is_same_v<T, FrameLoading>) {
              wv::on_frame_content_loading(view, x.frame, x.e);
            } else if constexpr (std::is_same_v<T, Completed>) {
              wv::on_navigation_completed(view, x.e);
            } else if constexpr (std::is_same_v<T, FrameCompleted>) {
              wv::on_frame_navigation_completed(view, x.frame, x.e);
            } else if constexpr (std::is_same_v<T, Download>) {
              const wv::DownloadAnswer a = wv::on_download_starting(view, x.e);
              log.push_back(a.cancel ? "-> cancel" : "-> save " + a.result_file_path);
              if (!a.handled) log.push_back("-> not handled");
            } else if constexpr (std::is_same_v<T, DownloadState>) {
              wv::on_download_state_changed(view, x.id, x.state);
            } else if constexpr (std::is_same_v<T, Permission>) {
              const wv::PermissionDecision d = wv::on_permission_requested(view, x.e);
              log.push_back(d.state == wv::PermissionDecision::State::kAllow ? "-> allow"
                            : d.state == wv::PermissionDecision::State::kDeny
                                ? "-> deny"
                                : "-> defer " + d.host);
              EXPECT_TRUE(d.handled);
              EXPECT_FALSE(d.saves_in_profile);
            } else if constexpr (std::is_same_v<T, Failed>) {
              wv::on_process_failed(view, x.kind, t0 + x.at);
            } else {
              // The controller, and the completions of the scripts it was given.
              const std::size_t before = scripts.size();
              wv::on_controller_created(view);
              for (std::size_t i = before; i < scripts.size(); ++i)
                wv::on_document_script_added(view, script_of[i]);
            }
          },
          ev);
    }
    return std::exchange(log, {});
  }

  // The view with its controller, showing `url`.
  void showing(const std::string& url) {
    replay({ControllerCreated{}, Start{nav(100, url)}, Loading{{100, false}},
            Completed{{100, true, wv::WebError::kNone}}});
  }

  tpn::shell::RunOptions options;
  wv::View view;
  std::vector<std::string> log;
  std::vector<std::string> scripts;      // as added to the controller
  std::vector<std::uint64_t> script_of;  // the controller each was added to
  std::vector<std::function<void(CookieAnswer)>> cookie_callbacks;
  const Clock::time_point t0 = Clock::time_point{} + 1h;
};

using Log = std::vector<std::string>;

TEST_F(Adapter, ARedirectChainIsDecidedHopByHopAndLoadsOnce) {
  showing("https://vip.tirtapasarnusa.id/");
  EXPECT_EQ(replay({
                Start{nav(1, "https://www.tirtapasarnusa.id/go", false, true)},
                Start{nav(1, "https://vip.tirtapasarnusa.id/a", true)},
                Start{nav(1, "https://vip.tirtapasarnusa.id/b", true)},
                Loading{{1, false}},
                Completed{{1, true, wv::WebError::kNone}},
            }),
            (Log{"nav main action https://www.tirtapasarnusa.id/go",
                 "load-started https://www.tirtapasarnusa.id/go",
                 "nav main action https://vip.tirtapasarnusa.id/a dest=document",
                 "nav main action https://vip.tirtapasarnusa.id/b dest=document",
                 "load-finished https://vip.tirtapasarnusa.id/b"}));
  EXPECT_EQ(view.shown_url, "https://vip.tirtapasarnusa.id/b");

  // A hop to an outside host is refused before it is sent; the cancelled navigation still ends
  // its load, for the page that stayed (the overlay goes).
  EXPECT_EQ(replay({
                Start{nav(2, "https://vip.tirtapasarnusa.id/out")},
                Start{nav(2, "https://example.org/landing", true)},
                Completed{{2, false, wv::WebError::kOperationCanceled}},
            }),
            (Log{"nav main action https://vip.tirtapasarnusa.id/out",
                 "load-started https://vip.tirtapasarnusa.id/out",
                 "nav main action https://example.org/landing dest=document refused", "-> cancel",
                 "load-finished https://vip.tirtapasarnusa.id/b"}));

  // Refused at its first hop: it never started for the client, its completion is ignored.
  EXPECT_EQ(replay({Start{nav(3, "https://example.org/x", false, true)},
                    Completed{{3, false, wv::WebError::kOperationCanceled}}}),
            (Log{"nav main action https://example.org/x refused", "-> cancel"}));
  EXPECT_EQ(view.shown_url, "https://vip.tirtapasarnusa.id/b");

  // Failed before its response (unreachable): told to the handler, then the load ends.
  EXPECT_EQ(replay({Start{nav(4, "https://vip.tirtapasarnusa.id/down")},
                    Loading{{4, true}},  // the web view's error page
                    Completed{{4, false, wv::WebError::kOther}}}),
            (Log{"nav main action https://vip.tirtapasarnusa.id/down",
                 "load-started https://vip.tirtapasarnusa.id/down",
                 "nav main failed https://vip.tirtapasarnusa.id/down",
                 "load-finished https://vip.tirtapasarnusa.id/down"}));
}

TEST_F(Adapter, AFramesNavigationIsTheFramesAlone) {
  showing("https://vip.tirtapasarnusa.id/");
  EXPECT_EQ(replay({
                FrameStart{7, nav(50, "https://ads.example.net/slot")},
                FrameStart{7, nav(50, "https://example.org/creative", true)},
                FrameLoading{7, {50, false}},
                FrameCompleted{7, {50, true, wv::WebError::kNone}},
            }),
            (Log{"nav sub action https://ads.example.net/slot",
                 "nav sub action https://example.org/creative dest=iframe"}));
  EXPECT_EQ(view.frames.at(7).document, "https://example.org/creative");
  EXPECT_EQ(view.shown_url, "https://vip.tirtapasarnusa.id/");
  EXPECT_FALSE(view.loading_next);
}

TEST_F(Adapter, ADownloadGoesIntoTheReservedPathAndAFramesIsCancelled) {
  showing("https://vip.tirtapasarnusa.id/");
  const std::string proposed = "C:\\Users\\J\xC3\xB6rg\\Downloads\\laporan.pdf";
  const std::string reserved = "C:\\Users\\J\xC3\xB6rg\\Downloads\\reserved laporan.pdf";
  // The main frame's navigation turns into a download: saved where the handler reserved, and
  // the navigation's end is reported as having become a download (the page did not change).
  EXPECT_EQ(
      replay({
          Start{nav(5, "https://vip.tirtapasarnusa.id/export", false, true)},
          Download{{11, "https://vip.tirtapasarnusa.id/export", proposed}},
          Completed{{5, false, wv::WebError::kOperationCanceled}},
          DownloadState{11, wv::DownloadState::kInProgress},
          DownloadState{11, wv::DownloadState::kCompleted},
          DownloadState{11, wv::DownloadState::kCompleted},  // reported once
      }),
      (Log{"nav main action https://vip.tirtapasarnusa.id/export",
           "load-started https://vip.tirtapasarnusa.id/export",
           "download-requested #11 https://vip.tirtapasarnusa.id/export name=laporan.pdf main",
           "-> save " + reserved, "load-became-download https://vip.tirtapasarnusa.id/",
           "download-finished #11 https://vip.tirtapasarnusa.id/export path=" + reserved + " ok"}));

  // An outside frame's attachment: the handler refuses it, nothing is written, it ends at once
  // and the web view's own end of it is not reported again.
  EXPECT_EQ(
      replay({
          FrameStart{9, nav(60, "https://ads.example.net/frame")},
          FrameLoading{9, {60, false}},
          FrameCompleted{9, {60, true, wv::WebError::kNone}},
          FrameStart{9, nav(61, "https://ads.example.net/pwned.txt")},
          Download{{12, "https://ads.example.net/pwned.txt", "C:\\D\\pwned.txt"}},
          DownloadState{12, wv::DownloadState::kInterrupted},
      }),
      (Log{"nav sub action https://ads.example.net/frame",
           "nav sub action https://ads.example.net/pwned.txt",
           "download-requested #12 https://ads.example.net/pwned.txt name=pwned.txt frame "
           "https://ads.example.net/pwned.txt in https://ads.example.net/frame",
           "download-finished #12 https://ads.example.net/pwned.txt path= failed", "-> cancel"}));

  // A download no navigation explains (a link with `download`): frame unknown; interrupted.
  EXPECT_EQ(
      replay({Download{{13, "blob:https://vip.tirtapasarnusa.id/1", "C:\\D\\chart.png"}},
              DownloadState{13, wv::DownloadState::kInterrupted}}),
      (Log{"download-requested #13 blob:https://vip.tirtapasarnusa.id/1 name=chart.png unknown",
           "-> save C:\\Users\\J\xC3\xB6rg\\Downloads\\reserved chart.png",
           "download-finished #13 blob:https://vip.tirtapasarnusa.id/1 path=C:\\Users\\J\xC3\xB6"
           "rg\\Downloads\\reserved chart.png failed"}));
  // The operation's own final path wins when it reports one.
  replay({Download{{14, "https://vip.tirtapasarnusa.id/a.csv", "C:\\D\\a.csv"}}});
  log.clear();
  wv::on_download_state_changed(view, 14, wv::DownloadState::kCompleted, "C:\\D\\a (1).csv");
  EXPECT_EQ(
      log,
      Log{"download-finished #14 https://vip.tirtapasarnusa.id/a.csv path=C:\\D\\a (1).csv ok"});
}

TEST_F(Adapter, WithoutADownloadHandlerTheWebViewKeepsItsOwn) {
  view.handlers.download = nullptr;
  const auto a = wv::on_download_starting(view, {1, "https://x/", "C:\\D\\x"});
  EXPECT_FALSE(a.cancel);
  EXPECT_FALSE(a.handled);
  EXPECT_EQ(a.result_file_path, "C:\\D\\x");
}

TEST_F(Adapter, PermissionRequestsCarryTheirFrameAndADeferredAnswer) {
  showing("https://vip.tirtapasarnusa.id/feed");
  const auto notifications = wv::WebPermission::kNotifications;
  EXPECT_EQ(replay({Permission{{notifications, "https://ads.example.net", true, true}},
                    Permission{{notifications, "https://vip.tirtapasarnusa.id", false, false}}}),
            (Log{"decide-permission 0 page=https://vip.tirtapasarnusa.id/feed "
                 "frame=https://ads.example.net sub",
                 "-> deny",
                 "decide-permission 0 page=https://vip.tirtapasarnusa.id/feed "
                 "frame=https://vip.tirtapasarnusa.id main",
                 "-> defer vip.tirtapasarnusa.id"}));
  // The member's answer completes the deferral; a prompt closed without one refuses this time
  // and is not remembered.
  EXPECT_EQ(wv::finish_permission(view, "vip.tirtapasarnusa.id", true),
            wv::PermissionDecision::State::kAllow);
  EXPECT_EQ(wv::finish_permission(view, "vip.tirtapasarnusa.id", false),
            wv::PermissionDecision::State::kDeny);
  EXPECT_EQ(wv::finish_permission(view, "vip.tirtapasarnusa.id", std::nullopt),
            wv::PermissionDecision::State::kDeny);
  EXPECT_EQ(log,
            (Log{"answered vip.tirtapasarnusa.id allow", "answered vip.tirtapasarnusa.id deny"}));

  // Nobody deciding refuses everything.
  options.decide_permission = nullptr;
  const auto d = wv::on_permission_requested(view, {wv::WebPermission::kCamera, "https://x", true});
  EXPECT_EQ(d.state, wv::PermissionDecision::State::kDeny);
}

TEST_F(Adapter, ARendererCrashReloadsThePageSpreadOut) {
  showing("https://vip.tirtapasarnusa.id/feed");
  const auto crash = wv::ProcessFailure::kRenderProcessExited;
  EXPECT_EQ(replay({Failed{crash, 0s}, Failed{crash, 1s}, Failed{crash, 2s}, Failed{crash, 3s},
                    // a frame's renderer, a helper process: the runtime's business
                    Failed{wv::ProcessFailure::kFrameRenderProcessExited, 4s},
                    Failed{wv::ProcessFailure::kOther, 4s}}),
            (Log{"load-later https://vip.tirtapasarnusa.id/feed 0ms",
                 "load-later https://vip.tirtapasarnusa.id/feed 0ms",
                 "load-later https://vip.tirtapasarnusa.id/feed 0ms",
                 "error-page https://vip.tirtapasarnusa.id/feed crashed",
                 "navigate tpn-asset://localhost/error.html"}));

  // While the next page was loading: the start page.
  view.reloads = {};
  EXPECT_EQ(replay({Start{nav(8, "https://vip.tirtapasarnusa.id/next")}, Failed{crash, 70s}}),
            (Log{"nav main action https://vip.tirtapasarnusa.id/next",
                 "load-started https://vip.tirtapasarnusa.id/next",
                 "load-later tpn-asset://localhost/login.html 0ms"}));

  // A hang is reloaded once it has lasted kUnresponsiveGrace without a break.
  view.reloads = {};
  const auto hang = wv::ProcessFailure::kRenderProcessUnresponsive;
  EXPECT_EQ(replay({Failed{hang, 100s}, Failed{hang, 105s},
                    Failed{hang, 125s},  // a new hang: the gap broke the first
                    Failed{hang, 130s}, Failed{hang, 135s}, Failed{hang, 140s}}),
            (Log{"load-later https://vip.tirtapasarnusa.id/feed 0ms"}));
}

TEST_F(Adapter, ABrowserProcessExitRecreatesTheControllerAndEndsWhatItWasDoing) {
  showing("https://vip.tirtapasarnusa.id/feed");
  auto asked = wv::cookies_for_url(view, "https://vip.tirtapasarnusa.id/login?app=1");
  replay({Download{{21, "https://vip.tirtapasarnusa.id/x.csv", "C:\\D\\x.csv"}},
          Start{nav(9, "https://vip.tirtapasarnusa.id/next")}});
  EXPECT_EQ(replay({Failed{wv::ProcessFailure::kBrowserProcessExited, 0s}}),
            (Log{"download-finished #21 https://vip.tirtapasarnusa.id/x.csv "
                 "path=C:\\Users\\J\xC3\xB6rg\\Downloads\\reserved x.csv failed",
                 "recreate 0ms"}));
  ASSERT_EQ(asked.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(asked.get().error);
  // The dead controller's late answer changes nothing.
  ASSERT_EQ(cookie_callbacks.size(), 1u);
  cookie_callbacks[0](CookieAnswer{{{"tpn_vip_sid", "late"}}, std::nullopt});

  // Until the new controller exists, what the client asks waits; then the window's scripts
  // come first, the page that was loading (the start page) next, then the rest in order.
  log.clear();
  wv::eval(view, "mark()");
  auto later = wv::cookies_for_url(view, "https://vip.tirtapasarnusa.id/");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(replay({ControllerCreated{}}),
            (Log{"add-script init", "add-script frames", "add-script page",
                 "navigate tpn-asset://localhost/login.html", "execute mark()",
                 "get-cookies https://vip.tirtapasarnusa.id/"}));
  cookie_callbacks.back()(CookieAnswer{{{"tpn_vip_sid", "s"}}, std::nullopt});
  ASSERT_EQ(later.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(later.get().cookies.at(0).value, "s");
}

TEST_F(Adapter, ABrowserProcessThatKeepsEndingGetsTheErrorPage) {
  showing("https://vip.tirtapasarnusa.id/feed");
  const auto exited = wv::ProcessFailure::kBrowserProcessExited;
  const Log made_again{"add-script init", "add-script frames", "add-script page",
                       "navigate https://vip.tirtapasarnusa.id/feed"};
  for (const auto at : {0s, 1s, 2s}) {
    EXPECT_EQ(replay({Failed{exited, at}}), Log{"recreate 0ms"});
    EXPECT_EQ(replay({ControllerCreated{}}), made_again);
  }
  // The reloads of the minute are spent: the controller is made again for the error page, not
  // for the page that keeps failing.
  EXPECT_EQ(replay({Failed{exited, 3s}}),
            (Log{"error-page https://vip.tirtapasarnusa.id/feed crashed", "recreate 0ms"}));
  EXPECT_EQ(replay({ControllerCreated{}}),
            (Log{"add-script init", "add-script frames", "add-script page",
                 "navigate tpn-asset://localhost/error.html"}));
}

TEST_F(Adapter, EveryControllerGetsTheWindowsScriptsInOrder) {
  replay({ControllerCreated{}});
  EXPECT_EQ(scripts, (std::vector<std::string>{wv::top_frame_script("INIT"),
                                               wv::frame_script("FRAMES", "tpnFrameNav"), "PAGE"}));

  // What is asked waits until every script of the controller is in: a navigation started before
  // would load its page without them. A closed controller's late completion counts for nothing.
  replay({Failed{wv::ProcessFailure::kBrowserProcessExited, 0s}});
  wv::eval(view, "mark()");
  log.clear();
  wv::on_controller_created(view);
  EXPECT_EQ(log, (Log{"add-script init", "add-script frames", "add-script page"}));
  log.clear();
  ASSERT_EQ(script_of.size(), 6u);
  wv::on_document_script_added(view, script_of[0]);  // the first controller's
  wv::on_document_script_added(view, script_of[3]);
  wv::on_document_script_added(view, script_of[4]);
  wv::eval(view, "later()");
  EXPECT_TRUE(log.empty());
  wv::on_document_script_added(view, script_of[5]);
  EXPECT_EQ(
      log, (Log{"navigate tpn-asset://localhost/login.html", "execute mark()", "execute later()"}));
  // A window without scripts adds none.
  scripts.clear();
  wv::View bare = wv::make_view({}, options, view.controls);
  wv::on_controller_created(bare);
  EXPECT_TRUE(scripts.empty());
}

TEST_F(Adapter, TheCookieQueryBeforeTheControllerWaitsForIt) {
  wv::navigate(view, "tpn-asset://localhost/login.html");
  auto early = wv::cookies_for_url(view, "https://vip.tirtapasarnusa.id/login?app=1");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(early.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(replay({ControllerCreated{}}),
            (Log{"add-script init", "add-script frames", "add-script page",
                 "navigate tpn-asset://localhost/login.html",
                 "get-cookies https://vip.tirtapasarnusa.id/login?app=1"}));
  cookie_callbacks.at(0)(CookieAnswer{{}, std::nullopt});
  EXPECT_EQ(early.wait_for(0s), std::future_status::ready);

  // No controller at all: the waiting query gets the error, not silence.
  wv::View other = wv::make_view({}, options, {});
  auto never = wv::cookies_for_url(other, "https://vip.tirtapasarnusa.id/");
  wv::on_controller_failed(other, "the WebView2 Runtime is not installed (0x80070002)");
  ASSERT_EQ(never.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(never.get().error, "the WebView2 Runtime is not installed (0x80070002)");
}

TEST_F(Adapter, NewWindowsAreAlwaysHandled) {
  EXPECT_TRUE(wv::on_new_window_requested(view, {"https://vip.tirtapasarnusa.id/t/1", true}));
  EXPECT_EQ(log, Log{"new-window https://vip.tirtapasarnusa.id/t/1"});
}

TEST_F(Adapter, FrameMessagesComeInTheirEnvelopeAndFramesCannotClaimTheTop) {
  const auto envelope = [](const std::string& handler, const std::string& text) {
    return nlohmann::json{{"h", handler}, {"m", text}}.dump();
  };
  const std::string claim = R"({"self":true,"t":"go","top":true,"url":"u"})";
  wv::on_web_message(view, {envelope("tpnFrameNav", claim), false});
  wv::on_web_message(view, {envelope("tpnFrameNav", claim), true});
  wv::on_web_message(view, {envelope("tpnFrameNav", "not json"), true});
  // Not ours: another handler's name, no envelope, a page's own message.
  wv::on_web_message(view, {envelope("other", claim), false});
  wv::on_web_message(view, {claim, false});
  wv::on_web_message(view, {"\"hello\"", false});
  wv::on_web_message(view, {R"({"h":"tpnFrameNav","m":7})", false});
  EXPECT_EQ(log, (Log{"message " + claim,
                      "message " + std::string(R"({"self":false,"t":"go","top":true,"url":"u"})"),
                      "message not json"}));
}

TEST_F(Adapter, TheLocalPagesAreServedUnderTheClientsScheme) {
  options.find_asset = [](std::string_view path) -> std::optional<tpn::shell::Asset> {
    if (path == "/login.html") return tpn::shell::Asset{"<html>", "text/html; charset=utf-8"};
    return std::nullopt;
  };
  // The window's own pages come first, with their query.
  view.handlers.local_page = [](std::string_view path,
                                std::string_view query) -> std::optional<tpn::shell::Asset> {
    if (path != "/error.html") return std::nullopt;
    return tpn::shell::Asset{"error " + std::string(query), "text/html; charset=utf-8"};
  };
  struct Row {
    const char* uri;
    const char* method;
    int status;
    const char* body;
  } rows[] = {
      {"tpn-asset://localhost/login.html", "GET", 200, "<html>"},
      {"TPN-Asset://LOCALHOST/login.html?lang=en#top", "GET", 200, "<html>"},
      {"tpn-asset://localhost/login.html", "HEAD", 200, ""},
      {"tpn-asset://localhost/error.html?kind=tls&url=https%3A%2F%2Fx%2F#top", "GET", 200,
       "error kind=tls&url=https%3A%2F%2Fx%2F"},
      {"tpn-asset://localhost/error.html", "GET", 200, "error "},
      {"tpn-asset://localhost/login.html", "POST", 405, ""},
      {"tpn-asset://localhost/missing.png", "GET", 404, "not found"},
      {"tpn-asset://localhost", "GET", 404, "not found"},
      {"tpn-asset://evil.example/login.html", "GET", 404, "not found"},
      {"tpn-asset://localhost.evil.example/login.html", "GET", 404, "not found"},
      {"tpn-asset://localhost:8080/login.html", "GET", 404, "not found"},
      {"http://localhost/login.html", "GET", 404, "not found"},
      {"tpn-asset-x://localhost/login.html", "GET", 404, "not found"},
      {"tpn-asset:/localhost/login.html", "GET", 404, "not found"},
  };
  for (const Row& r : rows) {
    const auto res = wv::on_web_resource_requested(view, {r.uri, r.method});
    EXPECT_EQ(res.status, r.status) << r.uri << " " << r.method;
    EXPECT_EQ(res.body, r.body) << r.uri << " " << r.method;
  }
  const auto ok = wv::on_web_resource_requested(view, {"tpn-asset://localhost/login.html", "GET"});
  EXPECT_EQ(ok.headers,
            "Content-Type: text/html; charset=utf-8\r\nContent-Length: 6\r\n"
            "X-Content-Type-Options: nosniff\r\nCache-Control: no-store");
}

TEST_F(Adapter, TheEnvironmentAlwaysGetsTheClientsDataFolder) {
  struct Row {
    const char* local_app_data;
    const char* folder;  // nullptr: refused
  } rows[] = {
      {"C:\\Users\\J\xC3\xB6rg\\AppData\\Local",
       "C:\\Users\\J\xC3\xB6rg\\AppData\\Local\\id.tirtapasarnusa.desktop"},
      {"C:\\Users\\a\\AppData\\Local\\\\",
       "C:\\Users\\a\\AppData\\Local\\id.tirtapasarnusa.desktop"},
      {"D:\\", "D:\\id.tirtapasarnusa.desktop"},
      {"\\\\server\\profiles\\a\\Local",
       "\\\\server\\profiles\\a\\Local\\id.tirtapasarnusa.desktop"},
      {"", nullptr},
      {"AppData\\Local", nullptr},
      {"C:", nullptr},
      {"/home/a/.local", nullptr},
  };
  for (const Row& r : rows) {
    std::string error;
    const auto spec = wv::environment_spec(options, r.local_app_data, &error);
    if (r.folder == nullptr) {
      EXPECT_FALSE(spec) << r.local_app_data;
      EXPECT_FALSE(error.empty()) << r.local_app_data;
      continue;
    }
    ASSERT_TRUE(spec) << r.local_app_data;
    EXPECT_EQ(spec->user_data_folder, r.folder);
    ASSERT_EQ(spec->schemes.size(), 1u);
    EXPECT_EQ(spec->schemes[0].name, "tpn-asset");
    EXPECT_TRUE(spec->schemes[0].treat_as_secure);
    EXPECT_EQ(spec->asset_filter, "tpn-asset://*");
  }
  EXPECT_EQ(wv::describe_environment_failure(0x80070002u),
            "the WebView2 Runtime is not installed (0x80070002)");
  EXPECT_EQ(wv::describe_environment_failure(0x80004005u),
            "cannot start the web view (0x80004005)");
}

TEST(AdapterScripts, WrapTheWindowsScriptsForEveryFrame) {
  const std::string top = wv::top_frame_script("window.__X__ = 1;");
  EXPECT_TRUE(top.starts_with("(function () {\nif (window.top !== window) return;\n"));
  EXPECT_NE(top.find("window.__X__ = 1;"), std::string::npos);
  const std::string frames = wv::frame_script("SCRIPT();", "tpn\"Nav");
  EXPECT_NE(frames.find("var name = \"tpn\\\"Nav\";"), std::string::npos);
  EXPECT_LT(frames.find("defineProperty(window, 'webkit'"), frames.find("SCRIPT();"));
  EXPECT_LT(frames.find("SCRIPT();"), frames.find("delete window.webkit"));
}

// The adapter in front of the client's own main-window handlers (window/, downloads/), with the
// recording fake of the shell behind them: what the member meets on Windows.
class WithTheClientsHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    tpn::shell::fake::reset();
    tpn::shell::fake::open_window("main");
    tpn::shell::fake::set_user_folders(tpn::path_to_utf8(folder), tpn::path_to_utf8(temp.path()));
    options.app_id = "id.tirtapasarnusa.desktop";
    options.asset_scheme = "tpn-asset";
    wv::Controls controls;
    controls.navigate = [this](const std::string& url) { asked.push_back("navigate " + url); };
    view = wv::make_view(tpn::window::main_window_spec(app), options, std::move(controls));
    wv::on_controller_created(view);
  }
  void TearDown() override { tpn::drain(app->runtime); }

  // The frame announcer's report of a click, as the frame script posts it.
  void clicked(const std::string& url, bool in_top_document) {
    const std::string report =
        nlohmann::json{{"t", "go"}, {"url", url}, {"top", true}, {"self", in_top_document}}.dump();
    wv::on_web_message(
        view,
        {nlohmann::json{{"h", std::string(tpn::nav::kAnnouncementHandler)}, {"m", report}}.dump(),
         false});
  }
  std::vector<std::string> opened() {
    tpn::drain(app->runtime);
    std::vector<std::string> out;
    for (const auto& c : tpn::shell::fake::calls()) {
      if (c.starts_with("open-external ")) out.push_back(c);
    }
    return out;
  }
  std::set<std::string> folder_names() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      names.insert(tpn::path_to_utf8(e.path().filename()));
    return names;
  }

  tpn::testing::TempDir temp{"tpn-wv-"};
  const std::filesystem::path folder = temp.path() / "Downloads";
  tpn::App app = std::make_shared<tpn::AppCore>(tpn::build_config());
  tpn::shell::RunOptions options;
  wv::View view;
  std::vector<std::string> asked;  // of the web view
};

TEST_F(WithTheClientsHandlers, TwoDownloadsAtOnceEachEndInTheirOwnFile) {
  const std::string page_export = "https://vip.tirtapasarnusa.id/export.csv";
  ASSERT_TRUE(wv::on_navigation_starting(view, nav(1, page_export, false, true)));
  const auto a = wv::on_download_starting(view, {101, page_export, "C:\\D\\laporan.csv"});
  wv::on_navigation_completed(view, {1, false, wv::WebError::kOperationCanceled});
  // While it runs, a chart made by the page is saved too.
  const auto b = wv::on_download_starting(
      view, {102, "blob:https://vip.tirtapasarnusa.id/5e1d", "C:\\D\\grafik.png"});
  ASSERT_FALSE(a.cancel);
  ASSERT_FALSE(b.cancel);
  ASSERT_NE(a.result_file_path, b.result_file_path);
  // The web view writes each into the file it was given; the chart ends first.
  std::ofstream(tpn::path_from_utf8(a.result_file_path), std::ios::binary) << "tanggal,harga";
  std::ofstream(tpn::path_from_utf8(b.result_file_path), std::ios::binary) << "PNG";
  wv::on_download_state_changed(view, 102, wv::DownloadState::kCompleted);
  wv::on_download_state_changed(view, 101, wv::DownloadState::kCompleted);
  tpn::drain(app->runtime);

  EXPECT_EQ(folder_names(), (std::set<std::string>{"laporan.csv", "grafik.png"}));
  const auto read = [this](const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read("laporan.csv"), "tanggal,harga");
  EXPECT_EQ(read("grafik.png"), "PNG");
  EXPECT_EQ(app->last_download.path.copy(), folder / "laporan.csv");
}

TEST_F(WithTheClientsHandlers, TheSignInStartReachedThroughARedirectOfAnOwnClickGoesToTheBrowser) {
  const std::string start = "https://www.tirtapasarnusa.id/auth/google?n=1";
  struct Case {
    const char* what;
    std::string page;      // the link clicked, which redirects to the sign-in start
    bool in_top_document;  // the click was the top document's own, not a frame's
    bool handed_off;
  } cases[] = {
      {"own click", "https://www.tirtapasarnusa.id/masuk/google", true, true},
      {"a frame's link into the top frame", "https://www.tirtapasarnusa.id/masuk/google?f=1", false,
       false},
  };
  std::uint64_t id = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tpn::shell::fake::reset();
    tpn::shell::fake::open_window("main");
    const auto before = std::chrono::steady_clock::now() - 30s;
    app->login.pending.replace({"v-in-progress", "https://www.tirtapasarnusa.id", before});
    ++id;
    clicked(c.page, c.in_top_document);
    EXPECT_TRUE(wv::on_navigation_starting(view, nav(id, c.page, false, true)));
    // The hop to the sign-in start is refused in the window either way.
    EXPECT_FALSE(wv::on_navigation_starting(view, nav(id, start, true)));
    wv::on_navigation_completed(view, {id, false, wv::WebError::kOperationCanceled});
    const auto login = app->login.pending.copy();
    ASSERT_TRUE(login.has_value());
    if (c.handed_off) {
      ASSERT_EQ(opened().size(), 1u);
      EXPECT_TRUE(opened()[0].starts_with("open-external " + start + "&app=1&cc=")) << opened()[0];
      EXPECT_NE(login->verifier, "v-in-progress");
    } else {
      EXPECT_TRUE(opened().empty());
      EXPECT_EQ(login->verifier, "v-in-progress");
    }
  }
}

}  // namespace
