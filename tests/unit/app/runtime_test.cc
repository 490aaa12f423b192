#include "app/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Runtime, DrainWaitsForTasksAndTheTasksTheyStart) {
  tpn::Runtime rt;
  std::atomic<int> done = 0;
  tpn::spawn(rt, [&]() -> asio::awaitable<void> {
    co_await tpn::sleep_for(30ms);
    // Started late by a running task: drained too.
    tpn::spawn_blocking(rt, [&] { ++done; });
    tpn::spawn(rt, [&]() -> asio::awaitable<void> {
      co_await tpn::sleep_for(20ms);
      ++done;
    });
    ++done;
  });
  tpn::spawn_blocking(rt, [&] { ++done; });
  tpn::drain(rt);
  EXPECT_EQ(done.load(), 4);
  // A task that throws counts as finished.
  tpn::spawn(rt, []() -> asio::awaitable<void> {
    co_await tpn::sleep_for(1ms);
    throw std::runtime_error("x");
  });
  tpn::drain(rt);
}

TEST(Runtime, ABlockingJobThatThrowsCountsAsFinishedAndIsReported) {
  // Left behind on purpose should the wait time out: the stuck drain still refers to it.
  auto* rt = new tpn::Runtime(1, 1);
  std::atomic<bool> next_ran = false;
  testing::internal::CaptureStderr();
  // Outside text in the failure stays on its one line, escape codes written out.
  tpn::spawn_blocking(*rt, [] { throw std::runtime_error("disk on fire\nPALSU \x1b[2J"); });
  // The pool's one thread survives to run the next job.
  tpn::spawn_blocking(*rt, [&] { next_ran = true; });
  auto drained = std::make_shared<std::promise<void>>();
  std::thread([rt, drained] {
    tpn::drain(*rt);
    drained->set_value();
  }).detach();
  const bool finished =
      drained->get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(finished) << "drain() still waits for the job that threw";
  EXPECT_TRUE(next_ran.load());
  EXPECT_NE(err.find("blocking job failed: disk on fire\\nPALSU \\x1"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\n")) << err;
  delete rt;
}

}  // namespace
