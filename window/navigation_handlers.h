// The main window's navigation and new-window handlers: they attribute each navigation to a
// frame (frame_attribution.h), ask the navigation policy when it is the main frame's, and carry
// out the one effect the policy returns, through the shell and the runtime.
//
// The overlay of an allowed main-frame navigation is raised only when the main frame actually
// starts the load: the web view decides a main-frame navigation right before it starts loading
// it, so the overlay raised is the one the latest main-frame decision asked for. The address the
// web view reports when a load starts cannot tell which decision it was: for loads that the page
// itself starts it is still the address of the page being left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"
#include "shell/shell.h"
#include "window/navigation.h"

namespace tpn::window {

// What the latest main-frame decision asked for when its load starts: the page counter to raise
// the overlay with, or nothing. Event-loop thread only.
struct PendingOverlays {
  std::optional<std::uint64_t> counter;
  // The main frame's navigation that is loading (the latest one let go that loads a new
  // document) is its own, or a redirect hop of its own, and no navigation of a frame not yet
  // known and no main-frame response has been seen since: a redirect hop now belongs to it.
  bool own_in_flight = false;
};

// The announcements of the main window's frames and of the client's own navigations. One per
// process, like the window; it guards itself.
nav::AnnouncementStore& frame_announcements();

// Returns whether the web view may go ahead (at the failed stage: show its error page).
bool on_navigation(const App& app, PendingOverlays& pending, nav::AnnouncementStore& announcements,
                   const shell::NavigationRequest& req);
// A message of the frame announcer script.
void on_frame_message(nav::AnnouncementStore& announcements, const std::string& message);
// Navigates the main window as the client (any thread): the navigation counts as the main
// frame's own. With `for_page` it carries out a page's request for a new window, which any
// frame may have made: the policy decides it at once, but runs no command for it.
bool navigate_main_window(std::string url, bool for_page = false);
// The main frame started a load (the web view reports `url`, which may still be the address of
// the page being left): raise the overlay that the latest decision asked for, once.
void on_main_frame_load_started(const App& app, PendingOverlays& pending, const std::string& url);
// A page asked for a new window; none is created. The announcements tell whether the top
// frame's own document asked (the one case in which the sign-in start is handed off).
void on_new_window(const App& app, nav::AnnouncementStore& announcements, const std::string& url);

// Carries out one effect of the policy.
void carry_out(const App& app, const nav::Effect& effect);
// After a 50 ms pause, navigates the main window (if it still exists) to `url`, as
// navigate_main_window() does.
void start_deferred_navigation(const App& app, std::string url, bool for_page);
// Hands a URL to the system opener when its scheme is one the opener may get.
void open_externally(std::string_view url);

}  // namespace tpn::window
