// The system opener: URLs and files with the user's default handlers, and a file shown selected
// in its folder through the file manager's D-Bus interface.
#include <gio/gio.h>

#include "shell/gtk/internal.h"

namespace tpn::shell {

namespace {

void open_parent_folder(GFile* file) {
  GFile* parent = g_file_get_parent(file);
  if (parent == nullptr) return;
  gchar* uri = g_file_get_uri(parent);
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
  g_free(uri);
  g_object_unref(parent);
}

}  // namespace

bool open_external(std::string url) {
  post_to_loop([url = std::move(url)] {
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
  });
  return true;
}

bool open_path(std::string path) {
  post_to_loop([path = std::move(path)] {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
    g_free(uri);
    g_object_unref(file);
  });
  return true;
}

bool show_in_folder(std::string path) {
  post_to_loop([path = std::move(path)] {
    GFile* file = g_file_new_for_path(path.c_str());
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
      open_parent_folder(file);
      g_object_unref(file);
      return;
    }
    // The file manager's own interface selects the item; without one, open the folder.
    gchar* uri = g_file_get_uri(file);
    const gchar* uris[] = {uri, nullptr};
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* f = static_cast<GFile*>(data);
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (reply != nullptr) {
            g_variant_unref(reply);
          } else {
            open_parent_folder(f);
          }
          g_object_unref(f);
        },
        file);
    g_free(uri);
    g_object_unref(bus);
  });
  return true;
}

}  // namespace tpn::shell
