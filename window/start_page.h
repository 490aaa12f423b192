// The start-page check: on a thread of its own, asks the main web view for the cookies of the
// member-area login address, moves on there when the sign-in cookie is present, then shows
// and focuses the window.
#pragma once

#include <span>

#include "app/app.h"
#include "shell/shell.h"

namespace tpn::window {

// True when one of the cookies is named exactly like the member area's sign-in cookie.
bool has_sign_in_cookie(std::span<const shell::Cookie> cookies);

// The thread body. Blocks on an answer produced on the event-loop thread: never call it there.
void run_start_page_check(App app);

// Starts the check on a new, detached thread.
void start_start_page_check(const App& app);

}  // namespace tpn::window
