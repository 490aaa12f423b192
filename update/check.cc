#include "update/check.h"

#include <exception>

#include "app/text.h"

namespace tpn::update {

std::string dialog_message(const Update& u) {
  const std::string notes =
      u.notes ? text::cut(text::trim_white_space(*u.notes), kNotesMaxChars) : std::string();
  std::string m = "Versi baru aplikasi TPN (" + u.version +
                  ") sudah tersedia. Versi Anda: " + u.current_version + ".\n\n";
  if (!notes.empty()) m += "Yang diperbarui:\n" + notes + "\n\n";
  m += "Update sekarang? Aplikasi akan ditutup sebentar lalu terbuka kembali.\n"
       "Bisa juga nanti lewat tombol Update di pojok kanan bawah.";
  return m;
}

// A running installation outranks a dismissed banner. Dismissal still yields kHide; only the lack
// of a pending release yields nothing.
std::optional<std::pair<std::string, std::string_view>> banner_now(const UpdateState& state) {
  const auto pending = state.pending_update.copy();
  if (!pending) return std::nullopt;
  std::string_view st = kReady;
  if (state.installing.load()) {
    st = kDownloading;
  } else if (state.banner_dismissed.load()) {
    st = kHide;
  }
  return std::pair{pending->version, st};
}

void refresh_banner(const UpdateState& state, const ShowBanner& show) {
  if (auto now = banner_now(state)) show(now->first, now->second);
}

asio::awaitable<void> install_pending(Runtime& rt, UpdateState& state, InstallOps ops) {
  if (state.installing.exchange(true)) co_return;
  const auto pending = state.pending_update.copy();
  if (!pending) {
    state.installing.exchange(false);
    co_return;
  }
  const Update u = *pending;
  refresh_banner(state, ops.show_banner);

  Status result = Error{"the installation did not run"};
  try {
    result = co_await run_blocking(rt, [&ops, &u] { return ops.install(u); });
  } catch (const std::exception& e) {
    result = Error{e.what()};
  }
  if (result) {
    // The installer normally ends the process; should it come back, start again.
    if (ops.restart) ops.restart();
    co_return;
  }
  ops.write_line(std::string(kInstallErrorPrefix) +
                 tpn::text::one_line(result.error().description));
  state.installing.exchange(false);
  state.banner_dismissed.exchange(false);
  ops.show_banner(u.version, kError);
}

asio::awaitable<Status> check_cycle(Runtime& rt, UpdateState& state,
                                    std::optional<std::string>& last_prompted,
                                    const CheckOps& ops) {
  auto found = co_await run_blocking(rt, [&ops] { return ops.check(); });
  if (!found) co_return found.error();
  if (!*found) co_return Ok{};
  const Update u = std::move(**found);
  if (state.installing.load()) co_return Ok{};

  state.pending_update.replace(u);
  state.banner_dismissed.exchange(false);
  refresh_banner(state, ops.show_banner);

  if (last_prompted == u.version) co_return Ok{};
  last_prompted = u.version;

  const std::string title(kDialogTitle);
  const std::string message = dialog_message(u);
  bool confirmed = false;
  try {
    confirmed = co_await run_blocking(rt, [&] { return ops.ask(title, message); });
  } catch (...) {
    confirmed = false;  // a dialog that failed counts as "Nanti"
  }
  if (confirmed) co_await ops.install();
  co_return Ok{};
}

namespace {

asio::awaitable<void> wait(const CheckOps& ops, std::chrono::seconds d) {
  try {
    co_await ops.sleep(d);
  } catch (...) {
    // A failed wait is simply over.
  }
}

}  // namespace

asio::awaitable<void> check_task(Runtime& rt, UpdateState& state, CheckOps ops,
                                 std::optional<int> cycles) {
  std::optional<std::string> last_prompted;
  co_await wait(ops, kFirstWait);
  for (int n = 0; !cycles || n < *cycles; ++n) {
    Status result = Ok{};
    try {
      result = co_await check_cycle(rt, state, last_prompted, ops);
    } catch (const std::exception& e) {
      result = Error{e.what()};
    }
    if (!result)
      ops.write_line(std::string(kCheckErrorPrefix) +
                     tpn::text::one_line(result.error().description));
    co_await wait(ops, kPeriod);
  }
}

}  // namespace tpn::update
