#include "shell/recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using tpn::shell::plan_recovery;
using tpn::shell::ReloadLog;

const auto t0 = std::chrono::steady_clock::time_point{} + 1000h;

TEST(Recovery, TheShownPageComesBackUnlessTheNextWasLoading) {
  struct Case {
    const char* shown;
    bool loading_next;
    const char* expected;
  } cases[] = {
      {"https://vip.example/chart?s=BBCA", false, "https://vip.example/chart?s=BBCA"},
      {"https://vip.example/chart", true, "tpn-asset://localhost/login.html"},
      {"", false, "tpn-asset://localhost/login.html"},
  };
  for (const auto& c : cases) {
    ReloadLog log;
    const auto r =
        plan_recovery(log, t0, c.shown, c.loading_next, "tpn-asset://localhost/login.html");
    EXPECT_EQ(r.url, c.expected) << c.shown << " " << c.loading_next;
    EXPECT_EQ(r.delay, 0ms);
  }
}

TEST(Recovery, ACrashLoopGetsAtMostThreeReloadsInAnyMinute) {
  // Seconds after t0 at which the web process ends, and the delay of each reload.
  struct Step {
    int crash_at_s;
    std::chrono::milliseconds delay;
  } steps[] = {
      {0, 0ms},   {1, 0ms},  {2, 0ms},  // three at once
      {3, 57s},                         // the fourth waits for the first to be a minute old
      {61, 0ms},                        // by now two have left the minute (0 s and 1 s)
      {62, 0ms},  {63, 57s},            // reloads at 60, 61, 62: full again until 120
      {200, 0ms},                       // after a quiet spell, at once again
  };
  ReloadLog log;
  std::vector<std::chrono::steady_clock::time_point> reloads;
  for (const auto& s : steps) {
    const auto now = t0 + std::chrono::seconds(s.crash_at_s);
    const auto r = plan_recovery(log, now, "https://vip.example/", false, "start");
    EXPECT_EQ(r.delay, s.delay) << "crash at " << s.crash_at_s << " s";
    reloads.push_back(now + r.delay);
  }
  // Whatever the schedule, no minute holds more than three reloads.
  for (size_t i = 3; i < reloads.size(); ++i) EXPECT_GE(reloads[i] - reloads[i - 3], 60s) << i;
}

}  // namespace
