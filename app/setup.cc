/*
 * Creates the main window, then starts the start page check only if that succeeded; a second start
 * merely asks for the window to come forward.
 */
#include "app/setup.h"

#include "shell/shell.h"
#include "window/main_window.h"
#include "window/start_page.h"

namespace tpn {

std::optional<std::string> setup(const App& app) {
  if (auto error = shell::create_window(window::main_window_spec(app))) return error;
  window::start_start_page_check(app);
  return std::nullopt;
}

void on_second_start(const App& app, std::vector<std::string> args, std::string cwd) {
  (void)app;
  (void)args;
  (void)cwd;
  window::bring_forward();
}

}  // namespace tpn
