// What every shell keeps the same way: the functions posted to its event-loop thread, and its
// windows by label with the operation on a window found by label.
//
// A shell brings only its window record, what other threads may read of a window (its handle,
// if anything), and how to wake its event-loop thread; the waking must never run anything
// inline. The event-loop thread runs what is queued with run_posted(). When the loop has ended,
// the shell closes the queue: later posts are refused and what is still queued is released
// unrun, so a caller learns that nothing will run instead of waiting for it. A thread that
// waits for an answer from a posted function holds it as a Reply, which answers when the
// function goes without giving one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tpn::shell {

struct PostQueue {
  // Asks the event-loop thread to call run_posted() soon. Set before the first post and not
  // changed after; it may be called from any thread and may fail (the loop is not there yet):
  // what is queued then waits for the next run_posted().
  std::function<void()> wake;

  std::mutex mutex{};
  std::deque<std::function<void()>> queued{};  // under mutex, oldest first
  bool closed = false;                         // under mutex
  std::condition_variable changed{};           // a waited-for function ran, or the queue closed
};

// Queues `fn` and wakes the loop; false (and `fn` released here) once the queue is closed.
// Functions run in the order they were posted.
bool post_to(PostQueue& queue, std::function<void()> fn);

// Event-loop thread: runs the functions queued when it was called, oldest first, each once.
// What they post in turn waits for the next call, so a function that posts itself again does
// not keep the loop from its other events. Nothing runs once the queue is closed.
void run_posted(PostQueue& queue);

// Any thread but the event loop's: runs `fn` on the event-loop thread as post_to() does and
// waits for it. Returns its answer, or false when the queue is closed before its turn (it never
// runs then), so a caller never takes a function for done that was only queued.
bool post_and_wait(PostQueue& queue, std::function<bool()> fn);

// The loop has ended: later posts are refused, and what is still queued is released without
// running (outside the queue's lock, so what its release does may post: it is refused).
void close_posts(PostQueue& queue);

// The answer a waiting thread gets from a function posted to the loop: given once with
// set_value (later ones are ignored); a Reply that goes without one gives `if_dropped`, so a
// post released unrun or a window that went first answers too, never with a broken promise.
//
//   auto reply = std::make_shared<Reply<bool>>(false);
//   auto answer = reply->get_future();
//   post_to(queue, [reply] { reply->set_value(ask()); });
//   return answer.get();
template <class T>
struct Reply {
  explicit Reply(T if_dropped) : if_dropped(std::move(if_dropped)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { set_value(std::move(if_dropped)); }

  std::future<T> get_future() { return promise.get_future(); }
  void set_value(T value) {
    if (given) return;
    given = true;
    promise.set_value(std::move(value));
  }

  std::promise<T> promise;
  T if_dropped;
  bool given = false;
};

// The open windows. `Handle` is what any thread may read of an open window (the platform's
// window handle, for a dialog's parent); the records themselves belong to the event-loop thread.
template <class Window, class Handle = std::monostate>
struct WindowRegistry {
  std::mutex mutex;
  std::map<std::string, Handle, std::less<>> open;  // under mutex, any thread

  std::map<std::string, std::unique_ptr<Window>, std::less<>> by_label;  // event-loop thread
};

template <class Window, class Handle>
bool label_open(WindowRegistry<Window, Handle>& registry, std::string_view label) {
  std::lock_guard lock(registry.mutex);
  return registry.open.contains(label);
}

// Any thread: the handle of the open window with `label`.
template <class Window, class Handle>
std::optional<Handle> handle_of(WindowRegistry<Window, Handle>& registry, std::string_view label) {
  std::lock_guard lock(registry.mutex);
  const auto it = registry.open.find(label);
  if (it == registry.open.end()) return std::nullopt;
  return it->second;
}

// Event-loop thread: the window with `label`, nullptr when none is open.
template <class Window, class Handle>
Window* find_window(WindowRegistry<Window, Handle>& registry, std::string_view label) {
  const auto it = registry.by_label.find(label);
  return it == registry.by_label.end() ? nullptr : it->second.get();
}

// Event-loop thread: keeps `window` under `label`, open from then on; nullptr (and `window`
// released) when a window has that label already.
template <class Window, class Handle>
Window* add_window(WindowRegistry<Window, Handle>& registry, std::string label,
                   std::unique_ptr<Window> window, std::type_identity_t<Handle> handle = {}) {
  if (registry.by_label.contains(label)) return nullptr;
  Window* raw = window.get();
  {
    std::lock_guard lock(registry.mutex);
    registry.open.emplace(label, std::move(handle));
  }
  registry.by_label.emplace(std::move(label), std::move(window));
  return raw;
}

// Event-loop thread: the window with `label` is closed and its record goes: operations posted
// for it and not yet run find no window.
template <class Window, class Handle>
void remove_window(WindowRegistry<Window, Handle>& registry, std::string_view label) {
  {
    std::lock_guard lock(registry.mutex);
    if (const auto it = registry.open.find(label); it != registry.open.end()) {
      registry.open.erase(it);
    }
  }
  if (const auto it = registry.by_label.find(label); it != registry.by_label.end()) {
    registry.by_label.erase(it);
  }
}

// Any thread: posts `op` on the window with `label`. False, and `op` never runs, when no such
// window is open or the queue is closed; a window that closes before the op's turn is not
// touched.
template <class Window, class Handle>
bool with_window(WindowRegistry<Window, Handle>& registry, PostQueue& queue, std::string_view label,
                 std::type_identity_t<std::function<void(Window&)>> op) {
  if (!label_open(registry, label)) return false;
  return post_to(queue, [&registry, label = std::string(label), op = std::move(op)] {
    if (Window* w = find_window(registry, label)) op(*w);
  });
}

}  // namespace tpn::shell
