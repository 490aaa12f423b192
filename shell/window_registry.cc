#include "shell/window_registry.h"

#include <memory>

namespace tpn::shell {

bool post_to(PostQueue& queue, std::function<void()> fn) {
  {
    std::lock_guard lock(queue.mutex);
    if (queue.closed) return false;
    queue.queued.push_back(std::move(fn));
  }
  if (queue.wake) queue.wake();
  return true;
}

void run_posted(PostQueue& queue) {
  std::size_t left = 0;
  {
    std::lock_guard lock(queue.mutex);
    left = queue.queued.size();
  }
  // One at a time under the lock: a function that runs a nested loop (a modal dialog) may run
  // this again, and the order holds across both.
  for (; left > 0; --left) {
    std::function<void()> fn;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.closed || queue.queued.empty()) return;
      fn = std::move(queue.queued.front());
      queue.queued.pop_front();
    }
    fn();
  }
}

bool post_and_wait(PostQueue& queue, std::function<bool()> fn) {
  auto answer = std::make_shared<std::optional<bool>>();  // under queue.mutex
  const bool posted = post_to(queue, [&queue, answer, fn = std::move(fn)] {
    const bool value = fn();
    std::lock_guard lock(queue.mutex);
    *answer = value;
    queue.changed.notify_all();
  });
  if (!posted) return false;
  std::unique_lock lock(queue.mutex);
  queue.changed.wait(lock, [&] { return answer->has_value() || queue.closed; });
  return answer->value_or(false);
}

void close_posts(PostQueue& queue) {
  std::deque<std::function<void()>> released;
  {
    std::lock_guard lock(queue.mutex);
    queue.closed = true;
    released.swap(queue.queued);
    queue.changed.notify_all();
  }
  // Released oldest first, here: a Reply held in one answers its waiter now.
  while (!released.empty()) released.pop_front();
}

}  // namespace tpn::shell
