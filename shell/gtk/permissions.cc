// Permission requests of the pages, decided by the run options' handler. A request it puts to
// the member gets a native prompt with its texts; a clear answer goes back to the options'
// handler to be remembered, a prompt closed without an answer refuses this time only.
//
// WebKitGTK does not say which frame asks. It refuses notification requests from frames of
// another origin than the page's itself, without asking the shell, and media requests from
// frames that the page did not allow; whatever reaches the shell is therefore judged by the page
// in the main frame, which is all the request carries.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/desktop.h"
#include "shell/gtk/glib_owned.h"

namespace tpn::shell::desktop {
namespace {

const RunOptions* run_options = nullptr;

PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::kNotifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::kGeolocation;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::kClipboardRead;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::kCamera;
    if (webkit_user_media_permission_is_for_audio_device(media)) return PermissionKind::kMicrophone;
  }
  return PermissionKind::kOther;
}

GList* origins(const std::map<std::string, bool>& answers, bool allowed) {
  GList* list = nullptr;
  for (const auto& [host, answer] : answers) {
    if (answer != allowed) continue;
    const std::string origin = "https://" + host;
    list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  return list;
}

void initialize_notification_permissions(WebKitWebContext* context, gpointer) {
  std::map<std::string, bool> answers;
  if (run_options != nullptr && run_options->notification_answers) {
    answers = run_options->notification_answers();
  }
  GList* allowed = origins(answers, true);
  GList* disallowed = origins(answers, false);
  webkit_web_context_initialize_notification_permissions(context, allowed, disallowed);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(disallowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// A prompt's request, owned by the dialog's response handler: the request is answered once,
// and refused should the dialog go without an answer (its window closed under it).
struct Prompt {
  glib_owned::Ref<WebKitPermissionRequest> request;
  std::string host;
  bool answered = false;

  Prompt(WebKitPermissionRequest* r, std::string h)
      : request(WEBKIT_PERMISSION_REQUEST(g_object_ref(r))), host(std::move(h)) {}
  Prompt(Prompt&&) = default;
  Prompt& operator=(Prompt&&) = delete;
  ~Prompt() {
    if (request && !answered) webkit_permission_request_deny(request.get());
  }
};

void ask(GtkWindow* window, WebKitPermissionRequest* request, const PermissionAnswer& answer) {
  GtkWidget* dialog = gtk_message_dialog_new(
      window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", answer.prompt.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), answer.prompt.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), answer.prompt.deny.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), answer.prompt.allow.c_str(), GTK_RESPONSE_ACCEPT);
  g_signal_connect_data(dialog, "response",
                        G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          auto& p = *static_cast<Prompt*>(data);
                          if (p.answered) return;
                          p.answered = true;
                          const bool allow = response == GTK_RESPONSE_ACCEPT;
                          // A prompt closed without an answer refuses this time only.
                          if ((allow || response == GTK_RESPONSE_REJECT) &&
                              run_options != nullptr && run_options->permission_answered) {
                            run_options->permission_answered(p.host, allow);
                          }
                          if (allow) {
                            webkit_permission_request_allow(p.request.get());
                          } else {
                            webkit_permission_request_deny(p.request.get());
                          }
                          gtk_widget_destroy(GTK_WIDGET(d));
                        }),
                        glib_owned::give(Prompt(request, answer.host)),
                        glib_owned::free_closure_data<Prompt>, GConnectFlags{});
  gtk_widget_show(dialog);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  PermissionRequest r;
  r.kind = kind_of(request);
  const gchar* uri = webkit_web_view_get_uri(view);
  r.page_url = uri != nullptr ? uri : "";
  PermissionAnswer answer;  // refuse when nobody decides
  if (run_options != nullptr && run_options->decide_permission) {
    answer = run_options->decide_permission(r);
  }
  switch (answer.kind) {
    case PermissionAnswer::Kind::kAllow:
      webkit_permission_request_allow(request);
      break;
    case PermissionAnswer::Kind::kDeny:
      webkit_permission_request_deny(request);
      break;
    case PermissionAnswer::Kind::kAsk:
      ask(GTK_WINDOW(data), request, answer);
      break;
  }
  return TRUE;
}

}  // namespace

void attach_permissions(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                        const RunOptions& options) {
  if (run_options == nullptr) {
    run_options = &options;
    g_signal_connect(context, "initialize-notification-permissions",
                     G_CALLBACK(initialize_notification_permissions), nullptr);
  }
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), window);
}

}  // namespace tpn::shell::desktop
