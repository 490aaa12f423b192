// The start-page check: the cookies of the member-area login address are asked for first thing in
// the setup step, before the main window is made, so that the answer comes while the window and
// its web view start; on a thread of its own, the check waits for that answer, moves on there
// when the sign-in cookie is present, then shows and focuses the window.
#pragma once

#include <future>
#include <span>

#include "app/app.h"
#include "shell/shell.h"

namespace tpn::window {

// True when one of the cookies is named exactly like the member area's sign-in cookie.
bool has_sign_in_cookie(std::span<const shell::Cookie> cookies);

// Asks for the cookies the check decides on (event-loop thread, before the main window is made).
std::future<shell::CookieAnswer> ask_start_page_cookies(const App& app);

// The thread body: `cookies` is the answer ask_start_page_cookies(app) asked for. Blocks on it (it
// is produced on the event-loop thread): never call it there.
void run_start_page_check(App app, std::future<shell::CookieAnswer> cookies);

// Starts the check on a new, detached thread.
void start_start_page_check(const App& app, std::future<shell::CookieAnswer> cookies);

}  // namespace tpn::window
