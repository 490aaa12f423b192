// What a window does when its web process has ended (crashed, or killed for its memory): it
// loads a page again so that the window is not left dead. A web process that ends again at once
// would make that a loop, so the reloads are counted: at most kReloadsPerWindow within
// kReloadWindow. Once they are spent the window shows the client's error page at once, whose
// "Coba lagi" loads the page again when the member asks. Should the web process keep ending on
// the error page too (kReloadsPerWindow more within the window), the next load waits until the
// oldest of them leaves the window.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace tpn::shell {

inline constexpr int kReloadsPerWindow = 3;
inline constexpr std::chrono::seconds kReloadWindow{60};

// The loads a window has done or planned after its web process ended, oldest first.
struct ReloadLog {
  std::deque<std::chrono::steady_clock::time_point> at;
};

struct Recovery {
  std::string url;                     // the page to load (or to offer again on the error page)
  std::chrono::milliseconds delay{0};  // how long to wait before loading
  bool error_page = false;             // show the error page for `url` instead of loading it
};

// The recovery for a web process that ended at `now`, recorded in `log`. `shown` is the page the
// window showed (empty when none), `loading_next` whether the next page was loading: then, and
// when nothing was shown, the window goes to `start` instead.
Recovery plan_recovery(ReloadLog& log, std::chrono::steady_clock::time_point now,
                       std::string_view shown, bool loading_next, std::string_view start);

}  // namespace tpn::shell
