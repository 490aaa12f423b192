/*
 * Checks how the client picks its first page from the sign-in cookie. The first test covers the
 * cookie name comparison alone; the fixture tests run the whole start page check against a fake
 * shell and compare the recorded calls, so both the calls and their order are fixed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/support/fake_shell.h"
#include "window/start_page.h"

namespace {

// Case, a longer name and a leading space each break the match, while the value is ignored: an
// empty one still counts.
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

using tpn::shell::fake::calls;

class StartPageCheck : public ::testing::Test {
 protected:
  // The fake shell records calls behind free functions, so without a reset one test's calls would
  // show up in the next.
  void SetUp() override { tpn::shell::fake::reset(); }
  tpn::App app = std::make_shared<tpn::AppCore>(tpn::build_config());
};

TEST_F(StartPageCheck, SignedInMemberGoesToTheMemberAreaThenTheWindowIsShown) {
  tpn::shell::fake::open_window("main");
  tpn::shell::fake::set_cookie_answer({{{"x", "1"}, {"tpn_vip_sid", "s"}}, std::nullopt});
  tpn::window::run_start_page_check(app);
  // The navigation must come before the window is shown.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "cookies main https://vip.tirtapasarnusa.id/login?app=1",
                         "navigate main https://vip.tirtapasarnusa.id/login?app=1",
                         "show main",
                         "focus main",
                     }));
}

TEST_F(StartPageCheck, NoCookieOrAFailedQueryStaysOnTheLoginPage) {
  // The first answer has the name in the wrong case; the second has the right cookie but also an
  // error, and the error wins.
  for (const auto& answer : {tpn::shell::CookieAnswer{{{"TPN_VIP_SID", "s"}}, std::nullopt},
                             tpn::shell::CookieAnswer{{{"tpn_vip_sid", "s"}}, "query failed"}}) {
    tpn::shell::fake::reset();
    tpn::shell::fake::open_window("main");
    tpn::shell::fake::set_cookie_answer(answer);
    tpn::window::run_start_page_check(app);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "cookies main https://vip.tirtapasarnusa.id/login?app=1",
                           "show main",
                           "focus main",
                       }));
  }
}

TEST_F(StartPageCheck, WithoutAMainWindowNothingHappens) {
  // Another window being open is not enough: without "main" not even the cookies are queried.
  tpn::shell::fake::open_window("other");
  tpn::window::run_start_page_check(app);
  EXPECT_TRUE(calls().empty());
}

}  // namespace
