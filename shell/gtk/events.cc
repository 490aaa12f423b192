// Posting to the event loop and the named events of shell.h.
#include "shell/gtk/glib_owned.h"
#include "shell/gtk/internal.h"

namespace tpn::shell {

void post_to_loop(std::function<void()> fn) {
  using Fn = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      glib_owned::give<Fn>(std::move(fn)), glib_owned::free<Fn>);
}

void post(std::function<void()> fn) {
  post_to_loop(std::move(fn));
}

Listeners& loop_listeners() {
  TPN_ASSERT_LOOP_THREAD();
  return shell_state().listeners;
}

}  // namespace tpn::shell
