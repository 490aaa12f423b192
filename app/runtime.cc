#include "app/runtime.h"

#include <asio/this_coro.hpp>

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
  static Runtime* runtime = new Runtime();
  return *runtime;
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace tpn
