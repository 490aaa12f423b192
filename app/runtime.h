// The asynchronous task runtime: worker threads running C++20 coroutines on an Asio
// io_context, timers, and a separate pool for blocking work (waits, dialogs, network).
// Tasks are detached: nobody awaits them, and they are not waited for at exit.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tpn {

struct Runtime {
  explicit Runtime(unsigned workers = 2, unsigned blocking = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context io;
  // Tasks started by spawn and spawn_blocking that have not finished.
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t active = 0;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  asio::thread_pool blocking;
  std::vector<std::thread> threads;
};

// The process's runtime: created on first use and never destroyed, so that tasks may outlive
// whoever started them (the last handle to the application may be dropped on a worker).
Runtime& process_runtime();

namespace runtime_detail {
void task_started(Runtime& rt);
void task_finished(Runtime& rt);
// Writes one line on standard error about a blocking job that threw.
void job_failed(std::exception_ptr failure) noexcept;
}  // namespace runtime_detail

// Starts a detached task on the worker threads. `make` returns an asio::awaitable<void>.
template <typename MakeTask>
void spawn(Runtime& rt, MakeTask&& make) {
  runtime_detail::task_started(rt);
  asio::co_spawn(rt.io, std::forward<MakeTask>(make),
                 [&rt](std::exception_ptr) { runtime_detail::task_finished(rt); });
}

// Runs a plain function on the blocking pool. Nobody awaits it: should it throw, the failure
// is written to standard error and the job counts as finished (the pool thread lives on).
template <typename Fn>
void spawn_blocking(Runtime& rt, Fn&& fn) {
  runtime_detail::task_started(rt);
  asio::post(rt.blocking, [&rt, fn = std::forward<Fn>(fn)]() mutable {
    try {
      fn();
    } catch (...) {
      runtime_detail::job_failed(std::current_exception());
    }
    runtime_detail::task_finished(rt);
  });
}

// Runs `fn` as a job on the blocking pool and resumes the calling task when the job has ended,
// with the job's value; an exception thrown by the job is thrown again in the task. The task's
// worker thread is free while the job runs.
template <typename Fn>
auto run_blocking(Runtime& rt, Fn fn) -> asio::awaitable<std::invoke_result_t<Fn&>> {
  using R = std::invoke_result_t<Fn&>;
  if constexpr (std::is_void_v<R>) {
    co_await asio::co_spawn(
        rt.blocking,
        [f = std::move(fn)]() mutable -> asio::awaitable<void> {
          f();
          co_return;
        },
        asio::use_awaitable);
  } else {
    // Carried in an optional: the job's value type need not be default-constructible.
    std::optional<R> value = co_await asio::co_spawn(
        rt.blocking,
        [f = std::move(fn)]() mutable -> asio::awaitable<std::optional<R>> {
          co_return std::optional<R>(f());
        },
        asio::use_awaitable);
    co_return std::move(*value);
  }
}

// Waits until every task started so far, and every task those start, has finished. For tests
// that check that nothing happened: drain, then look.
void drain(Runtime& rt);

// Pauses the calling task without holding a thread.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d);

}  // namespace tpn
