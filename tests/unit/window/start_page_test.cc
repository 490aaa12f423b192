/*
 * Checks what the start page does with the cookies it is given, using a fake shell that records
 * calls as lines of text. The fixture's tests hand run_start_page_check a future holding a cookie
 * answer, then compare the whole recorded list, so the order of calls counts too. The fake's state
 * is shared between tests, hence the reset before each one and the open_window call before a check
 * that is expected to act.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "tests/unit/support/fake_shell.h"
#include "window/start_page.h"

namespace {

TEST(StartPage, SignInCookieNameIsComparedExactly) {
  using tpn::shell::Cookie;
  struct Case {
    std::vector<Cookie> cookies;
    bool found;
  } cases[] = {
      {{}, false},
      {{{"tpn_vip_sid", ""}}, true},
      {{{"other", "1"}, {"tpn_vip_sid", "abc"}}, true},
      {{{"TPN_VIP_SID", "abc"}}, false},
      {{{"tpn_vip_sid2", "abc"}}, false},
      {{{" tpn_vip_sid", "abc"}}, false},
      {{{"tpn_vip", "sid"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tpn::window::has_sign_in_cookie(c.cookies), c.found)
        << (c.cookies.empty() ? "(none)" : c.cookies.back().name);
  }
}

}  // namespace

namespace {

using tpn::shell::CookieAnswer;
using tpn::shell::fake::calls;

// The future is ready at once; its shared state outlives p, so the answer can still be read after
// the promise is gone.
std::future<CookieAnswer> answered(CookieAnswer answer) {
  std::promise<CookieAnswer> p;
  p.set_value(std::move(answer));
  return p.get_future();
}

class StartPageCheck : public ::testing::Test {
 protected:
  void SetUp() override { tpn::shell::fake::reset(); }
  tpn::App app = std::make_shared<tpn::AppCore>(tpn::build_config());
};

TEST_F(StartPageCheck, AsksForTheMemberAreasLoginAddressWithoutAWindow) {
  tpn::shell::fake::set_cookie_answer({{{"tpn_vip_sid", "s"}}, std::nullopt});
  auto cookies = tpn::window::ask_start_page_cookies(app);
  EXPECT_EQ(calls(), std::vector<std::string>{"cookies https://vip.tirtapasarnusa.id/login?app=1"});
  EXPECT_EQ(cookies.get().cookies.at(0).name, "tpn_vip_sid");
}

TEST_F(StartPageCheck, SignedInMemberGoesToTheMemberAreaThenTheWindowIsShown) {
  tpn::shell::fake::open_window("main");
  // The answer comes while the check waits for it.
  std::promise<CookieAnswer> later;
  // The lambda holds later by reference, so the thread must be joined before the promise leaves
  // scope; destroying an unjoined thread would also end the program.
  std::thread answer([&later] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later.set_value({{{"x", "1"}, {"tpn_vip_sid", "s"}}, std::nullopt});
  });
  tpn::window::run_start_page_check(app, later.get_future());
  answer.join();
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "navigate main https://vip.tirtapasarnusa.id/login?app=1",
                         "show main",
                         "focus main",
                     }));
}

TEST_F(StartPageCheck, NoCookieOrAFailedQueryStaysOnTheLoginPage) {
  // The first answer fails on letter case alone; the second has the right name, but its error
  // outweighs the cookie.
  for (const auto& answer : {CookieAnswer{{{"TPN_VIP_SID", "s"}}, std::nullopt},
                             CookieAnswer{{{"tpn_vip_sid", "s"}}, "query failed"}}) {
    // SetUp runs once per test, not per loop pass; without this reset the second pass would find
    // four calls recorded instead of two.
    tpn::shell::fake::reset();
    tpn::shell::fake::open_window("main");
    tpn::window::run_start_page_check(app, answered(answer));
    EXPECT_EQ(calls(), (std::vector<std::string>{"show main", "focus main"}));
  }
  // A question whose answer went with the web view that was to give it: a failed query too,
  // never an exception in the start page's thread.
  tpn::shell::fake::reset();
  tpn::shell::fake::open_window("main");
  std::future<CookieAnswer> broken = std::promise<CookieAnswer>().get_future();
  tpn::window::run_start_page_check(app, std::move(broken));
  EXPECT_EQ(calls(), (std::vector<std::string>{"show main", "focus main"}));
}

TEST_F(StartPageCheck, WithoutAMainWindowNothingHappens) {
  // The answer below carries the sign-in cookie, so an empty list shows that the missing main
  // window alone stops navigation, show and focus.
  tpn::shell::fake::open_window("other");
  tpn::window::run_start_page_check(app, answered({{{"tpn_vip_sid", "s"}}, std::nullopt}));
  EXPECT_TRUE(calls().empty());
}

}  // namespace
