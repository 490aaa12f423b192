// Posting to the event loop and the named events of shell.h.
#include "shell/gtk/internal.h"

namespace tpn::shell {

PostQueue& loop_posts() {
  // Each post adds one idle source on the default context: it runs what is queued.
  static PostQueue queue{.wake = [] {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
          run_posted(loop_posts());
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  }};
  return queue;
}

bool post_to_loop(std::function<void()> fn) {
  return post_to(loop_posts(), std::move(fn));
}

void post(std::function<void()> fn) {
  post_to_loop(std::move(fn));
}

Listeners& loop_listeners() {
  TPN_ASSERT_LOOP_THREAD();
  return shell_state().listeners;
}

}  // namespace tpn::shell
