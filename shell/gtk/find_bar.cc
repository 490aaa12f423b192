// The find bar: a small box over the top right of the page with the text to find, the count of
// matches ("1/3"), previous, next and close. The web view's find controller highlights and
// moves between the matches; the count is kept by the portable find record.
#include "shell/find_count.h"
#include "shell/gtk/desktop.h"
#include "shell/gtk/glib_owned.h"

namespace tpn::shell::desktop {
namespace {

// Object-data key under which each web view carries its own FindBar.
constexpr const char* kKey = "tpn-find-bar";
constexpr guint kMaxMatches = 10000;
constexpr guint32 kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

constexpr const char* kCss =
    ".tpn-find { background-color: #ffffff; color: #0b111d; border: 1px solid #c5ccd8;"
    " border-radius: 8px; padding: 4px 6px; margin: 8px 16px; }\n"
    ".tpn-find label { padding: 0 6px; }\n";

// The view owns its FindBar through object data, which deletes it along with the view. The widget,
// view and finder pointers here are borrowed.
struct FindBar {
  GtkWidget* box = nullptr;
  GtkEntry* entry = nullptr;
  GtkLabel* count = nullptr;
  WebKitWebView* view = nullptr;
  WebKitFindController* finder = nullptr;
  find::Count matches;
};

// Returns nullptr for a view that find_bar_attach was never called on, so the find_bar functions
// test the result before using it.
FindBar* bar_of(WebKitWebView* view) {
  return static_cast<FindBar*>(g_object_get_data(G_OBJECT(view), kKey));
}

std::string entry_text(const FindBar& bar) {
  const gchar* text = gtk_entry_get_text(bar.entry);
  return text != nullptr ? text : "";
}

void show_count(FindBar& bar) {
  gtk_label_set_text(bar.count, find::label(bar.matches, !entry_text(bar).empty()).c_str());
}

// Starts the highlighting and the count for the entry's present text. The count does not come back
// from these calls: it arrives later through "counted-matches" or "failed-to-find-text", whose
// handlers set bar.matches and redraw the label. An empty entry ends the search at once and resets
// the record, since no signal would follow to do it.
void search(FindBar& bar) {
  const std::string text = entry_text(bar);
  if (text.empty()) {
    webkit_find_controller_search_finish(bar.finder);
    bar.matches = {};
  } else {
    webkit_find_controller_search(bar.finder, text.c_str(), kOptions, kMaxMatches);
    // Searching alone does not emit "counted-matches", so the total has to be asked for
    // separately, with the same options and limit to keep it in step with the highlights.
    webkit_find_controller_count_matches(bar.finder, text.c_str(), kOptions, kMaxMatches);
  }
  show_count(bar);
}

// The style provider applies to the whole screen, so one installation serves the bars of all
// windows. The static flag keeps a second view from adding it again.
void install_style() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider, so the local one is dropped here.
  g_object_unref(css);
}

GtkWidget* button(const char* label, const char* tooltip, GCallback clicked, FindBar* bar) {
  GtkWidget* b = gtk_button_new_with_label(label);
  gtk_widget_set_tooltip_text(b, tooltip);
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  // A button that cannot take focus leaves it in the entry, so Enter and further typing still go
  // there after a click.
  gtk_widget_set_can_focus(b, FALSE);
  g_signal_connect(b, "clicked", clicked, bar);
  return b;
}

}  // namespace

void find_bar_attach(GtkOverlay* layers, WebKitWebView* view) {
  install_style();
  // The view owns the bar: it goes with the view's data.
  auto* bar = static_cast<FindBar*>(glib_owned::give(FindBar{}));
  bar->view = view;
  bar->finder = webkit_web_view_get_find_controller(view);
  g_object_set_data_full(G_OBJECT(view), kKey, bar, glib_owned::free<FindBar>);

  bar->box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar->box), "tpn-find");
  gtk_widget_set_halign(bar->box, GTK_ALIGN_END);
  gtk_widget_set_valign(bar->box, GTK_ALIGN_START);
  bar->entry = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_width_chars(bar->entry, 24);
  gtk_entry_set_placeholder_text(bar->entry, "Cari di halaman");
  bar->count = GTK_LABEL(gtk_label_new(""));
  gtk_label_set_width_chars(bar->count, 7);
  gtk_container_add(GTK_CONTAINER(bar->box), GTK_WIDGET(bar->entry));
  gtk_container_add(GTK_CONTAINER(bar->box), GTK_WIDGET(bar->count));
  gtk_container_add(
      GTK_CONTAINER(bar->box),
      button("\u2191", "Sebelumnya (Shift+Enter)", G_CALLBACK(+[](GtkButton*, gpointer d) {
               find_bar_next(static_cast<FindBar*>(d)->view, true);
             }),
             bar));
  gtk_container_add(GTK_CONTAINER(bar->box),
                    button("\u2193", "Berikutnya (Enter)", G_CALLBACK(+[](GtkButton*, gpointer d) {
                             find_bar_next(static_cast<FindBar*>(d)->view, false);
                           }),
                           bar));
  gtk_container_add(GTK_CONTAINER(bar->box),
                    button("\u00d7", "Tutup (Esc)", G_CALLBACK(+[](GtkButton*, gpointer d) {
                             find_bar_close(static_cast<FindBar*>(d)->view);
                           }),
                           bar));
  gtk_widget_show_all(bar->box);
  gtk_widget_set_no_show_all(bar->box, TRUE);
  gtk_widget_hide(bar->box);
  gtk_overlay_add_overlay(layers, bar->box);

  g_signal_connect(bar->entry, "changed",
                   G_CALLBACK(+[](GtkEditable*, gpointer d) { search(*static_cast<FindBar*>(d)); }),
                   bar);
  g_signal_connect(bar->finder, "counted-matches",
                   G_CALLBACK(+[](WebKitFindController*, guint count, gpointer d) {
                     auto* b = static_cast<FindBar*>(d);
                     b->matches = find::searched(count);
                     show_count(*b);
                   }),
                   bar);
  g_signal_connect(bar->finder, "failed-to-find-text",
                   G_CALLBACK(+[](WebKitFindController*, gpointer d) {
                     auto* b = static_cast<FindBar*>(d);
                     b->matches = find::searched(0);
                     show_count(*b);
                   }),
                   bar);
  // A new page has matches of its own.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED && find_bar_is_open(v)) search(*bar_of(v));
                   }),
                   nullptr);
}

// On a bar that is already open this only moves focus to the entry and selects its text, so that
// typing replaces it. On a hidden one it also searches again for the text left from last time,
// because closing ended that search.
void find_bar_open(WebKitWebView* view) {
  FindBar* bar = bar_of(view);
  if (bar == nullptr) return;
  const bool was_open = gtk_widget_get_visible(bar->box);
  gtk_widget_show(bar->box);
  gtk_widget_grab_focus(GTK_WIDGET(bar->entry));
  gtk_editable_select_region(GTK_EDITABLE(bar->entry), 0, -1);
  if (!was_open) search(*bar);
}

// Steps to the neighbouring match. With the bar hidden, the call only opens it, and the search
// that starts there finds the first match; the next call does the stepping.
void find_bar_next(WebKitWebView* view, bool backwards) {
  FindBar* bar = bar_of(view);
  if (bar == nullptr) return;
  if (!gtk_widget_get_visible(bar->box)) {
    find_bar_open(view);
    return;
  }
  if (bar->matches.total == 0) return;
  if (backwards) {
    webkit_find_controller_search_previous(bar->finder);
    // A step brings no new "counted-matches" signal, so the record is moved by hand in the same
    // direction as the controller. Both branches must keep the two together or the label would
    // name the wrong match.
    bar->matches = find::previous(bar->matches);
  } else {
    webkit_find_controller_search_next(bar->finder);
    bar->matches = find::next(bar->matches);
  }
  show_count(*bar);
}

// Ends the highlighting but leaves the text in the entry, which find_bar_open selects and searches
// for again.
void find_bar_close(WebKitWebView* view) {
  FindBar* bar = bar_of(view);
  if (bar == nullptr || !gtk_widget_get_visible(bar->box)) return;
  webkit_find_controller_search_finish(bar->finder);
  // The page takes the keys again: focus moves before the bar goes.
  gtk_widget_grab_focus(GTK_WIDGET(view));
  gtk_widget_hide(bar->box);
}

bool find_bar_is_open(WebKitWebView* view) {
  FindBar* bar = bar_of(view);
  return bar != nullptr && gtk_widget_get_visible(bar->box);
}

bool find_bar_has_focus(WebKitWebView* view) {
  FindBar* bar = bar_of(view);
  // Tests the focus widget within the window, so this can be true while another window is the
  // active one. The open test comes first and also covers a null bar.
  return find_bar_is_open(view) && gtk_widget_is_focus(GTK_WIDGET(bar->entry));
}

}  // namespace tpn::shell::desktop
