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
constexpr guint kPollMs = 500;  // how often a shown stand-in checks the page again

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

void sync(Window& w);

gboolean fade(gpointer data) {
  auto* w = static_cast<Window*>(data);
  const gint64 t = g_get_monotonic_time() - w->cover_since - kClearUs;
  const double opacity = t <= 0 ? 0.0 : std::min(1.0, static_cast<double>(t) / kFadeUs);
  gtk_widget_set_opacity(w->cover, opacity);
  if (opacity < 1.0) return G_SOURCE_CONTINUE;
  w->cover_tick = 0;
  return G_SOURCE_REMOVE;
}

// Called once the stand-in's clear time has passed (see after_script): it fades in at once.
void show(Window& w, const std::string& word) {
  gtk_label_set_text(w.cover_word, word.c_str());
  if (gtk_widget_get_visible(w.cover)) return;
  w.cover_since = g_get_monotonic_time() - kClearUs;
  gtk_widget_set_opacity(w.cover, 0.0);
  gtk_widget_show(w.cover);
  w.cover_tick = g_timeout_add(16, fade, &w);
  // The page's own timer removes its overlay after a while even when the load never ends.
  w.cover_poll = g_timeout_add(
      kPollMs,
      +[](gpointer data) -> gboolean {
        sync(*static_cast<Window*>(data));
        return G_SOURCE_CONTINUE;
      },
      &w);
}

// Asks the page on screen whether it holds the overlay, and shows or hides the stand-in to match
// while the next page loads.
void sync(Window& w) {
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
          if (value != nullptr && jsc_value_is_string(value) && w->loading_next) {
            gchar* word = jsc_value_to_string(value);
            show(*w, word);
            g_free(word);
          } else {
            hide(*w);
          }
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
  gtk_widget_set_no_show_all(input, TRUE);
  gtk_widget_hide(input);
  w.cover_word = GTK_LABEL(word);
  return input;
}

void hide(Window& w) {
  for (guint* source : {&w.cover_tick, &w.cover_poll}) {
    if (*source != 0) g_source_remove(*source);
    *source = 0;
  }
  if (w.cover != nullptr) gtk_widget_hide(w.cover);
}

void on_load(Window& w, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) w.loading_next = true;
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    w.loading_next = false;
    hide(w);
  }
}

void after_script(Window& w) {
  if (w.cover != nullptr && gtk_widget_get_visible(w.cover)) {
    sync(w);
    return;
  }
  if (!w.loading_next || w.cover_poll != 0) return;
  // The stand-in would stay clear for its first 120 ms anyway: the page is asked only then (the
  // hidden stand-in's poll source holds the one question), so a page change quicker than that
  // costs neither a question to the page nor a shown layer above the web view.
  w.cover_poll = g_timeout_add(
      kClearMs,
      +[](gpointer data) -> gboolean {
        auto* w = static_cast<Window*>(data);
        w->cover_poll = 0;
        if (w->loading_next) sync(*w);
        return G_SOURCE_REMOVE;
      },
      &w);
}

}  // namespace tpn::shell::workaround::loading_cover
