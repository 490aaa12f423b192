/*
 * Chooses what the main window first displays from the cookies held for the member login address.
 * The request returns a future, which a detached thread waits on; a failed or cookie-less answer
 * only skips the navigation, and the window is shown either way.
 */
#include "window/start_page.h"

#include <future>
#include <thread>

#include "app/service.h"
#include "window/navigation_handlers.h"

namespace tpn::window {

bool has_sign_in_cookie(std::span<const shell::Cookie> cookies) {
  for (const auto& c : cookies) {
    if (c.name == kSignInCookie) return true;
  }
  return false;
}

namespace {

// The member area's login address, on the record's member-area host.
std::string member_login_url(const App& app) {
  return https_url(app->config.member_host, kMemberLoginPath);
}

}  // namespace

std::future<shell::CookieAnswer> ask_start_page_cookies(const App& app) {
  return shell::cookies_for_url(member_login_url(app));
}

void run_start_page_check(App app, std::future<shell::CookieAnswer> cookies) {
  if (!shell::window_exists(kMainWindowLabel)) return;
  shell::CookieAnswer answer;
  try {
    answer = cookies.get();
  } catch (const std::future_error& e) {  // the web view that was to answer has gone
    // A promise destroyed unanswered makes get() throw; uncaught on the detached thread, that
    // would end the process with the window never shown.
    answer.error = e.what();
  }
  if (!answer.error && has_sign_in_cookie(answer.cookies)) {
    navigate_main_window(member_login_url(app));
  }
  shell::show(kMainWindowLabel);
  shell::focus(kMainWindowLabel);
}

void start_start_page_check(const App& app, std::future<shell::CookieAnswer> cookies) {
  // The thread outlives this call, so it owns its app and the move-only future; mutable lets the
  // future be moved out again.
  std::thread([app, cookies = std::move(cookies)]() mutable {
    run_start_page_check(app, std::move(cookies));
  }).detach();
}

}  // namespace tpn::window
