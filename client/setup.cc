#include "client/setup.h"

#include <chrono>

#include "app/files.h"
#include "downloads/handler.h"
#include "shell/shell.h"
#include "update/update.h"
#include "window/deep_link.h"
#include "window/main_window.h"
#include "window/navigation_handlers.h"
#include "window/scheme_registration.h"
#include "window/start_page.h"

namespace tpn {

namespace {

// The URL-scheme registrar's last accepted link.
deeplink::CurrentLink& current_link() {
  static deeplink::CurrentLink link;
  return link;
}

// The registrar's argument rule: an accepted link becomes the current link and a new-URL event.
void hand_to_registrar(const std::vector<std::string>& args) {
  if (auto payload = deeplink::registrar_accept(current_link(), args)) {
    shell::emit(std::string(deeplink::kNewUrlEvent), std::move(*payload));
  }
}

void on_deep_link(const App& app, const std::string& payload) {
  const auto actions =
      deeplink::handle_deep_link(payload, app->login, shell::window_exists(kMainWindowLabel),
                                 std::chrono::steady_clock::now());
  for (const auto& action : actions) {
    if (std::holds_alternative<deeplink::BringForward>(action)) {
      window::bring_forward();
    } else {
      window::navigate_main_window(std::get<deeplink::Navigate>(action).url);
    }
  }
}

}  // namespace

std::optional<std::string> setup(const App& app) {
  // The start page's cookie question goes out before the window is made: the cookie store
  // answers it while the window and its web view start.
  auto start_cookies = window::ask_start_page_cookies(app);
  if (auto error = shell::create_window(window::main_window_spec(app))) return error;
  // Only this instance runs now: partial files of one that was killed are left-overs.
  downloads::remove_stale_partials_later(app);
  window::start_start_page_check(app, std::move(start_cookies));
  // The registration writes and flushes files: on the blocking pool, so that the disk does not
  // hold up the event loop while the start page is being decided. A registration the system
  // refuses does not stop the start. A packaged client leaves the registration to its package.
  spawn_blocking(app->runtime, [exe = shell::executable_path(), app_id = app->config.app_id,
                                kind = app->config.updater.installer_kind] {
    (void)scheme::settle_scheme_for_user(path_from_utf8(exe), app_id, kind);
  });
  shell::listen(std::string(deeplink::kNewUrlEvent),
                [app](const std::string& payload) { on_deep_link(app, payload); });
  update::start_update_check(app);
  return std::nullopt;
}

void on_first_start(std::vector<std::string> args) {
  // The first instance's own link reaches the registrar before anyone listens for it.
  hand_to_registrar(args);
}

void on_second_start(const App& app, std::vector<std::string> args, std::string cwd) {
  (void)app;
  (void)cwd;  // the working directory is not used
  hand_to_registrar(args);
  window::bring_forward();
}

}  // namespace tpn
