#include "shell/window_registry.h"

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

void close_posts(PostQueue& queue) {
  std::deque<std::function<void()>> released;
  {
    std::lock_guard lock(queue.mutex);
    queue.closed = true;
    released.swap(queue.queued);
  }
  // Released oldest first, here: a Reply held in one answers its waiter now.
  while (!released.empty()) released.pop_front();
}

}  // namespace tpn::shell
