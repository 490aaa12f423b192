// The setup step and the second-start handler: what the shell runs on the event-loop thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace tpn {

// Creates the main window with its script and handlers, starts the start-page check,
// registers the URL scheme (a packaged client clears a portable copy's registration instead),
// subscribes the deep-link handler and starts the update check.
// An error ends the start.
std::optional<std::string> setup(const App& app);

// The first instance's own arguments, seen while the services start.
void on_first_start(std::vector<std::string> args);

// A second start handed over its arguments and working directory.
void on_second_start(const App& app, std::vector<std::string> args, std::string cwd);

}  // namespace tpn
