#include "shell/gtk/web_view.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "app/text.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/frame_navigation.h"
#include "shell/gtk/glib_owned.h"
#include "shell/gtk/loading_cover.h"

namespace tpn::shell {

namespace {

NavigationKind kind_of(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationKind::kLinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationKind::kFormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationKind::kBackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationKind::kReload;
    default:
      return NavigationKind::kOther;
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<Window*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      NavigationRequest req;
      req.url = request_uri(webkit_navigation_action_get_request(action));
      req.fetch_dest = frames::fetch_dest(webkit_navigation_action_get_request(action));
      req.kind = kind_of(action);
      req.user_gesture = webkit_navigation_action_is_user_gesture(action);
      if (!w->handlers.navigation || w->handlers.navigation(req)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const std::string url = request_uri(webkit_navigation_action_get_request(action));
      webkit_policy_decision_ignore(decision);
      if (w->handlers.new_window) w->handlers.new_window(url);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(resp);
      NavigationRequest req;
      req.url = request_uri(webkit_response_policy_decision_get_request(resp));
      req.frame = main_frame ? FrameKind::kMain : FrameKind::kSub;
      req.stage = NavigationStage::kResponse;
      // Asked before the download check: a refused response is neither shown nor downloaded.
      if (w->handlers.navigation && !w->handlers.navigation(req)) {
        webkit_policy_decision_ignore(decision);
      } else if (is_saved_as_download(resp)) {
        if (main_frame) {
          w->became_download = true;
          w->main_frame_download = req.url;
        } else {
          w->frame_download = req.url;
        }
        webkit_policy_decision_download(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A script asked for a new window (window.open): never create one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const std::string url = request_uri(webkit_navigation_action_get_request(action));
  if (w->handlers.new_window) w->handlers.new_window(url);
  return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  workaround::loading_cover::on_load(*w, event);
  // A navigation that became a download still reports a finished load, for the old page.
  if (event == WEBKIT_LOAD_STARTED) w->became_download = false;
  const bool became_download = event == WEBKIT_LOAD_FINISHED && w->became_download;
  if (event == WEBKIT_LOAD_FINISHED) w->became_download = false;
  const gchar* uri = webkit_web_view_get_uri(view);
  const std::string url = uri != nullptr ? uri : "";
  if (event == WEBKIT_LOAD_COMMITTED) w->shown_url = url;
  if (!w->handlers.page_load) return;
  if (event == WEBKIT_LOAD_STARTED) w->handlers.page_load(url, LoadEvent::kStarted);
  if (event == WEBKIT_LOAD_FINISHED) {
    w->handlers.page_load(url, became_download ? LoadEvent::kBecameDownload : LoadEvent::kFinished);
  }
}

// A main-frame navigation failed. When it failed before its response and the client refuses
// it, the page stays as it was: no error page. Otherwise the client may show its own.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (uri == nullptr || !frames::failed_before_response(error)) return FALSE;
  NavigationRequest req;
  req.url = uri;
  req.frame = FrameKind::kMain;
  req.stage = NavigationStage::kFailed;
  if (w->handlers.navigation && !w->handlers.navigation(req)) return TRUE;
  const LoadFailure kind = frames::failure_kind(error);
  return w->handlers.load_failed && w->handlers.load_failed(uri, kind) ? TRUE : FALSE;
}

// The system's network changed; a window may retry a page that failed for want of it.
void on_network_changed(GNetworkMonitor*, gboolean available, gpointer view) {
  if (!available) return;
  for (auto& [label, w] : shell_state().windows.by_label) {
    if (w->view == view && w->handlers.network_available) {
      w->handlers.network_available();
      return;
    }
  }
}

// The web process ended (crashed, or killed for its memory): the view shows a stale picture or
// nothing and takes no input until it loads a page again. Load the page it showed, or, once the
// reloads of the minute are spent, the client's error page for it (see shell/recovery.h).
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const Recovery plan = plan_recovery(w->reloads, std::chrono::steady_clock::now(), w->shown_url,
                                      w->loading_next, w->start_url);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit";
  w->loading_next = false;
  workaround::loading_cover::hide(*w);
  if (w->reload_source != 0) g_source_remove(w->reload_source);
  w->reload_source = 0;
  if (plan.error_page && plan.delay.count() == 0 && w->handlers.load_failed &&
      w->handlers.load_failed(plan.url, LoadFailure::kCrashed)) {
    std::fprintf(stderr, "the web process ended (%s) again; showing the error page for %s\n", why,
                 tpn::text::one_line(plan.url).c_str());
    return;
  }
  std::fprintf(stderr, "the web process ended (%s); loading %s again in %lld ms\n", why,
               tpn::text::one_line(plan.url).c_str(), static_cast<long long>(plan.delay.count()));
  using Reload = std::pair<std::string, std::string>;  // label, url
  w->reload_source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(plan.delay.count()),
      +[](gpointer data) -> gboolean {
        const auto& [label, url] = *static_cast<Reload*>(data);
        if (Window* win = find_window(label)) {
          win->reload_source = 0;
          webkit_web_view_load_uri(win->view, url.c_str());
        }
        return G_SOURCE_REMOVE;
      },
      glib_owned::give(Reload{w->label, plan.url}), glib_owned::free<Reload>);
}

}  // namespace

namespace workaround {

// Engine seen: WebKitGTK 2.50.6. Two faults of the engine around a page's element fullscreen.
//
// 1. Once a page of a web view has made an element fullscreen, finalising that web view leaves
//    a run-loop timer behind that reaches the finalised page's painting state: the next turns
//    of the loop (the window is gone, the client is saving and ending) crash in the engine.
//    Measured with a throwaway window + web view that keeps its loop running 3 s after the
//    window is destroyed: CPU painting crashed 16 of 18 runs, 5 of 6 when the page had left
//    fullscreen first, 3 of 3 with WEBKIT_DMABUF_RENDERER_FORCE_SHM=1 and 3 of 3 with the
//    dmabuf renderer disabled; the engine's default painting crashed 2 of 14 runs on a loaded
//    machine. A web view still referenced when its window is destroyed crashed 0 of 15 runs
//    (either painting); ending its web process before the window goes, 0 of 9. So the view is kept
//    (not drawn, not in any window) until the process ends. Remove when the engine in use carries
//    the upstream fix for the missing accelerated backing store (after 2.50) and the
//    fullscreen-then-close end-to-end case passes without this.
void retire_view(WebKitWebView* view) {
  g_object_ref(view);  // never released: the process ends with it
  // The kept view's page must not act any more (load, ask for permissions) once the window
  // and what its handlers point to are gone. Ending its web process measured crash-free too.
  webkit_web_view_terminate_web_process(view);
}

// 2. Painting mode. Where GL is a software renderer (no GPU render node, or Mesa told to
//    render in software), compositing on the GPU path means rasterising on the CPU twice:
//    measured under Xvfb with llvmpipe, page-to-page loads 2.1-2.8x slower and ~270 MiB
//    private memory, against CPU painting's 0.67-0.75x the reference browser's memory after
//    start. On a real GPU the engine's default is kept: CPU painting would paint every frame
//    on the CPU. CPU painting is safe here only with retire_view() above.
//    Remove (keep the engine's default everywhere) when the engine's default costs no more
//    than CPU painting under a software renderer, re-measured with bench/startup.
bool software_gl() {
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced != nullptr && *forced != '\0' && std::string_view(forced) != "0") return true;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

// TPN_PAINTING=cpu or =engine picks one for measuring (bench/startup --variant with a wrapper).
WebKitHardwareAccelerationPolicy painting_policy() {
  const char* chosen = std::getenv("TPN_PAINTING");
  const std::string_view pick = chosen != nullptr ? chosen : "";
  if (pick == "cpu") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (pick == "engine") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  return software_gl() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                       : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
}

}  // namespace workaround

void apply_view_settings(Window& w) {
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  webkit_settings_set_hardware_acceleration_policy(settings, workaround::painting_policy());
}

void retire_view(Window& w) {
  workaround::retire_view(w.view);
}

void connect_web_view(Window& w) {
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), &w);
  // Disconnected when the view goes.
  g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                          G_CALLBACK(on_network_changed), w.view, GConnectFlags{});
}

}  // namespace tpn::shell
