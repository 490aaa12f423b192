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

void listen(std::string event, std::function<void(const std::string&)> handler) {
  post_to_loop([event = std::move(event), handler = std::move(handler)]() mutable {
    shell_state().listeners[event].push_back(std::move(handler));
  });
}

void emit(std::string event, std::string payload) {
  post_to_loop([event = std::move(event), payload = std::move(payload)] {
    auto& listeners = shell_state().listeners;
    auto it = listeners.find(event);
    if (it == listeners.end()) return;
    for (const auto& handler : it->second) handler(payload);
  });
}

}  // namespace tpn::shell
