// The update check, the prompt and the installation as functions of `UpdateState` and of the
// operations they need from outside (the updater, the dialog, the clock, the page), so that
// every decision can be run without a network, a display or six-hour waits. update.h binds
// these operations to the real ones.
//
// Blocking operations (check, ask, install) run as jobs on the runtime's blocking pool; the
// calling task awaits them and its worker thread stays free meanwhile. The waits between checks
// are timers, so no thread is parked for the hours between them.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/result.h"
#include "app/runtime.h"
#include "app/state.h"
#include "app/update_record.h"

namespace tpn::update {

inline constexpr std::chrono::seconds kFirstWait{5};
inline constexpr std::chrono::seconds kPeriod{21600};

inline constexpr std::string_view kDialogTitle = "Update TPN";
inline constexpr std::string_view kConfirmButton = "Update sekarang";
inline constexpr std::string_view kCancelButton = "Nanti";
inline constexpr std::string_view kCheckErrorPrefix = "cek update gagal: ";
inline constexpr std::string_view kInstallErrorPrefix = "update gagal: ";

// Banner states as the update banner script takes them.
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kHide = "hide";
inline constexpr std::string_view kDownloading = "downloading";
inline constexpr std::string_view kError = "error";

// The most characters of release notes that the dialog shows; longer notes are cut, ending in "…".
inline constexpr std::size_t kNotesMaxChars = 3000;

// The dialog's message for a release: the form with notes when the notes are not empty without
// the white space at either end (text::trim_white_space), the notes cut to kNotesMaxChars.
std::string dialog_message(const Update& update);

// What the banner of the current page should show now: the pending version and the state
// ("downloading", "hide" or "ready"), or nothing before any release has been found.
std::optional<std::pair<std::string, std::string_view>> banner_now(const UpdateState& state);

// Puts a banner into the current page (the update banner script for a version and a state).
using ShowBanner = std::function<void(std::string_view version, std::string_view state)>;

// Brings the current page's banner in line with `state`.
void refresh_banner(const UpdateState& state, const ShowBanner& show);

struct InstallOps {
  // Downloads, verifies and installs a release (blocking). Success normally ends the process.
  std::function<Status(const Update&)> install;
  ShowBanner show_banner;
  // Called should the installation return success without ending the process.
  std::function<void()> restart;
  std::function<void(const std::string& line)> write_line;  // one line on standard error
};

// Installs the pending update unless an installation already runs or nothing is pending.
asio::awaitable<void> install_pending(Runtime& rt, UpdateState& state, InstallOps ops);

struct CheckOps {
  // Obtains an updater and checks once (blocking): nullopt when there is no newer release.
  std::function<Result<std::optional<Update>>()> check;
  // Shows the dialog and waits for the answer (blocking): true only for the confirm button.
  std::function<bool(const std::string& title, const std::string& message)> ask;
  // Runs the installation of the pending update; awaited.
  std::function<asio::awaitable<void>()> install;
  ShowBanner show_banner;
  // Waits for a duration without holding a thread (a timer); awaited.
  std::function<asio::awaitable<void>(std::chrono::seconds)> sleep;
  std::function<void(const std::string& line)> write_line;
};

// One check cycle. `last_prompted` is the task's memory of the release last offered.
asio::awaitable<Status> check_cycle(Runtime& rt, UpdateState& state,
                                    std::optional<std::string>& last_prompted, const CheckOps& ops);

// The check task: the first wait, then cycles for as long as the process runs, each followed
// by the period. `cycles` bounds the number of cycles (none: without end).
asio::awaitable<void> check_task(Runtime& rt, UpdateState& state, CheckOps ops,
                                 std::optional<int> cycles = std::nullopt);

}  // namespace tpn::update
