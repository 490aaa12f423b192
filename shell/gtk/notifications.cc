// The pages' notifications, shown by the desktop's notification service (the
// org.freedesktop.Notifications interface on the session bus), with a default action: a click
// on the notification brings the window forward and tells the page ("click" event). When the
// page closes its notification, the service's one goes too.
#include <map>
#include <memory>
#include <utility>

#include "shell/gtk/desktop.h"

namespace tpn::shell::desktop {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// An entry lives from the service's reply to Notify until its NotificationClosed signal; forget
// then releases the reference.
struct Shown {
  WebKitNotification* notification;  // a reference
  std::function<void()> bring_forward;
};

struct Service {
  GDBusConnection* bus = nullptr;
  std::map<guint32, Shown> shown;  // by the service's id
  bool subscribed = false;
};

// The one instance is created on first use and shared by the signal handler, the reply callback
// and the "closed" handler.
Service& service() {
  static Service s;
  return s;
}

// Ids that are not in the map are ignored, because the subscription does not filter by id and may
// deliver signals about other notifications.
void forget(guint32 id) {
  auto& shown = service().shown;
  auto it = shown.find(id);
  if (it == shown.end()) return;
  g_object_unref(it->second.notification);
  shown.erase(it);
}

// The parameter types are checked before unpacking, since g_variant_get requires a format that
// matches the value.
void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
               GVariant* parameters, gpointer) {
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    // The "&s" format borrows the string from the parameters, so it is not freed here.
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = service().shown.find(id);
    if (it == service().shown.end() || g_strcmp0(action, "default") != 0) return;
    if (it->second.bring_forward) it->second.bring_forward();
    // The click leaves the entry in the map; it goes when the service reports the notification
    // closed.
    webkit_notification_clicked(it->second.notification);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    forget(id);
  }
}

// Connects on first use, blocking until the session bus answers. A failed attempt leaves the
// pointer null, so the next notification tries again.
GDBusConnection* bus() {
  Service& s = service();
  if (s.bus == nullptr) s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (s.bus != nullptr && !s.subscribed) {
    s.subscribed = true;
    // The null member name matches all signals of the interface at this path; on_signal tells them
    // apart by name.
    g_dbus_connection_signal_subscribe(s.bus, nullptr, kName, nullptr, kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_signal, nullptr, nullptr);
  }
  return s.bus;
}

// Carries the notification's reference across the asynchronous call: a successful reply passes it
// on to Shown, a failed one releases it.
struct Sending {
  WebKitNotification* notification;
  std::function<void()> bring_forward;
};

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  const auto* config =
      static_cast<const std::pair<const RunOptions*, std::function<void()>>*>(data);
  GDBusConnection* connection = bus();
  if (connection == nullptr) return FALSE;  // WebKit's own handling, if any

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions are listed as pairs of key and label. The key "default" is what on_signal compares
  // against.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Buka");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(config->first->app_id.c_str()));
  // Either text may be null, while an "s" value in a GVariant may not, hence the empty strings
  // below.
  const gchar* title = webkit_notification_get_title(notification);
  const gchar* body = webkit_notification_get_body(notification);
  // The 0 asks for a new notification instead of replacing one, and -1 leaves the display time to
  // the service. g_variant_new consumes both builders, and the call takes the floating result, so
  // none of them is freed here.
  GVariant* args = g_variant_new("(susssasa{sv}i)", config->first->app_name.c_str(), 0u,
                                 config->first->app_id.c_str(), title != nullptr ? title : "",
                                 body != nullptr ? body : "", &actions, &hints, -1);

  // The extra reference keeps the notification alive until the reply, which comes after this
  // handler has returned.
  auto* sending = new Sending{WEBKIT_NOTIFICATION(g_object_ref(notification)), config->second};
  g_dbus_connection_call(
      connection, kName, kPath, kName, "Notify", args, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sending> s(static_cast<Sending*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply == nullptr) {
          g_object_unref(s->notification);
          return;
        }
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        service().shown[id] = Shown{s->notification, s->bring_forward};
        // The page closed it (notification.close()): close the service's one.
        g_signal_connect(
            s->notification, "closed", G_CALLBACK(+[](WebKitNotification*, gpointer d) {
              const auto id = static_cast<guint32>(GPOINTER_TO_UINT(d));
              // If the service closed it first, forget has already removed the id and there is
              // nothing left to close. Otherwise the entry stays until the service confirms with
              // NotificationClosed.
              if (service().shown.count(id) == 0) return;
              g_dbus_connection_call(service().bus, kName, kPath, kName, "CloseNotification",
                                     g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                     nullptr, nullptr, nullptr);
            }),
            GUINT_TO_POINTER(id));
      },
      sending);
  return TRUE;
}

}  // namespace

void attach_notifications(WebKitWebView* view, const RunOptions& options,
                          std::function<void()> bring_forward) {
  // The options are kept by address, so they must outlive the connection, while the callback is
  // moved in. The pair is deleted by the destroy function when the signal handler is disconnected.
  auto* data =
      new std::pair<const RunOptions*, std::function<void()>>(&options, std::move(bring_forward));
  g_signal_connect_data(
      view, "show-notification", G_CALLBACK(on_show_notification), data,
      [](gpointer p, GClosure*) {
        delete static_cast<std::pair<const RunOptions*, std::function<void()>>*>(p);
      },
      GConnectFlags{});
}

}  // namespace tpn::shell::desktop
