/*
 * Checks how a second start of the program finds the first and passes its command line on. The
 * message format is tested alone by encoding and decoding; the claim and the hand-over are tested
 * against real helper processes, whose exit status tells whether they were first (3) or delivered
 * their arguments (0). The receiving side must claim the identifier and serve it before the
 * helpers run. Identifiers contain the process id, so test runs side by side do not meet.
 */
#include "shell/win32/single_instance.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "tests/unit/support/test_env.h"
#include "tests/unit/win32/win32_support.h"

namespace tpn::shell::win32 {
namespace {

using testing::helper_path;
using testing::run_process;
using testing::wait_until;

// Arguments that break a naive command line or a narrow-string round trip.
const std::vector<std::string> kAwkward = {
    "tpn-app://auth?code=a b&state=\"q\"",       "",           "trailing\\", "back\\\\\"slash",
    "J\xC3\xB6rg \xE2\x82\xAC \xF0\x9F\x98\x80", "--flag=x y",
};

TEST(SecondStartMessage, KeepsEveryArgumentAndTheFolder) {
  const SecondStart start{kAwkward, "C:\\Users\\J\xC3\xB6rg\\Desktop"};
  auto back = decode_second_start(encode_second_start(start));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, start.args);
  EXPECT_EQ(back->cwd, start.cwd);
}

TEST(SecondStartMessage, RefusesMalformedMessages) {
  // In order: no text, a list at the top, no cwd, args that is no list, an argument that is no
  // string, a cwd that is no string, and JSON cut short.
  for (const char* bad : {"", "[]", "{\"args\":[\"a\"]}", "{\"args\":\"a\",\"cwd\":\"c\"}",
                          "{\"args\":[1],\"cwd\":\"c\"}", "{\"args\":[],\"cwd\":3}", "{"}) {
    EXPECT_FALSE(decode_second_start(bad)) << bad;
  }
}

TEST(SingleInstance, SecondStartsHandOverTheirArgumentsAndEndWithZero) {
  const std::string app_id = "id.test.instance" + std::to_string(GetCurrentProcessId());
  InstanceGuard guard;
  ASSERT_FALSE(claim_instance(app_id, guard));
  ASSERT_TRUE(guard.first);

  std::mutex m;
  std::vector<SecondStart> received;
  // The handler and the test body share the received list, so both take the lock.
  serve_second_starts(app_id, [&](SecondStart s) {
    std::lock_guard lock(m);
    received.push_back(std::move(s));
  });

  testing::TempDir cwd("tpn-J\xC3\xB6rg ");
  std::vector<std::string> first_args = {"handover", app_id};
  first_args.insert(first_args.end(), kAwkward.begin(), kAwkward.end());
  const std::vector<std::string> second_args = {"handover", app_id, "tpn-app://auth?code=2"};

  // Two second starts at once: both are served, one after the other.
  std::optional<testing::Finished> a, b;
  // run_process blocks until its helper ends, so each needs a thread for the two to overlap. Each
  // thread writes only its own result.
  std::thread ta([&] { a = run_process(helper_path(), first_args, cwd.path()); });
  std::thread tb([&] { b = run_process(helper_path(), second_args); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->status, 0u) << a->output;
  EXPECT_EQ(b->status, 0u) << b->output;

  std::lock_guard lock(m);
  ASSERT_EQ(received.size(), 2u);
  // Arrival order is open, so the longer list identifies the sender: 1 + 2 + 6 = 9 arguments
  // against 1 + 3 = 4.
  const SecondStart& with_awkward =
      received[0].args.size() > received[1].args.size() ? received[0] : received[1];
  ASSERT_EQ(with_awkward.args.size(), first_args.size() + 1);
  EXPECT_EQ(std::filesystem::path(with_awkward.args[0]).filename(), helper_path().filename());
  EXPECT_EQ(std::vector<std::string>(with_awkward.args.begin() + 1, with_awkward.args.end()),
            first_args);
  // The folder arrives as UTF-8, and going through u8string keeps it from being read in the ANSI
  // code page. equivalent compares the folders themselves, not their spelling.
  EXPECT_TRUE(std::filesystem::equivalent(
      std::filesystem::path(std::u8string(with_awkward.cwd.begin(), with_awkward.cwd.end())),
      cwd.path()));
  CloseHandle(guard.mutex);
}

TEST(SingleInstance, ASecondStartWithNoOneListeningFailsInsteadOfWaitingForever) {
  const std::string app_id = "id.test.silent" + std::to_string(GetCurrentProcessId());
  const auto started = std::chrono::steady_clock::now();
  // Nobody claimed or serves this identifier, so the call must give up after about 300 ms; the
  // five seconds below leave room for a slow machine.
  auto error = hand_over(app_id, {{"x"}, "c"}, std::chrono::milliseconds(300));
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("does not answer"), std::string::npos) << *error;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(SingleInstance, TheFirstOfTwoClaimsOwnsTheInstance) {
  const std::string app_id = "id.test.claim" + std::to_string(GetCurrentProcessId());
  auto other = run_process(helper_path(), {"handover", app_id});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 3u) << "with no instance running, the helper is the first";
  InstanceGuard guard;
  ASSERT_FALSE(claim_instance(app_id, guard));
  EXPECT_TRUE(guard.first) << "the helper's mutex went with its process";
  // Losing the claim is not an error: the call succeeds and only first tells the difference, even
  // within one process.
  InstanceGuard again;
  ASSERT_FALSE(claim_instance(app_id, again));
  EXPECT_FALSE(again.first);
  // Both handles refer to the same mutex, whose name is free again once the last one is closed.
  CloseHandle(again.mutex);
  CloseHandle(guard.mutex);
}

}  // namespace
}  // namespace tpn::shell::win32
