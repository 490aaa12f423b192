// Keys, mouse buttons and the wheel on a window: translated into the portable key table's
// terms, then carried out on the web view. Reload, back and forward are ordinary navigations
// of the web view, so they pass the navigation decision like any other.
#include "shell/keys.h"

#include "shell/gtk/desktop.h"
#include "shell/gtk/geometry_store.h"

namespace tpn::shell::desktop {
namespace {

keys::Modifiers modifiers_of(guint state) {
  keys::Modifiers m;
  m.ctrl = (state & GDK_CONTROL_MASK) != 0;
  m.shift = (state & GDK_SHIFT_MASK) != 0;
  m.alt = (state & GDK_MOD1_MASK) != 0;
  m.super = (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
  return m;
}

void set_zoom(WebKitWebView* view, double level) {
  webkit_web_view_set_zoom_level(view, level);
}

void print_page(WebKitWebView* view) {
  WebKitPrintOperation* print = webkit_print_operation_new(view);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  webkit_print_operation_run_dialog(print, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  g_object_unref(print);
}

// Carries out `action`; false when it is not one (the event goes on to the page).
bool perform(WebKitWebView* view, keys::Action action) {
  using keys::Action;
  switch (action) {
    case Action::kNone:
      return false;
    case Action::kReload:
      webkit_web_view_reload(view);
      return true;
    case Action::kReloadBypassCache:
      webkit_web_view_reload_bypass_cache(view);
      return true;
    case Action::kBack:
      if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
      return true;
    case Action::kForward:
      if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
      return true;
    case Action::kZoomIn:
      set_zoom(view, keys::zoom_in(webkit_web_view_get_zoom_level(view)));
      return true;
    case Action::kZoomOut:
      set_zoom(view, keys::zoom_out(webkit_web_view_get_zoom_level(view)));
      return true;
    case Action::kZoomReset:
      set_zoom(view, keys::kDefaultZoom);
      return true;
    case Action::kFind:
      find_bar_open(view);
      return true;
    case Action::kFindNext:
      find_bar_next(view, false);
      return true;
    case Action::kFindPrevious:
      find_bar_next(view, true);
      return true;
    case Action::kFindClose:
      find_bar_close(view);
      return true;
    case Action::kPrint:
      print_page(view);
      return true;
  }
  return false;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  const gchar* name = gdk_keyval_name(event->keyval);
  if (name == nullptr) return FALSE;
  const keys::Modifiers mods = modifiers_of(event->state);
  const std::string_view key = name;
  // Escape in the find bar closes the bar; F11 works wherever the focus is.
  if ((key == "F11" || (key == "Escape" && !find_bar_has_focus(view))) && !mods.ctrl &&
      !mods.shift && !mods.alt && !mods.super) {
    const FullscreenKey which = key == "F11" ? FullscreenKey::kF11 : FullscreenKey::kEscape;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top) && fullscreen_key(GTK_WINDOW(top), view, which)) return TRUE;
  }
  const keys::FindBar bar = find_bar_has_focus(view) ? keys::FindBar::kFocused
                            : find_bar_is_open(view) ? keys::FindBar::kOpen
                                                     : keys::FindBar::kClosed;
  return perform(view, keys::action_for_key(name, mods, bar));
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  return perform(WEBKIT_WEB_VIEW(widget), keys::action_for_button(event->button));
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  keys::Wheel direction;
  if (event->direction == GDK_SCROLL_UP) {
    direction = keys::Wheel::kUp;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    direction = keys::Wheel::kDown;
  } else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) {
    direction = event->delta_y < 0 ? keys::Wheel::kUp : keys::Wheel::kDown;
  } else {
    return FALSE;
  }
  return perform(WEBKIT_WEB_VIEW(widget),
                 keys::action_for_wheel(direction, modifiers_of(event->state)));
}

}  // namespace

void attach_keys(GtkWindow* window, GtkOverlay* layers, WebKitWebView* view) {
  find_bar_attach(layers, view);
  // Before the window hands the key to the focused widget, so the page never sees ours.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
}

}  // namespace tpn::shell::desktop
