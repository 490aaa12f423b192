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

TEST(Recovery, ThreeReloadsAMinuteThenTheErrorPageAtOnce) {
  // Seconds after t0 at which the web process ends, and what follows.
  struct Step {
    int crash_at_s;
    bool error_page;
    std::chrono::milliseconds delay;
  } steps[] = {
      {0, false, 0ms},   {1, false, 0ms}, {2, false, 0ms},  // three reloads at once
      {3, true, 0ms},                                       // the fourth: the error page, at once
      {4, true, 0ms},    {5, true, 0ms},                    // "Coba lagi" that ended again
      {6, true, 54s},  // the error page did not last either: wait for the first to be a minute old
      {200, false, 0ms},  // after a quiet spell, reloads again
  };
  ReloadLog log;
  std::vector<std::chrono::steady_clock::time_point> loads;
  for (const auto& s : steps) {
    const auto now = t0 + std::chrono::seconds(s.crash_at_s);
    const auto r = plan_recovery(log, now, "https://vip.example/chart", false, "start");
    EXPECT_EQ(r.error_page, s.error_page) << "crash at " << s.crash_at_s << " s";
    EXPECT_EQ(r.delay, s.delay) << "crash at " << s.crash_at_s << " s";
    EXPECT_EQ(r.url, "https://vip.example/chart");
    loads.push_back(now + r.delay);
  }
  // Whatever the schedule, no minute holds more than six loads.
  for (size_t i = 6; i < loads.size(); ++i) EXPECT_GE(loads[i] - loads[i - 6], 60s) << i;
}

}  // namespace
