#include "shell/gtk/web_view.h"

#include <chrono>
#include <cstdio>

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
        if (main_frame) w->became_download = true;
        // Ignoring the response ends the navigation as a download does, without an error page.
        if (main_frame && fetch_instead_of_download(*w, resp)) {
          webkit_policy_decision_ignore(decision);
        } else {
          webkit_policy_decision_download(decision);
        }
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
// it, the page stays as it was: no error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->handlers.navigation || uri == nullptr || !frames::failed_before_response(error))
    return FALSE;
  NavigationRequest req;
  req.url = uri;
  req.frame = FrameKind::kMain;
  req.stage = NavigationStage::kFailed;
  return w->handlers.navigation(req) ? FALSE : TRUE;
}

// The web process ended (crashed, or killed for its memory): the view shows a stale picture or
// nothing and takes no input until it loads a page again. Load the page it showed, spread out
// so that a web process that keeps ending cannot make a loop (see shell/recovery.h).
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const Recovery plan = plan_recovery(w->reloads, std::chrono::steady_clock::now(), w->shown_url,
                                      w->loading_next, w->start_url);
  std::fprintf(stderr, "the web process ended (%s); loading %s again in %lld ms\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit", plan.url.c_str(),
               static_cast<long long>(plan.delay.count()));
  w->loading_next = false;
  workaround::loading_cover::hide(*w);
  if (w->reload_source != 0) g_source_remove(w->reload_source);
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

void apply_view_settings(Window& w) {
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  // Paint on the CPU. The GPU path loads the GL driver and its buffers into the web process for
  // pages that are text, tables and pictures; WebGL, canvas, video and 3D transforms still work.
  // Measured 2026-12-18 with bench/startup (10 starts, WebKitGTK 2.50.6 under Xvfb): the web
  // process 184 -> 92 MiB PSS, the whole client 298 -> 214 MiB PSS (1.05x -> 0.75x the
  // reference browser's), private memory 202 -> 124 MiB; start-up times unchanged.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void connect_web_view(Window& w) {
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), &w);
}

}  // namespace tpn::shell
