#include "app/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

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

}  // namespace
