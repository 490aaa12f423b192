// The Linux shell's shared records and helpers, for its own files only.
//
// The shell is a thin layer that turns the portable shell interface (shell/shell.h) into GTK,
// GIO and WebKit calls and web-view signals into handler calls. Everything that touches GTK runs
// on the event-loop thread; calls from other threads are posted there. Windows are kept by
// label; an operation on a label without a window does nothing and returns false.
//
// Where each concern lives:
//   single_instance.cc  the application: single-instance guard, first and second start, run(),
//                       signals that end the session
//   web_context.cc      the web context: per-user data and cache folders, cookies, schemes
//   asset_scheme.cc     the embedded files served under the asset scheme
//   window.cc           creating windows and the window operations of shell.h
//   web_view.cc         the web view's navigation and load signals
//   frame_navigation.cc what tells a frame's navigations from the main frame's (frame script,
//                       Sec-Fetch-Dest, the NavigationAPI feature, failures before a response)
//   loading_cover.cc    the native stand-in for the in-page loading overlay
//   downloads.cc        downloads started by the web views
//   opener.cc           the system opener (default handlers, file manager over D-Bus) and
//                       the launch context of every hand-over to another application
//   internal.cc         the records below: the one Shell, window lookup by label
//   events.cc           named events and posting to the event loop (shell/window_registry.h)
//   geometry_store.cc   remembered window geometry
//   window_icon.cc, keys.cc, find_bar.cc, permissions.cc, notifications.cc
//                       what makes a window a desktop application's (see desktop.h)
//   dialog.cc           the native dialog service (the update dialog)
//   relaunch.cc         ending the client for an update: package hand-over, exec of a new
//                       executable
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/user_dirs.h"
#include "shell/cover_schedule.h"
#include "shell/gtk/geometry_store.h"
#include "shell/listeners.h"
#include "shell/recovery.h"
#include "shell/shell.h"
#include "shell/window_registry.h"

namespace tpn::shell {

struct Window {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  Handlers handlers;
  // The main frame is loading the next page; the page on screen is not being drawn.
  bool loading_next = false;
  // The main frame's navigation under way turned into a download: the finished load that the
  // web view reports for it leaves the page on screen unchanged.
  bool became_download = false;
  // The native stand-in for the in-page loading overlay (loading_cover.cc): what runs for it,
  // and one source for each of its timers (the one-shot after a script, the poll while it
  // shows, its fade-in).
  GtkWidget* cover = nullptr;
  GtkLabel* cover_word = nullptr;
  cover::Cover cover_state;
  guint cover_wait = 0;
  guint cover_poll = 0;
  guint cover_tick = 0;
  gint64 cover_since = 0;
  // The page the window was asked to open first, the page it shows, and the reloads after its
  // web process ended (with the one waiting, if any).
  std::string start_url;
  std::string shown_url;
  ReloadLog reloads;
  guint reload_source = 0;
  // The address of the main-frame response that was last turned into a download: the download
  // it starts is the main frame's; and of the last frame's response turned into one.
  std::string main_frame_download;
  std::string frame_download;
};

struct Shell {
  RunOptions options;
  GApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitCookieManager* cookies = nullptr;
  bool started = false;
  std::optional<std::string> start_error;
  std::thread::id loop_thread;
  WindowRegistry<Window> windows;
  Listeners listeners;  // event-loop thread
  GeometryStore geometry;
  std::vector<std::string> arguments;  // as the process was started, the program first
};

Shell& shell_state();

// Whether the caller runs on the event-loop thread. Operations that touch GTK, the windows map
// or the listeners assert it (in debug builds): from other threads they must be posted.
bool on_loop_thread();
#define TPN_ASSERT_LOOP_THREAD() \
  g_assert(::tpn::shell::on_loop_thread() && "event-loop thread only; post the call instead")

// The window with `label` (event-loop thread); nullptr when none is open.
Window* find_window(std::string_view label);

// What is posted to the event-loop thread; closed when the loop has ended.
PostQueue& loop_posts();

// Runs `fn` on the event-loop thread, never inline; false when the loop has ended.
bool post_to_loop(std::function<void()> fn);

// Posts an operation on the window with `label`; false when no such window is open.
bool with_window(std::string_view label, std::function<void(Window&)> op);

// Waits for (reaps) the children the process had before it started any: those of the image an
// update's exec replaced (relaunch.cc).
void reap_inherited_children();

// The per-user base folders, by the same rule as every other per-user file of the client
// (app/user_dirs.h); the home folder from the password database when HOME is unset.
XdgDirs user_dirs();

// What hands something to another application goes out with a launch context made for the
// client's window (opener.cc), so that what opens may come to the front: the desktop makes a
// startup id (X11, DESKTOP_STARTUP_ID for the program) or an activation token (Wayland) from
// it. Every URL, file and folder the client opens goes through one.
//
// The time of the input event being handled when called from one on the event-loop thread;
// otherwise GDK_CURRENT_TIME, for which the display takes the time of the member's last input in
// the client. Taken where the request is made, before it is posted to the event loop.
guint32 triggering_time();
// A new launch context (the caller unrefs it) for the display and screen of the client's active
// window, or any open one, at `time` (event-loop thread).
GAppLaunchContext* launch_context(guint32 time);

// The URI of a request, or "" when there is none.
std::string request_uri(WebKitURIRequest* request);

}  // namespace tpn::shell
