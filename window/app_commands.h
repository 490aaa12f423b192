// The actions behind the app command URLs, and the page-load hooks of the update subsystem.
#pragma once

#include "app/app.h"
#include "window/navigation.h"

namespace tpn::window {

// Carries out one recognised app command.
void run_command(const App& app, nav::Command command);

// Starts installing the pending update of UpdateState, if there is one.
void start_update_installation(const App& app);

// Brings the update banner of the current page in line with UpdateState.
void refresh_update_banner(const App& app);

// Shows the what's-new panel in the current page when the running version has notes to show.
void offer_whats_new(const App& app);

}  // namespace tpn::window
