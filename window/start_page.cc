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

std::future<shell::CookieAnswer> ask_start_page_cookies() {
  return shell::cookies_for_url(std::string(kMemberLoginUrl));
}

void run_start_page_check([[maybe_unused]] App app, std::future<shell::CookieAnswer> cookies) {
  if (!shell::window_exists(kMainWindowLabel)) return;
  const auto answer = cookies.get();
  if (!answer.error && has_sign_in_cookie(answer.cookies)) {
    navigate_main_window(std::string(kMemberLoginUrl));
  }
  shell::show(kMainWindowLabel);
  shell::focus(kMainWindowLabel);
}

void start_start_page_check(const App& app, std::future<shell::CookieAnswer> cookies) {
  std::thread([app, cookies = std::move(cookies)]() mutable {
    run_start_page_check(app, std::move(cookies));
  }).detach();
}

}  // namespace tpn::window
