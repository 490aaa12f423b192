// The pages' notifications, shown by the desktop's notification service (the
// org.freedesktop.Notifications interface on the session bus, called directly), with a default
// action: a click on the notification brings the window forward and tells the page ("click"
// event). When the page closes its notification, the service's one goes too.
//
// A page's title and body are plain text wherever they are shown: each is cut to a length a
// notification bubble can hold, and the body, which a service that announces "body-markup"
// reads as markup, has that markup escaped for such a service (asked before each notification,
// as the service may change during a session). The summary is plain text for every service.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/text.h"
#include "shell/gtk/desktop.h"
#include "shell/gtk/glib_owned.h"

namespace tpn::shell::desktop {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The most characters of a page's title and body passed on; longer ones end in "…".
constexpr std::size_t kTitleMaxChars = 120;
constexpr std::size_t kBodyMaxChars = 600;

using NotificationRef = glib_owned::Ref<WebKitNotification>;

struct Shown {
  NotificationRef notification;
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

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
               GVariant* parameters, gpointer) {
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = service().shown.find(id);
    if (it == service().shown.end() || g_strcmp0(action, "default") != 0) return;
    if (it->second.bring_forward) it->second.bring_forward();
    webkit_notification_clicked(it->second.notification.get());
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    service().shown.erase(id);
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

// One notification on its way to the service.
struct Sending {
  NotificationRef notification;
  std::function<void()> bring_forward;
  std::string app_name;
  std::string app_id;
  std::string title;  // cut
  std::string body;   // cut; escaped once the service is known to read markup
};

// The page's side of what the client knows about the window.
struct Attached {
  const RunOptions* options;
  std::function<void()> bring_forward;
};

// Whether the service's capabilities (a "(as)" reply) name body markup. Unknown counts as yes:
// an escaped text shown literally is better than a page's markup rendered.
bool reads_body_markup(GVariant* capabilities) {
  if (capabilities == nullptr) return true;
  GVariantIter* iter = nullptr;
  g_variant_get(capabilities, "(as)", &iter);
  bool markup = false;
  const gchar* cap = nullptr;
  while (g_variant_iter_next(iter, "&s", &cap))
    markup = markup || g_strcmp0(cap, "body-markup") == 0;
  g_variant_iter_free(iter);
  return markup;
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  const auto s = glib_owned::take<Sending>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) return;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  // The page closed it (notification.close()): close the service's one.
  g_signal_connect(s->notification.get(), "closed",
                   G_CALLBACK(+[](WebKitNotification*, gpointer d) {
                     const auto id = static_cast<guint32>(GPOINTER_TO_UINT(d));
                     if (service().shown.count(id) == 0) return;
                     g_dbus_connection_call(service().bus, kName, kPath, kName, "CloseNotification",
                                            g_variant_new("(u)", id), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
                   }),
                   GUINT_TO_POINTER(id));
  service().shown[id] = Shown{std::move(s->notification), std::move(s->bring_forward)};
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  auto s = glib_owned::take<Sending>(data);
  GVariant* caps = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (caps != nullptr && !g_variant_is_of_type(caps, G_VARIANT_TYPE("(as)"))) {
    g_variant_unref(caps);
    caps = nullptr;
  }
  if (reads_body_markup(caps)) s->body = tpn::text::escape_markup(s->body);
  if (caps != nullptr) g_variant_unref(caps);

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Buka");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(s->app_id.c_str()));
  GVariant* args = g_variant_new("(susssasa{sv}i)", s->app_name.c_str(), 0u, s->app_id.c_str(),
                                 s->title.c_str(), s->body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(G_DBUS_CONNECTION(source), kName, kPath, kName, "Notify", args,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_notified,
                         glib_owned::give(std::move(*s)));
}

// The text of a page's notification made valid UTF-8 (which GVariant strings must be) and cut.
std::string page_text(const gchar* text, std::size_t max_chars) {
  return tpn::text::cut(text != nullptr ? text : "", max_chars);
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  const auto* attached = static_cast<const Attached*>(data);
  GDBusConnection* connection = bus();
  if (connection == nullptr) return FALSE;  // WebKit's own handling, if any

  Sending s{NotificationRef(WEBKIT_NOTIFICATION(g_object_ref(notification))),
            attached->bring_forward,
            attached->options->app_name,
            attached->options->app_id,
            page_text(webkit_notification_get_title(notification), kTitleMaxChars),
            page_text(webkit_notification_get_body(notification), kBodyMaxChars)};
  g_dbus_connection_call(connection, kName, kPath, kName, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         on_capabilities, glib_owned::give(std::move(s)));
  return TRUE;
}

}  // namespace

void attach_notifications(WebKitWebView* view, const RunOptions& options,
                          std::function<void()> bring_forward) {
  g_signal_connect_data(view, "show-notification", G_CALLBACK(on_show_notification),
                        glib_owned::give(Attached{&options, std::move(bring_forward)}),
                        glib_owned::free_closure_data<Attached>, GConnectFlags{});
}

}  // namespace tpn::shell::desktop
