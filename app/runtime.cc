#include "app/runtime.h"

#include <asio/this_coro.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "app/text.h"

namespace tpn {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard(asio::make_work_guard(io)), blocking(blocking_threads) {
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { io.run(); });
}

Runtime::~Runtime() {
  guard.reset();
  io.stop();
  for (auto& t : threads) t.join();
  blocking.stop();
  blocking.join();
}

Runtime& process_runtime() {
  // The dialog, the update check and an installation started from the page may each hold a
  // blocking thread at the same time.
  static Runtime* runtime = new Runtime(2, 4);
  return *runtime;
}

namespace runtime_detail {

void task_started(Runtime& rt) {
  std::lock_guard lock(rt.mutex);
  ++rt.active;
}

void job_failed(std::exception_ptr failure) noexcept {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "blocking job failed: %s\n", text::one_line(what).c_str());
  std::fflush(stderr);
}

void task_finished(Runtime& rt) {
  std::lock_guard lock(rt.mutex);
  if (--rt.active == 0) rt.idle.notify_all();
}

}  // namespace runtime_detail

void drain(Runtime& rt) {
  std::unique_lock lock(rt.mutex);
  rt.idle.wait(lock, [&] { return rt.active == 0; });
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace tpn
