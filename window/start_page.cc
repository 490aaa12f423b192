/*
 * Runs the cookie check off the caller's thread, which returns at once, and reveals the window
 * only after any navigation was requested.
 */
#include "window/start_page.h"

#include <thread>

#include "window/navigation_handlers.h"

namespace tpn::window {

bool has_sign_in_cookie(std::span<const shell::Cookie> cookies) {
  for (const auto& c : cookies) {
    if (c.name == kSignInCookie) return true;
  }
  return false;
}

void run_start_page_check([[maybe_unused]] App app) {
  if (!shell::window_exists(kMainWindowLabel)) return;
  const std::string address(kMemberLoginUrl);
  auto answer = shell::cookies_for_url(kMainWindowLabel, address).get();
  // A failed query counts as signed out: no navigation, but the window still appears.
  if (!answer.error && has_sign_in_cookie(answer.cookies)) {
    navigate_main_window(address);
  }
  shell::show(kMainWindowLabel);
  shell::focus(kMainWindowLabel);
}

void start_start_page_check(const App& app) {
  // Captures app by copy because the detached thread can outlive the caller's reference.
  std::thread([app] { run_start_page_check(app); }).detach();
}

}  // namespace tpn::window
