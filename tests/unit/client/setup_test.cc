#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/setup.h"
#include "tests/unit/support/fake_shell.h"
#include "tests/unit/support/test_env.h"

namespace {

using tpn::shell::fake::calls;

std::vector<std::string> calls_after(std::size_t n) {
  auto all = calls();
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
}

class SetupStep : public ::testing::Test {
 protected:
  void SetUp() override {
    tpn::shell::fake::reset();
    using tpn::testing::set_env;
    set_env("HOME", tpn::path_to_utf8(home_.path()));
    set_env("XDG_DATA_HOME", tpn::path_to_utf8(home_ / "data"));
    set_env("XDG_CONFIG_HOME", tpn::path_to_utf8(home_ / "config"));
    ASSERT_FALSE(tpn::setup(app).has_value());
    // The start-page check runs on a thread of its own and ends with focusing the window: wait
    // for that before looking, and before the next test resets the fake shell under it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!focused() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(focused()) << "the start-page check did not finish";
    tpn::shell::fake::run_posted();
#ifndef _WIN32
    // The scheme registration runs on the blocking pool; it writes the association last. Wait
    // for it before looking, and before the next test changes the folders under it.
    while (!registered() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(registered()) << "the scheme registration did not finish";
#endif
  }

  bool registered() const {
    std::ifstream list(home_ / "config/mimeapps.list");
    std::stringstream text;
    text << list.rdbuf();
    return text.str().find("x-scheme-handler/tpn-app=") != std::string::npos;
  }

  static bool focused() {
    const auto all = calls();
    return std::find(all.begin(), all.end(), "focus main") != all.end();
  }

  // The update check that setup starts runs as long as the process and so cannot be waited
  // for. Without an address to ask it never fetches anything, so it finds no release and
  // never reaches the shell, in this test or while the process exits.
  static tpn::Config without_update_addresses() {
    tpn::Config c = tpn::build_config();
    c.updater.endpoints.clear();
    return c;
  }

  tpn::App app = std::make_shared<tpn::AppCore>(without_update_addresses());
  tpn::testing::TempDir home_{"tpn-setup-"};
};

TEST_F(SetupStep, CreatesTheMainWindowAndRegistersTheScheme) {
  ASSERT_EQ(tpn::shell::fake::created_windows().size(), 1u);
  EXPECT_EQ(tpn::shell::fake::created_windows()[0].label, "main");
  // The start page's cookie question goes out before the window is made.
  const auto all = calls();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 2),
            (std::vector<std::string>{"cookies https://vip.tirtapasarnusa.id/login?app=1",
                                      "create main"}));
#ifndef _WIN32
  // The Linux registration; the Windows one is proven against the registry by the win32 tests.
  std::ifstream entry(home_ / "data/applications/id.tirtapasarnusa.desktop.desktop");
  std::stringstream text;
  text << entry.rdbuf();
  EXPECT_NE(text.str().find("Exec=\"/opt/tpn/tpn-desktop\" %u\n"), std::string::npos);
  EXPECT_NE(text.str().find("MimeType=x-scheme-handler/tpn-app;"), std::string::npos);
#endif
}

TEST_F(SetupStep, SignInLinkFromASecondStartCompletesThePendingLogin) {
  app->login.pending.replace({"verifier-43", "https://vip.tirtapasarnusa.id",
                              std::chrono::steady_clock::now() - std::chrono::seconds(30)});
  const auto before = calls().size();
  tpn::on_second_start(app, {"/usr/bin/tpn-desktop", "tpn-app://auth?code=a%26b%3Dc+d%23%C3%A9"},
                       "/");
  tpn::shell::fake::run_posted();
  EXPECT_EQ(calls_after(before),
            (std::vector<std::string>{
                R"(emit deep-link://new-url ["tpn-app://auth?code=a%26b%3Dc+d%23%C3%A9"])",
                "unminimize main",
                "show main",
                "focus main",  // the second start
                "unminimize main",
                "show main",
                "focus main",  // the sign-in link
                "navigate main https://vip.tirtapasarnusa.id/auth/app?code=a%26b%3Dc+d%23%C3%A9"
                "&v=verifier-43",
            }));
  EXPECT_FALSE(app->login.pending.copy().has_value());
}

TEST_F(SetupStep, OtherSecondStartsOnlyBringTheWindowForward) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"/usr/bin/tpn-desktop"},
           {"/usr/bin/tpn-desktop", "tpn-app://auth?code=1", "extra"},
           {"/usr/bin/tpn-desktop", "https://vip.tirtapasarnusa.id/"},
       }) {
    const auto before = calls().size();
    tpn::on_second_start(app, args, "/");
    tpn::shell::fake::run_posted();
    EXPECT_EQ(calls_after(before),
              (std::vector<std::string>{"unminimize main", "show main", "focus main"}))
        << args.size();
  }
}

TEST_F(SetupStep, TheFirstInstancesOwnLinkIsNotActedOn) {
  tpn::shell::fake::reset();
  tpn::shell::fake::open_window("main");
  tpn::on_first_start({"/usr/bin/tpn-desktop", "tpn-app://auth?code=1"});
  tpn::shell::fake::run_posted();
  for (const auto& c : calls()) EXPECT_TRUE(c.starts_with("emit ")) << c;
}

}  // namespace
