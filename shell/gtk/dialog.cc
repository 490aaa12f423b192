// The native dialog service: a GtkMessageDialog, modal and transient for its parent window,
// created on the event-loop thread. The caller (a job on the blocking pool) waits for the
// "response" signal's answer; the event loop keeps running meanwhile (no nested loop).
//
// The cancel button is the default response and has the focus, so a stray Return never starts
// an installation; closing the dialog or Escape counts as cancel as well. The message sits in a
// scrolled area no taller than two thirds of the screen's work area, so a long message scrolls
// and the buttons stay on screen.
#include <algorithm>
#include <future>
#include <memory>

#include "shell/gtk/glib_owned.h"
#include "shell/gtk/internal.h"
#include "shell/shell.h"

namespace tpn::shell {
namespace {

// Room left around the message for the title bar, the buttons and the dialog's borders.
constexpr int kChromeHeight = 220;
constexpr int kMinMessageHeight = 120;
constexpr int kMessageWidthChars = 60;

GtkWindow* parent_window(std::string_view label) {
  Window* w = find_window(label);
  return w != nullptr ? w->window : nullptr;
}

// The height of the work area of the monitor the dialog will be on.
int work_area_height(GtkWindow* parent) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return 600;
  GdkMonitor* monitor = nullptr;
  if (parent != nullptr && gtk_widget_get_window(GTK_WIDGET(parent)) != nullptr)
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(parent)));
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return 600;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return area.height;
}

// The caller's answer. Whatever way the dialog goes (answered, destroyed with its parent, or
// never shown because the event loop ended first), the caller gets one: cancel unless given.
using Held = std::shared_ptr<Reply<bool>>;

void show(const MessageDialog& spec, const Held& pending) {
  GtkWindow* parent = parent_window(spec.parent);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());

  // The message in a scrolled label in place of the dialog's own (hidden, empty) text.
  GtkWidget* label = gtk_label_new(spec.message.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kMessageWidthChars);
  gtk_label_set_width_chars(GTK_LABEL(label), std::min<int>(kMessageWidthChars, 40));
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0F);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
  const int screen = work_area_height(parent);
  gtk_scrolled_window_set_max_content_height(
      GTK_SCROLLED_WINDOW(scroller),
      std::max(kMinMessageHeight, std::min(screen * 2 / 3, screen - kChromeHeight)));
  gtk_container_add(GTK_CONTAINER(scroller), label);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* own_labels = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = own_labels; l != nullptr; l = l->next) {
    gtk_widget_set_no_show_all(GTK_WIDGET(l->data), TRUE);
    gtk_widget_hide(GTK_WIDGET(l->data));
  }
  g_list_free(own_labels);
  gtk_box_pack_start(GTK_BOX(area), scroller, TRUE, TRUE, 0);

  gtk_dialog_add_button(GTK_DIALOG(dialog), spec.confirm.c_str(), GTK_RESPONSE_ACCEPT);
  GtkWidget* cancel =
      gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);

  // The handler holds the answer; GLib drops it with the handler when the dialog is destroyed,
  // which answers cancel if no response came first.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        (*static_cast<Held*>(data))->set_value(response == GTK_RESPONSE_ACCEPT);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      glib_owned::give(pending), glib_owned::free_closure_data<Held>, GConnectFlags{});
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(cancel);
}

}  // namespace

bool message_dialog(const MessageDialog& spec) {
  auto pending = std::make_shared<Reply<bool>>(false);
  std::future<bool> answer = pending->get_future();
  // The loop's task and then the dialog hold the only references: dropped unanswered, the
  // pending answer gives cancel.
  post_to_loop([spec, pending = std::move(pending)] { show(spec, pending); });
  return answer.get();
}

}  // namespace tpn::shell
