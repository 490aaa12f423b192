// The check cycle, the check task and the installation, run on a runtime of their own with a
// scripted updater, dialog, clock and page.
#include "update/check.h"

#include <gtest/gtest.h>

#include <asio/use_future.hpp>
#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using tpn::Error;
using tpn::Update;
namespace update = tpn::update;

// The installed version is fixed at 1.3.0, which is the number the dialog text shows after "Versi
// Anda:". Only the version and the notes vary between tests.
Update release(std::string version, std::optional<std::string> notes = std::nullopt) {
  return Update{std::move(version), "1.3.0", std::move(notes),       std::nullopt,
                "https://dl/x",     "c2ln",  "linux-x86_64-portable"};
}

// Runs a task on the runtime's workers and waits for its end.
void run(tpn::Runtime& rt, asio::awaitable<void> task) {
  // get() blocks the test's thread until the coroutine ends and rethrows an exception that escaped
  // it. Calling this from one of the runtime's own workers would hold that worker while it waits.
  asio::co_spawn(rt.io, std::move(task), asio::use_future).get();
}
// The optional holds no status until the task has produced one, so no default status has to be
// made up.
tpn::Status run(tpn::Runtime& rt, asio::awaitable<tpn::Status> task) {
  std::optional<tpn::Status> out;
  // The closure and what it captures by reference must outlive the coroutine. They do, because the
  // closure is a temporary that lives until run() returns, and run() returns only after the
  // coroutine has ended.
  run(rt, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(task)); }());
  return std::move(*out);
}

// Everything the cycle did, in order, as lines.
struct Log {
  // Hooks add lines from the runtime's threads while the test reads them from its own.
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  // Empties the log as it returns it, so the next expectation sees only what happened since this
  // call.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
};

// Fixture for check_cycle: each hook is scripted by a member or only logs, and state and
// last_prompted persist from one cycle() to the next within a test.
class Cycle : public ::testing::Test {
 protected:
  Cycle() {
    // Hands out the scripted answers first to last, one per check. Once they are used up, a check
    // succeeds and finds no release.
    ops.check = [this]() -> tpn::Result<std::optional<Update>> {
      if (!answers.empty()) {
        // Copied out before the erase, which would invalidate a reference to the front element.
        auto a = answers.front();
        answers.erase(answers.begin());
        return a;
      }
      return std::optional<Update>{};
    };
    // The line is logged before the throw, so a dialog that fails still shows up in the log as
    // having been attempted.
    ops.ask = [this](const std::string& title, const std::string& message) {
      log.add("dialog " + title + ": " + message);
      if (dialog_fails) throw std::runtime_error("no display");
      return confirm;
    };
    ops.install = [this]() -> asio::awaitable<void> {
      log.add("install");
      co_return;
    };
    // The hook receives version then state but logs them the other way round, as in "banner ready
    // 1.4.0".
    ops.show_banner = [this](std::string_view v, std::string_view st) {
      log.add("banner " + std::string(st) + " " + std::string(v));
    };
    // Returns at once and records only the requested seconds, so no test waits for real time.
    ops.sleep = [this](std::chrono::seconds d) -> asio::awaitable<void> {
      log.add("sleep " + std::to_string(d.count()));
      co_return;
    };
    ops.write_line = [this](const std::string& line) { log.add("stderr " + line); };
  }

  tpn::Status cycle() { return run(rt, update::check_cycle(rt, state, last_prompted, ops)); }

  tpn::Runtime rt{1, 1};
  tpn::UpdateState state;
  // Empty until a version has been offered in a dialog. The cycle compares against it to avoid
  // asking twice about the same version.
  std::optional<std::string> last_prompted;
  update::CheckOps ops;
  std::vector<tpn::Result<std::optional<Update>>> answers;
  bool confirm = false;
  bool dialog_fails = false;
  Log log;
};

TEST_F(Cycle, ReleaseIsOfferedOncePerVersionAndItsBannerComesBack) {
  // One answer for each of the three cycle() calls below: 1.4.0, 1.4.0 again, then 1.5.0.
  answers = {std::optional<Update>{release("1.4.0")}, std::optional<Update>{release("1.4.0")},
             std::optional<Update>{release("1.5.0")}};
  ASSERT_TRUE(cycle());
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "banner ready 1.4.0");
  EXPECT_TRUE(lines[1].starts_with("dialog Update TPN: Versi baru aplikasi TPN (1.4.0)"));
  EXPECT_EQ(state.pending_update.copy()->version, "1.4.0");

  // The user dismissed the banner; six hours later the same release: banner back, no dialog.
  state.banner_dismissed = true;
  // The same version is found again, so the dialog is skipped, but the dismissal is cleared and
  // the banner shown once more.
  ASSERT_TRUE(cycle());
  EXPECT_EQ(log.take(), std::vector<std::string>{"banner ready 1.4.0"});
  EXPECT_FALSE(state.banner_dismissed);

  // A newer release replaces the pending one and is offered again.
  ASSERT_TRUE(cycle());
  lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "banner ready 1.5.0");
  EXPECT_TRUE(lines[1].starts_with("dialog Update TPN: Versi baru aplikasi TPN (1.5.0)"));
  EXPECT_EQ(state.pending_update.copy()->version, "1.5.0");
}

TEST_F(Cycle, NothingNewAndErrorsLeaveStateAndBannerAlone) {
  // Pending release and dismissal are set to values other than their defaults, so that a cycle
  // which wrongly resets them is noticed.
  state.pending_update.replace(release("1.4.0"));
  state.banner_dismissed = true;
  answers = {std::optional<Update>{}, Error{"Could not resolve host"}};
  EXPECT_TRUE(cycle());
  // The cycle hands the error back and logs nothing itself; writing it to stderr is the work of
  // check_task, tested further down.
  auto failed = cycle();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().description, "Could not resolve host");
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(state.pending_update.copy()->version, "1.4.0");
  EXPECT_TRUE(state.banner_dismissed);
}

TEST_F(Cycle, ReleaseFoundDuringAnInstallationIsDropped) {
  state.pending_update.replace(release("1.4.0"));
  // With this flag set, the found 1.5.0 must not replace 1.4.0, the release being installed.
  state.installing = true;
  state.banner_dismissed = true;
  answers = {std::optional<Update>{release("1.5.0")}};
  EXPECT_TRUE(cycle());
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(state.pending_update.copy()->version, "1.4.0");
  EXPECT_TRUE(state.banner_dismissed);
  // 1.5.0 does not count as offered, so a later cycle can still ask about it.
  EXPECT_FALSE(last_prompted);
}

TEST_F(Cycle, ConfirmInstallsAndAFailedDialogCountsAsLater) {
  confirm = true;
  answers = {std::optional<Update>{release("1.4.0")}};
  ASSERT_TRUE(cycle());
  auto lines = log.take();
  // Banner, dialog, install, in that order.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "install");

  // Consent stays on, so the missing installation below can only come from the dialog's exception.
  confirm = true;
  dialog_fails = true;
  // A version other than 1.4.0 is needed here: 1.4.0 has already been offered and would open no
  // dialog.
  answers = {std::optional<Update>{release("1.5.0")}, std::optional<Update>{release("1.5.0")}};
  ASSERT_TRUE(cycle());
  lines = log.take();
  ASSERT_EQ(lines.size(), 2u) << "no installation after a dialog that failed";
  EXPECT_TRUE(lines[1].starts_with("dialog "));
  // The failed attempt counted as the offer of 1.5.0, so this cycle only brings the banner back.
  ASSERT_TRUE(cycle());
  EXPECT_EQ(log.take(), std::vector<std::string>{"banner ready 1.5.0"}) << "not offered again";
}

TEST(DialogMessage, NotesFormsAndTrimming) {
  const std::string head = "Versi baru aplikasi TPN (1.4.0) sudah tersedia. Versi Anda: 1.3.0.\n\n";
  const std::string tail =
      "Update sekarang? Aplikasi akan ditutup sebentar lalu terbuka kembali.\n"
      "Bisa juga nanti lewat tombol Update di pojok kanan bawah.";
  // The limit counts characters and includes the ellipsis. With limit N, N-2 x's and three é make
  // N+1 characters, so N-2 x's, one é and the ellipsis remain, exactly N. With accents written as
  // separate code points, a cut at N-1 would keep a bare "e", so the whole letter goes and N-1
  // characters remain. Exactly N characters after trimming are left uncut.
  const struct {
    std::optional<std::string> notes;
    std::string shown;  // empty: the form without notes
  } cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {" \t\r\n\v\f\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000", ""},
      {"\n\n- Grafik lebih cepat\n\n- Perbaikan login\n\n",
       "- Grafik lebih cepat\n\n- Perbaikan login"},
      {"\u3000\u00a0Satu baris\u2029 ", "Satu baris"},
      // Not white space: zero-width space and the byte-order mark stay.
      {"\u200bA\ufeff", "\u200bA\ufeff"},
      // Long notes are cut, on a whole character, after trimming.
      {"  " + std::string(update::kNotesMaxChars, 'x') + "  ",
       std::string(update::kNotesMaxChars, 'x')},
      {std::string(update::kNotesMaxChars - 2, 'x') + "\u00e9\u00e9\u00e9",
       std::string(update::kNotesMaxChars - 2, 'x') + "\u00e9\u2026"},
      // ...and never between a letter and its accent.
      {std::string(update::kNotesMaxChars - 2, 'x') + "e\u0301e\u0301",
       std::string(update::kNotesMaxChars - 2, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    // Notes that are missing or only white space drop the "Yang diperbarui:" heading as well, not
    // just the text under it.
    const std::string expected =
        c.shown.empty() ? head + tail : head + "Yang diperbarui:\n" + c.shown + "\n\n" + tail;
    EXPECT_EQ(update::dialog_message(release("1.4.0", c.notes)), expected)
        << (c.notes ? *c.notes : "(none)");
  }
}

TEST(CheckTask, WaitsFiveSecondsThenSixHoursAfterEachCycleAndReportsErrors) {
  tpn::Runtime rt{1, 1};
  tpn::UpdateState state;
  Log log;
  std::atomic<int> checks{0};
  // Plain variables are enough: they are written before the task ends and read only after get()
  // has waited for that end.
  std::thread::id task_thread, check_thread;
  update::CheckOps ops;
  ops.check = [&]() -> tpn::Result<std::optional<Update>> {
    check_thread = std::this_thread::get_id();
    log.add("check");
    // Only the first check fails; later ones find nothing. The message carries a newline and an
    // escape character, which must reach stderr as visible text so that one error stays one line
    // and cannot drive the terminal.
    if (checks++ == 0) return Error{"the manifest's version \"9.9.9\nPALSU\x1b[2J\" is wrong"};
    return std::optional<Update>{};
  };
  ops.ask = [](const std::string&, const std::string&) { return false; };
  ops.install = []() -> asio::awaitable<void> { co_return; };
  ops.show_banner = [](std::string_view, std::string_view) {};
  ops.sleep = [&](std::chrono::seconds d) -> asio::awaitable<void> {
    log.add("sleep " + std::to_string(d.count()));
    co_return;
  };
  ops.write_line = [&](const std::string& line) { log.add("stderr " + line); };

  asio::co_spawn(
      rt.io,
      [&]() -> asio::awaitable<void> {
        // Read before the first co_await, so it is the id of the worker that runs the task.
        task_thread = std::this_thread::get_id();
        // The 2 limits the task to two cycles, so it ends and the future becomes ready.
        co_await update::check_task(rt, state, ops, 2);
      },
      asio::use_future)
      .get();
  // The first wait is 5 seconds, the others 6 * 60 * 60 = 21600. A failed check is followed by the
  // same wait as a successful one, and the last cycle is also followed by its wait.
  EXPECT_EQ(
      log.take(),
      (std::vector<std::string>{
          "sleep 5", "check",
          "stderr cek update gagal: the manifest's version \"9.9.9\\nPALSU\\x1B[2J\" is wrong",
          "sleep 21600", "check", "sleep 21600"}));
  EXPECT_NE(check_thread, task_thread) << "blocking work runs on the blocking pool";
}

class Install : public ::testing::Test {
 protected:
  Install() {
    ops.install = [this](const Update& u) -> tpn::Status {
      log.add("download " + u.version);
      // Holds the download until the test opens the gate. A promise gives out its future only
      // once, so a second download in the same test would throw here.
      if (gate) gate->get_future().wait();
      return result;
    };
    ops.show_banner = [this](std::string_view v, std::string_view st) {
      log.add("banner " + std::string(st) + " " + std::string(v));
    };
    // Returns instead of ending the process, so the test can see that nothing is logged after it.
    ops.restart = [this] { log.add("restart"); };
    ops.write_line = [this](const std::string& line) { log.add("stderr " + line); };
  }
  void install() { run(rt, update::install_pending(rt, state, ops)); }

  // Larger than the {1, 1} used for the cycle, because one test has two installations going at
  // once, one of them held at the gate.
  tpn::Runtime rt{2, 2};
  tpn::UpdateState state;
  update::InstallOps ops;
  // Downloads fail unless a test overwrites this.
  tpn::Status result = Error{"Download request failed with status: 404"};
  // Null means that downloads do not wait.
  std::shared_ptr<std::promise<void>> gate;
  Log log;
};

TEST_F(Install, FailureClearsBothFlagsAndShowsErrorUntilTheNextRefresh) {
  state.pending_update.replace(release("1.4.0"));
  // Set so that the test can see the start of an installation clear it.
  state.banner_dismissed = true;
  install();
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "banner downloading 1.4.0", "download 1.4.0",
                            "stderr update gagal: Download request failed with status: 404",
                            "banner error 1.4.0"}));
  EXPECT_FALSE(state.installing);
  EXPECT_FALSE(state.banner_dismissed);
  // The release stays pending after a failure, so there is something to try again.
  EXPECT_EQ(state.pending_update.copy()->version, "1.4.0");
  // The next page load shows the banner ready again; "Coba lagi" downloads afresh.
  update::refresh_banner(state, ops.show_banner);
  EXPECT_EQ(log.take(), std::vector<std::string>{"banner ready 1.4.0"});
  install();
  // Index 1, because the "downloading" banner comes first.
  EXPECT_EQ(log.take().at(1), "download 1.4.0");
}

TEST_F(Install, TwoStartsAtOnceDownloadOnce) {
  state.pending_update.replace(release("1.4.0"));
  gate = std::make_shared<std::promise<void>>();
  // The loop after this waits until the first installation holds the guard. Without it, install()
  // on the next line could take the guard itself and wait forever at a gate that is opened only
  // after it returns.
  auto first = asio::co_spawn(rt.io, update::install_pending(rt, state, ops), asio::use_future);
  while (!state.installing) std::this_thread::yield();
  install();  // returns at once: the first one holds the guard
  gate->set_value();
  // The first installation must have ended before the log is read and the fixture is destroyed.
  first.get();
  const auto lines = log.take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "download 1.4.0"), 1) << lines.size();
}

TEST_F(Install, NothingPendingOrSuccessThatComesBack) {
  install();
  EXPECT_TRUE(log.take().empty());
  EXPECT_FALSE(state.installing) << "the guard is given back when nothing is pending";

  state.pending_update.replace(release("1.4.0"));
  result = tpn::Ok{};
  install();
  // After a success no further banner is shown; the restart is the last step.
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"banner downloading 1.4.0", "download 1.4.0", "restart"}));
}

TEST(Banner, StateFollowsTheFlagsOnceAReleaseIsPending) {
  tpn::UpdateState state;
  EXPECT_FALSE(update::banner_now(state)) << "no banner, not even hide, before a release";
  state.pending_update.replace(release("1.4.0"));
  // An installation under way outranks a dismissal: {true, true} gives "downloading", not "hide".
  const struct {
    bool installing, dismissed;
    std::string_view shown;
  } cases[] = {{false, false, "ready"},
               {false, true, "hide"},
               {true, true, "downloading"},
               {true, false, "downloading"}};
  for (const auto& c : cases) {
    state.installing = c.installing;
    state.banner_dismissed = c.dismissed;
    auto now = update::banner_now(state);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->first, "1.4.0");
    EXPECT_EQ(now->second, c.shown) << c.installing << c.dismissed;
  }
}

}  // namespace
