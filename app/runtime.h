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
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace tpn {

struct Runtime {
  explicit Runtime(unsigned workers = 2, unsigned blocking = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  asio::thread_pool blocking;
  std::vector<std::thread> threads;
};

// The process's runtime: created on first use and never destroyed, so that tasks may outlive
// whoever started them (the last handle to the application may be dropped on a worker).
Runtime& process_runtime();

// Starts a detached task on the worker threads. `make` returns an asio::awaitable<void>.
template <typename MakeTask>
void spawn(Runtime& rt, MakeTask&& make) {
  asio::co_spawn(rt.io, std::forward<MakeTask>(make), asio::detached);
}

// Runs a plain function on the blocking pool.
template <typename Fn>
void spawn_blocking(Runtime& rt, Fn&& fn) {
  asio::post(rt.blocking, std::forward<Fn>(fn));
}

// Pauses the calling task without holding a thread.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d);

}  // namespace tpn
