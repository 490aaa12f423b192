// Creating windows, and the window operations of shell.h: posted to the event loop and carried
// out on the window with the label, if one is open.
#include <gdk/gdkx.h>

#include "shell/gtk/desktop.h"
#include "shell/gtk/frame_navigation.h"
#include "shell/gtk/internal.h"
#include "shell/gtk/loading_cover.h"
#include "shell/gtk/web_view.h"

namespace tpn::shell {

namespace {

// Gives gtk_window_present_with_time a real timestamp, since X11 window managers may refuse focus
// to a request that carries none. Asking the X server is a round trip. Without a GdkWindow yet, or
// on another backend, the result is GDK_CURRENT_TIME.
guint32 server_time(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
  return GDK_CURRENT_TIME;
}

}  // namespace

std::optional<std::string> create_window(const WindowSpec& spec) {
  TPN_ASSERT_LOOP_THREAD();
  Shell& s = shell_state();
  if (s.app == nullptr || s.context == nullptr) return "the shell is not running";
  if (find_window(spec.label) != nullptr) return "a window labelled " + spec.label + " exists";

  auto w = std::make_unique<Window>();
  w->label = spec.label;
  w->handlers = spec.handlers;
  w->start_url = spec.url;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!spec.init_script.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  frames::add_frame_script(content, spec, spec.handlers.frame_message);
  if (!spec.frame_page_script.empty()) {
    WebKitUserScript* script = webkit_user_script_new(
        spec.frame_page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context,
                                         "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (!spec.frame_script.empty()) frames::enable_navigation_api(w->view);
  apply_view_settings(*w);

  // The application runs while a window is open.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_application_hold(s.app);
  w->window = GTK_WINDOW(window);
  gtk_window_set_title(w->window, spec.title.c_str());
  gtk_window_set_default_size(w->window, spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  GtkWidget* layers = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(layers), GTK_WIDGET(w->view));
  w->cover = workaround::loading_cover::make(*w);
  gtk_overlay_add_overlay(GTK_OVERLAY(layers), w->cover);
  gtk_container_add(GTK_CONTAINER(window), layers);
  gtk_widget_show(GTK_WIDGET(w->view));
  gtk_widget_show(layers);
  if (spec.centered) center_on_primary_monitor(w->window, spec.width, spec.height);

  desktop::set_window_icon(w->window, s.options);
  desktop::apply_developer_tools(w->view);
  // The first load starts the web process, whose start (about 90 ms here) is what the first
  // page waits for: it goes out as soon as the view has what that start asks for (its settings,
  // the notification answers) and its handlers, and the rest of the window is made meanwhile.
  desktop::attach_permissions(w->window, w->view, s.context, s.options);
  Window* raw = w.get();
  connect_web_view(*raw);
  webkit_web_view_load_uri(raw->view, spec.url.c_str());
  desktop::attach_keys(w->window, GTK_OVERLAY(layers), w->view);
  desktop::attach_notifications(w->view, s.options, [label = spec.label] {
    unminimize(label);
    show(label);
    focus(label);
  });

  // The record goes with the window: nothing that holds a pointer to it may outlive it, so
  // its handlers on the web view and its timers go first.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     g_signal_handlers_disconnect_by_data(w->view, w);
                     retire_view(*w);
                     workaround::loading_cover::hide(*w);
                     if (w->reload_source != 0) g_source_remove(w->reload_source);
                     const std::string label = w->label;
                     remove_window(shell_state().windows, label);
                     g_application_release(shell_state().app);
                   }),
                   raw);

  add_window(s.windows, spec.label, std::move(w));

  // The geometry store applies what it saved for this label, and may show the window.
  attach_geometry(s.geometry, spec.label, raw->window);
  attach_page_fullscreen(raw->window, raw->view);
  if (spec.visible) gtk_widget_show(window);
  return std::nullopt;
}

bool window_exists(std::string_view label) {
  return label_open(shell_state().windows, label);
}

bool navigate(std::string_view label, std::string url) {
  return with_window(
      label, [url = std::move(url)](Window& w) { webkit_web_view_load_uri(w.view, url.c_str()); });
}

bool eval(std::string_view label, std::string script) {
  return with_window(label, [script = std::move(script)](Window& w) {
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    workaround::loading_cover::after_script(w);
  });
}

bool show(std::string_view label) {
  return with_window(label, [](Window& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
}

// Presenting raises the window, and the grab then moves the keyboard focus inside it to the page,
// away from a find bar for example.
bool focus(std::string_view label) {
  return with_window(label, [](Window& w) {
    gtk_window_present_with_time(w.window, server_time(w.window));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  });
}

bool unminimize(std::string_view label) {
  return with_window(label, [](Window& w) { gtk_window_deiconify(w.window); });
}

}  // namespace tpn::shell
