// The actions behind the app command URLs.
#pragma once

#include "app/app.h"
#include "window/navigation.h"

namespace tpn::window {

// Carries out one recognised app command.
void run_command(const App& app, nav::Command command);

}  // namespace tpn::window
