// The native dialog service: a GtkMessageDialog, modal and transient for its parent window,
// created on the event-loop thread. The caller (a job on the blocking pool) waits for the
// "response" signal's answer; the event loop keeps running meanwhile (no nested loop).
//
// The cancel button is the default response and has the focus, so a stray Return never starts
// an installation; closing the dialog or Escape counts as cancel as well.
#include <future>
#include <memory>

#include "shell/gtk/internal.h"
#include "shell/shell.h"

namespace tpn::shell {
namespace {

GtkWindow* parent_window(std::string_view label) {
  Window* w = find_window(label);
  return w != nullptr ? w->window : nullptr;
}

struct Pending {
  std::promise<bool> answer;
  bool answered = false;

  void give(bool confirm) {
    if (answered) return;
    answered = true;
    answer.set_value(confirm);
  }
};

}  // namespace

bool message_dialog(const MessageDialog& spec) {
  auto pending = std::make_shared<Pending>();
  std::future<bool> answer = pending->answer.get_future();
  post_to_loop([spec, pending] {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_window(spec.parent),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", spec.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.confirm.c_str(), GTK_RESPONSE_ACCEPT);
    GtkWidget* cancel =
        gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);

    auto* held = new std::shared_ptr<Pending>(pending);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          (*static_cast<std::shared_ptr<Pending>*>(data))->give(response == GTK_RESPONSE_ACCEPT);
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        held, nullptr, static_cast<GConnectFlags>(0));
    // Destroyed without an answer (its main window went away): cancel. Frees the holder.
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                            auto* p = static_cast<std::shared_ptr<Pending>*>(data);
                            (*p)->give(false);
                            delete p;
                          }),
                          held, nullptr, static_cast<GConnectFlags>(0));
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(cancel);
  });
  return answer.get();
}

}  // namespace tpn::shell
