// The shell's shared records: the one Shell, the open labels and the window lookup.
#include "shell/gtk/internal.h"

#include <mutex>
#include <set>

namespace tpn::shell {

namespace {

// Guards open_labels, which is kept apart from the windows map so that other threads can ask about
// a label without touching loop-thread data.
std::mutex labels_mutex;
std::set<std::string, std::less<>> open_labels;

}  // namespace

Shell& shell_state() {
  static Shell s;
  return s;
}

bool label_open(std::string_view label) {
  std::lock_guard lock(labels_mutex);
  return open_labels.contains(label);
}

void set_label_open(const std::string& label, bool open) {
  std::lock_guard lock(labels_mutex);
  if (open) {
    open_labels.insert(label);
  } else {
    open_labels.erase(label);
  }
}

Window* find_window(std::string_view label) {
  TPN_ASSERT_LOOP_THREAD();
  auto& windows = shell_state().windows;
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

// Checks the label now and looks the window up again on the loop, because it may close in between.
// True therefore means that the operation was posted, not that it ran.
bool with_window(std::string_view label, std::function<void(Window&)> op) {
  if (!label_open(label)) return false;
  post_to_loop([label = std::string(label), op = std::move(op)] {
    if (Window* w = find_window(label)) op(*w);
  });
  return true;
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
