// The main window's navigation and new-window handlers: they ask the navigation policy and
// carry out the one effect it returns, through the shell and the runtime.
//
// The web view asks about sub-frame navigations too, and at the start of a navigation it does
// not say which frame it is for; when the response arrives it does. So that the policy governs
// top-level navigations only:
//  - a navigation the policy allows goes ahead at once; its loading overlay is raised only when
//    the main frame actually starts a load (sub-frames never start a main-frame load). The web
//    view decides a main-frame navigation right before it starts loading it, so the overlay
//    raised is the one the latest decision asked for. The address the web view reports when a
//    load starts cannot tell which decision it was: for loads that the page itself starts (link
//    clicks, scripts) it is still the address of the page being left;
//  - a navigation the policy refuses is refused at once when the answer cannot depend on the
//    frame: anything but a plain web address, app commands, the sign-in start, the bare service
//    domain, and links the user clicked or forms the user submitted;
//  - the empty documents that frames start on ("about:blank", "about:srcdoc") are left alone;
//  - any other web address the policy would refuse (a script or a redirect taking a frame to a
//    host outside the service) goes ahead until its response arrives: a main-frame document is
//    refused there and handed to the system opener, a sub-frame document is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"
#include "shell/shell.h"
#include "window/navigation.h"

namespace tpn::window {

// What the latest navigation decision asked for when its load starts: the page counter to raise
// the overlay with, or nothing. Event-loop thread only.
struct PendingOverlays {
  std::optional<std::uint64_t> counter;
};

// Returns whether the web view may go ahead.
bool on_navigation(const App& app, PendingOverlays& pending, const shell::NavigationRequest& req);
// The main frame started a load (the web view reports `url`, which may still be the address of
// the page being left): raise the overlay that the latest decision asked for, once.
void on_main_frame_load_started(const App& app, PendingOverlays& pending, const std::string& url);
// A page asked for a new window; none is created.
void on_new_window(const App& app, const std::string& url);

// Carries out one effect of the policy.
void carry_out(const App& app, const nav::Effect& effect);
// After a 50 ms pause, navigates the main window (if it still exists) to `url`.
void start_deferred_navigation(const App& app, std::string url);
// Hands a URL to the system opener when its scheme is one the opener may get.
void open_externally(std::string_view url);

}  // namespace tpn::window
