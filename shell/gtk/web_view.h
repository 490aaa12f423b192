// The web view's signals, turned into the window's handler calls: navigation decisions, new
// windows (never created) and page loads.
#pragma once

#include "shell/gtk/internal.h"

namespace tpn::shell {

// Sets the web view's settings chosen for the one service it shows.
void apply_view_settings(Window& w);

// The window of `w` is being destroyed (its handlers on the view are off): keeps the web view
// object, with its page ended, until the process ends (see workaround::retire_view).
void retire_view(Window& w);

// Connects the handlers of `w` to its web view's signals.
void connect_web_view(Window& w);

}  // namespace tpn::shell
