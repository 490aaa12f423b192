/*
 * Plans one reload from a sliding log of earlier ones, which may hold times still to come.
 */
#include "shell/recovery.h"

#include <algorithm>

namespace tpn::shell {

Recovery plan_recovery(ReloadLog& log, std::chrono::steady_clock::time_point now,
                       std::string_view shown, bool loading_next, std::string_view start) {
  while (!log.at.empty() && log.at.front() + kReloadWindow <= now) log.at.pop_front();
  // With reloads at 0, 1 and 2 s, a fourth at 3 s is set for 60 s, a delay of 57 s.
  auto when = now;
  if (log.at.size() >= static_cast<size_t>(kReloadsPerWindow)) {
    // The reload that leaves the window first makes room for this one.
    when = std::max(now, log.at[log.at.size() - kReloadsPerWindow] + kReloadWindow);
  }
  log.at.push_back(when);
  Recovery r;
  r.url = std::string(loading_next || shown.empty() ? start : shown);
  r.delay = std::chrono::ceil<std::chrono::milliseconds>(when - now);
  return r;
}

}  // namespace tpn::shell
