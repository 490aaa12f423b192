#include "shell/recovery.h"

#include <algorithm>

namespace tpn::shell {

Recovery plan_recovery(ReloadLog& log, std::chrono::steady_clock::time_point now,
                       std::string_view shown, bool loading_next, std::string_view start) {
  while (!log.at.empty() && log.at.front() + kReloadWindow <= now) log.at.pop_front();
  Recovery r;
  r.url = std::string(loading_next || shown.empty() ? start : shown);
  const auto recent = static_cast<int>(log.at.size());
  auto when = now;
  if (recent >= 2 * kReloadsPerWindow) {
    // The error page itself did not last: the load that leaves the window first makes room.
    when = std::max(now, log.at[log.at.size() - 2 * kReloadsPerWindow] + kReloadWindow);
  }
  r.error_page = recent >= kReloadsPerWindow;
  log.at.push_back(when);
  r.delay = std::chrono::ceil<std::chrono::milliseconds>(when - now);
  return r;
}

}  // namespace tpn::shell
