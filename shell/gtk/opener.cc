// The system opener: URLs and files with the user's default handlers, and a file shown selected
// in its folder through the file manager's D-Bus interface.
//
// Every hand-over goes out the way a desktop application's should, so that what opens comes to
// the front instead of behind the client (focus-stealing prevention, Wayland): through a launch
// context made for the client's window, with the time of the member's input that asked for it.
// From that context the desktop makes a startup id on X11 (the launched program gets it as
// DESKTOP_STARTUP_ID; GLib 2.74 passes it only to handlers whose entry declares StartupNotify)
// or an activation token on Wayland; the file manager gets the same id in its ShowItems call.
// The update's hand-over of a package to the system's installer (relaunch.cc) uses the same
// launch context.
#include <gio/gio.h>

#include <memory>

#include "shell/gtk/glib_owned.h"
#include "shell/gtk/internal.h"

namespace tpn::shell {

namespace {

// The client's window the member acts in: the active one, else any open one.
GtkWindow* parent_window() {
  GtkWindow* any = nullptr;
  for (const auto& [label, w] : shell_state().windows.by_label) {
    if (w->window == nullptr) continue;
    if (gtk_window_is_active(w->window)) return w->window;
    if (any == nullptr) any = w->window;
  }
  return any;
}

}  // namespace

guint32 triggering_time() {
  return on_loop_thread() ? gtk_get_current_event_time() : GDK_CURRENT_TIME;
}

GAppLaunchContext* launch_context(guint32 time) {
  TPN_ASSERT_LOOP_THREAD();
  GtkWindow* parent = parent_window();
  GdkDisplay* display =
      parent != nullptr ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
  if (display == nullptr) return g_app_launch_context_new();
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
  if (parent != nullptr) {
    gdk_app_launch_context_set_screen(context, gtk_widget_get_screen(GTK_WIDGET(parent)));
  }
  gdk_app_launch_context_set_timestamp(context, time);
  return G_APP_LAUNCH_CONTEXT(context);
}

namespace {

void launch_uri(const char* uri, guint32 time) {
  GAppLaunchContext* context = launch_context(time);
  g_app_info_launch_default_for_uri_async(uri, context, nullptr, nullptr, nullptr);
  g_object_unref(context);
}

void open_parent_folder(GFile* file, guint32 time) {
  GFile* parent = g_file_get_parent(file);
  if (parent == nullptr) return;
  gchar* uri = g_file_get_uri(parent);
  launch_uri(uri, time);
  g_free(uri);
  g_object_unref(parent);
}

// What a ShowItems call needs after it returns: the file, the time, and the startup id it
// carried with the context that made it (to end that startup when the call fails). It owns a
// reference to each object and the id.
struct ShowCall {
  glib_owned::Ref<GFile> file;
  guint32 time = 0;
  glib_owned::Ref<GAppLaunchContext> context;
  glib_owned::Text startup_id;
};

}  // namespace

bool open_external(std::string url) {
  return post_to_loop(
      [url = std::move(url), time = triggering_time()] { launch_uri(url.c_str(), time); });
}

bool open_path(std::string path) {
  return post_to_loop([path = std::move(path), time = triggering_time()] {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    launch_uri(uri, time);
    g_free(uri);
    g_object_unref(file);
  });
}

bool show_in_folder(std::string path) {
  return post_to_loop([path = std::move(path), time = triggering_time()] {
    GFile* file = g_file_new_for_path(path.c_str());
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
      open_parent_folder(file, time);
      g_object_unref(file);
      return;
    }
    // The file manager's own interface selects the item; without one, open the folder. The
    // startup id is made for the application that opens folders, the one that will show it.
    ShowCall call;
    call.file.reset(file);
    call.time = time;
    call.context.reset(launch_context(time));
    GAppInfo* folders = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (folders != nullptr) {
      GList* files = g_list_append(nullptr, file);
      call.startup_id.reset(
          g_app_launch_context_get_startup_notify_id(call.context.get(), folders, files));
      g_list_free(files);
      g_object_unref(folders);
    }
    gchar* uri = g_file_get_uri(file);
    const gchar* uris[] = {uri, nullptr};
    const gchar* startup_id = call.startup_id != nullptr ? call.startup_id.get() : "";
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, startup_id),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const auto c = glib_owned::take<ShowCall>(data);
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (reply != nullptr) {
            g_variant_unref(reply);
            return;
          }
          if (c->startup_id != nullptr) {
            g_app_launch_context_launch_failed(c->context.get(), c->startup_id.get());
          }
          open_parent_folder(c->file.get(), c->time);
        },
        glib_owned::give(std::move(call)));
    g_free(uri);
    g_object_unref(bus);
  });
}

}  // namespace tpn::shell
