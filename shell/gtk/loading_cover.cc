#include "shell/gtk/loading_cover.h"

#include <algorithm>
#include <memory>
#include <string>

#include "shell/gtk/glib_owned.h"
#include "webui/overlay_look.h"

namespace tpn::shell::workaround::loading_cover {

namespace {

namespace look = webui::overlay_look;

constexpr std::string_view kOverlayId = look::kId;
constexpr guint kClearMs = look::kDelayMs;  // the overlay's transition delay
constexpr gint64 kClearUs = gint64{kClearMs} * 1000;
constexpr gint64 kFadeUs = gint64{look::kFadeMs} * 1000;  // and its duration

std::string style_sheet() {
  std::string css = ".tpn-cover { background-color: ";
  css += look::kLayerBackground;
  css += "; }\n.tpn-cover-box { background-color: ";
  css += look::kBoxBackground;
  css += "; color: ";
  css += look::kColor;
  css += "; font-weight: ";
  css += look::kFontWeight;
  css += "; font-size: ";
  css += look::kFontSize;
  css += "; padding: ";
  css += look::kPadding;
  css += "; border-radius: ";
  css += look::kBorderRadius;
  css += "; box-shadow: ";
  css += look::kBoxShadow;
  css += "; }\n";
  return css;
}

// The provider is added for the whole screen, so one installation serves all windows and later
// calls return at once.
void install_style() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* css = gtk_css_provider_new();
  GError* error = nullptr;
  if (!gtk_css_provider_load_from_data(css, style_sheet().c_str(), -1, &error)) {
    g_warning("loading cover style: %s", error != nullptr ? error->message : "?");
    g_clear_error(&error);
  }
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

namespace cover = shell::cover;

void clear_source(guint& source) {
  if (source != 0) g_source_remove(source);
  source = 0;
}

void ask(Window& w);

// Opacity follows the clock, not the number of ticks, so late ticks do not stretch the fade. With
// a delay of 120 ms and a fade of 150 ms, a tick 195 ms after showing has t at 75 ms and gives
// 0.5.
gboolean fade(gpointer data) {
  auto* w = static_cast<Window*>(data);
  const gint64 t = g_get_monotonic_time() - w->cover_since - kClearUs;
  const double opacity = t <= 0 ? 0.0 : std::min(1.0, static_cast<double>(t) / kFadeUs);
  gtk_widget_set_opacity(w->cover, opacity);
  if (opacity < 1.0) return G_SOURCE_CONTINUE;
  // Returning G_SOURCE_REMOVE ends the source, so its id is cleared first; otherwise hide would
  // pass a dead id to g_source_remove.
  w->cover_tick = 0;
  return G_SOURCE_REMOVE;
}

void apply(Window& w, const cover::Steps& s, const char* word = nullptr);

gboolean on_wait_over(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->cover_wait = 0;
  apply(*w, cover::wait_over(w->cover_state, w->loading_next));
  return G_SOURCE_REMOVE;
}

gboolean on_poll(gpointer data) {
  auto* w = static_cast<Window*>(data);
  apply(*w, cover::poll_due(w->cover_state));
  return G_SOURCE_CONTINUE;
}

// Carries out the steps of shell/cover_schedule.h in their order. Each timer has its own source,
// which only it and these steps clear; one is never added over another.
void apply(Window& w, const cover::Steps& s, const char* word) {
  if (s.stop_wait) clear_source(w.cover_wait);
  if (s.stop_poll) clear_source(w.cover_poll);
  if (s.hide) {
    clear_source(w.cover_tick);
    if (w.cover != nullptr) gtk_widget_hide(w.cover);
  }
  if (s.start_wait) {
    clear_source(w.cover_wait);
    w.cover_wait = g_timeout_add(kClearMs, on_wait_over, &w);
  }
  if (s.ask) ask(w);
  if (s.word && word != nullptr) gtk_label_set_text(w.cover_word, word);
  // Shown once the stand-in's clear time has passed: it fades in at once.
  if (s.show && w.cover != nullptr) {
    w.cover_since = g_get_monotonic_time() - kClearUs;
    gtk_widget_set_opacity(w.cover, 0.0);
    gtk_widget_show(w.cover);
    clear_source(w.cover_tick);
    w.cover_tick = g_timeout_add(16, fade, &w);
  }
  // The page's own timer removes its overlay after a while even when the load never ends.
  if (s.start_poll) {
    clear_source(w.cover_poll);
    w.cover_poll = g_timeout_add(static_cast<guint>(cover::kPollEvery.count()), on_poll, &w);
  }
}

// Asks the page on screen whether it holds the overlay; the answer shows or hides the stand-in
// while the next page loads.
void ask(Window& w) {
  std::string probe = "(function () { var e = document.getElementById('";
  probe += kOverlayId;
  probe += "'); return e ? String(e.textContent) : null; })()";
  webkit_web_view_evaluate_javascript(
      w.view, probe.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto label = glib_owned::take<std::string>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        Window* w = find_window(*label);
        if (w != nullptr && w->view == WEBKIT_WEB_VIEW(source)) {
          const bool holds = value != nullptr && jsc_value_is_string(value);
          gchar* word = holds ? jsc_value_to_string(value) : nullptr;
          apply(*w, cover::answered(w->cover_state, holds, w->loading_next), word);
          g_free(word);
        }
        if (value != nullptr) g_object_unref(value);
      },
      glib_owned::give(w.label));
}

}  // namespace

// The stand-in: a dimmed layer that takes all pointer input, with the word in a box.
GtkWidget* make(Window& w) {
  install_style();
  GtkWidget* input = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(input), FALSE);
  gtk_event_box_set_above_child(GTK_EVENT_BOX(input), TRUE);
  GtkWidget* layer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(layer), "tpn-cover");
  GtkWidget* word = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(word), "tpn-cover-box");
  gtk_widget_set_halign(word, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(word, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(word, TRUE);
  gtk_container_add(GTK_CONTAINER(layer), word);
  gtk_container_add(GTK_CONTAINER(input), layer);
  gtk_widget_show_all(layer);
  // Keeps a show_all on a parent from revealing the layer. Its contents are shown already, so
  // toggling the outer widget is enough.
  gtk_widget_set_no_show_all(input, TRUE);
  gtk_widget_hide(input);
  w.cover_word = GTK_LABEL(word);
  return input;
}

void hide(Window& w) {
  apply(w, cover::settle(w.cover_state));
  // Nothing runs now by the record; every source is cleared all the same, since the window's
  // record may be about to go (its timers hold a pointer to it).
  for (guint* source : {&w.cover_wait, &w.cover_poll, &w.cover_tick}) clear_source(*source);
}

void on_load(Window& w, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) w.loading_next = true;
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    w.loading_next = false;
    hide(w);
  }
}

void after_script(Window& w) {
  apply(w, cover::script_evaluated(w.cover_state, w.loading_next));
}

}  // namespace tpn::shell::workaround::loading_cover
