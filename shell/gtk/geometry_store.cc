#include "shell/gtk/geometry_store.h"

#include <vector>

#include "shell/gtk/glib_owned.h"
#include "shell/gtk/internal.h"

namespace tpn::shell {

namespace {

// Without a display the list is empty, and plan_restore receives it that way.
std::vector<Rect> monitors() {
  std::vector<Rect> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    out.push_back({r.x, r.y, r.width, r.height});
  }
  return out;
}

struct Tracked {
  GeometryStore* store;
  std::string label;
  bool closing = false;  // after the close request, the window's teardown changes nothing
  FullscreenState fullscreen;
};

constexpr char kTrackedKey[] = "tpn-geometry-tracked";

Tracked* tracked(GtkWindow* window) {
  return static_cast<Tracked*>(g_object_get_data(G_OBJECT(window), kTrackedKey));
}

// Creates a default entry when the label has none, so the handlers need no lookup check.
Geometry& entry(Tracked* t) {
  return t->store->current[t->label];
}

// Size and position are followed only while the window is in its normal state, so that a
// maximised or fullscreen window comes back to its normal rectangle when restored.
void follow_normal_rectangle(GtkWindow* window, Tracked* t) {
  if (t->closing) return;
  Geometry& g = entry(t);
  // The recorded flags change only on "window-state-event". Asking the window as well covers a
  // size change that is reported before that event.
  if (g.maximized || g.fullscreen || gtk_window_is_maximized(window)) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // The GdkWindow is null until the window is realised; the fullscreen state is then unknown and
  // the recorded flag alone decides.
  if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0) return;
  gtk_window_get_size(window, &g.width, &g.height);
  gtk_window_get_position(window, &g.x, &g.y);
}

}  // namespace

GeometryStore load_geometry_store(const std::string& folder) {
  GeometryStore store;
  store.file = user_dirs().config_home / folder / std::string(kGeometryFileName);
  store.saved = load_geometry_file(store.file);
  // Starting from a copy keeps the entries of windows that are not opened in this run when the
  // file is written again.
  store.current = store.saved;
  return store;
}

void center_on_primary_monitor(GtkWindow* window, int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  // Some displays name no primary monitor. The first one is used then, and failing that GTK
  // centres the window itself.
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    return;
  }
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // The area's origin counts too: for a 1200x800 window in a 1920x1053 area at (0, 27), x is 0 +
  // 720/2 = 360 and y is 27 + 253/2 = 153.
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void attach_geometry(GeometryStore& store, const std::string& label, GtkWindow* window) {
  std::optional<Geometry> saved;
  if (auto it = store.saved.find(label); it != store.saved.end()) saved = it->second;
  const auto present = monitors();
  const RestorePlan plan = plan_restore(saved, present);

  auto* t = static_cast<Tracked*>(glib_owned::give(Tracked{&store, label, false, {}}));
  // Freed with the window's data, after its signal handlers (also those on the web view that
  // follow its fullscreen) are gone.
  g_object_set_data_full(G_OBJECT(window), kTrackedKey, t, glib_owned::free<Tracked>);
  if (plan.record_current) {
    Geometry g;
    gtk_window_get_size(window, &g.width, &g.height);
    gtk_window_get_position(window, &g.x, &g.y);
    g.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    g.decorated = gtk_window_get_decorated(window);
    store.current[label] = g;
  } else {
    gtk_window_set_decorated(window, plan.decorated);
    if (plan.position) gtk_window_move(window, plan.position->x, plan.position->y);
    if (plan.width > 0 && plan.height > 0) {
      gtk_window_set_default_size(window, plan.width, plan.height);
      gtk_window_resize(window, plan.width, plan.height);
    }
    if (plan.maximize) gtk_window_maximize(window);
    if (plan.fullscreen) gtk_window_fullscreen(window);
    t->fullscreen.member = plan.fullscreen;
    Geometry& g = store.current[label];
    g = *saved;
    if (!plan.position) gtk_window_get_position(window, &g.x, &g.y);
    if (plan.show_and_focus) gtk_window_present(window);
  }

  g_signal_connect_data(window, "configure-event",
                        G_CALLBACK(+[](GtkWindow* w, GdkEvent*, gpointer data) -> gboolean {
                          follow_normal_rectangle(w, static_cast<Tracked*>(data));
                          return FALSE;
                        }),
                        t, nullptr, GConnectFlags{});
  g_signal_connect(window, "window-state-event",
                   G_CALLBACK(+[](GtkWindow*, GdkEventWindowState* ev, gpointer data) -> gboolean {
                     auto* tr = static_cast<Tracked*>(data);
                     Geometry& g = entry(tr);
                     g.maximized = (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     tr->fullscreen = window_fullscreen_changed(
                         tr->fullscreen, (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
                     g.fullscreen = tr->fullscreen.member;
                     return FALSE;
                   }),
                   t);
  g_signal_connect(window, "show", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     entry(static_cast<Tracked*>(data)).visible = true;
                   }),
                   t);
  g_signal_connect(window, "hide", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* tr = static_cast<Tracked*>(data);
                     if (!tr->closing) entry(tr).visible = false;
                   }),
                   t);
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWindow* w, GdkEvent*, gpointer data) -> gboolean {
                     auto* tr = static_cast<Tracked*>(data);
                     follow_normal_rectangle(w, tr);
                     Geometry& g = entry(tr);
                     g.visible = gtk_widget_get_visible(GTK_WIDGET(w));
                     g.decorated = gtk_window_get_decorated(w);
                     tr->closing = true;
                     return FALSE;
                   }),
                   t);
}

void attach_page_fullscreen(GtkWindow* window, WebKitWebView* view) {
  // The engine makes the window fullscreen with the element and takes it out again with it.
  g_signal_connect_object(view, "enter-fullscreen",
                          G_CALLBACK(+[](WebKitWebView*, gpointer w) -> gboolean {
                            if (Tracked* t = tracked(GTK_WINDOW(w)))
                              t->fullscreen = page_fullscreen_changed(t->fullscreen, true);
                            return FALSE;
                          }),
                          window, GConnectFlags{});
  g_signal_connect_object(view, "leave-fullscreen",
                          G_CALLBACK(+[](WebKitWebView*, gpointer w) -> gboolean {
                            Tracked* t = tracked(GTK_WINDOW(w));
                            if (t == nullptr) return FALSE;
                            t->fullscreen = page_fullscreen_changed(t->fullscreen, false);
                            // The member's own fullscreen outlasts the page's: put it back once the
                            // engine has taken the window out.
                            if (t->fullscreen.member && !t->closing) {
                              g_idle_add_full(
                                  G_PRIORITY_DEFAULT_IDLE,
                                  +[](gpointer p) -> gboolean {
                                    gtk_window_fullscreen(GTK_WINDOW(p));
                                    return G_SOURCE_REMOVE;
                                  },
                                  g_object_ref(w), g_object_unref);
                            }
                            return FALSE;
                          }),
                          window, GConnectFlags{});
}

bool fullscreen_key(GtkWindow* window, WebKitWebView* view, FullscreenKey key) {
  Tracked* t = tracked(window);
  if (t == nullptr) return false;
  switch (fullscreen_step(t->fullscreen, key)) {
    case FullscreenStep::kNone:
      return false;
    case FullscreenStep::kEnter:
      gtk_window_fullscreen(window);
      return true;
    case FullscreenStep::kLeave:
      gtk_window_unfullscreen(window);
      return true;
    case FullscreenStep::kLeavePage:
      // In a script world of our own, out of reach of the page's replacements.
      webkit_web_view_evaluate_javascript(view, "document.exitFullscreen().catch(() => {})", -1,
                                          "tpn-client", nullptr, nullptr, nullptr, nullptr);
      return true;
  }
  return false;
}

void save_geometry_store(const GeometryStore& store) {
  // A store that was never loaded has no path and writes nothing.
  if (store.file.empty()) return;
  // A failed write leaves the previous file in place; nothing else can be done at exit.
  (void)save_geometry_file(store.file, store.current);
}

}  // namespace tpn::shell
