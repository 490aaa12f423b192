// The shell's shared records: the one Shell and the window lookup.
#include "shell/gtk/internal.h"

namespace tpn::shell {

Shell& shell_state() {
  static Shell s;
  return s;
}

Window* find_window(std::string_view label) {
  TPN_ASSERT_LOOP_THREAD();
  return find_window(shell_state().windows, label);
}

bool with_window(std::string_view label, std::function<void(Window&)> op) {
  return with_window(shell_state().windows, loop_posts(), label, std::move(op));
}

XdgDirs user_dirs() {
  auto env = [](const char* name) -> std::optional<std::string_view> {
    const char* v = g_getenv(name);
    return v != nullptr ? std::optional<std::string_view>(v) : std::nullopt;
  };
  const char* home = g_getenv("HOME");
  // An empty HOME is treated like an unset one.
  if (home == nullptr || *home == '\0') home = g_get_home_dir();
  if (auto dirs = resolve_xdg_dirs(home, env("XDG_DATA_HOME"), env("XDG_CONFIG_HOME"),
                                   env("XDG_CACHE_HOME"))) {
    return *dirs;
  }
  // Reached only when resolve_xdg_dirs gives no result; GLib's own folders are used then.
  return XdgDirs{g_get_user_data_dir(), g_get_user_config_dir(), g_get_user_cache_dir()};
}

std::string request_uri(WebKitURIRequest* request) {
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

}  // namespace tpn::shell
