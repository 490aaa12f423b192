#include "shell/gtk/downloads.h"

#include <libsoup/soup.h>

#include "shell/gtk/glib_owned.h"
#include "shell/gtk/internal.h"

namespace tpn::shell {

namespace {

Window* window_of_download(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  for (auto& [label, w] : shell_state().windows) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Window* w = window_of_download(download);
  DownloadEvent ev;
  ev.kind = DownloadEvent::Kind::kRequested;
  ev.url = request_uri(webkit_download_get_request(download));
  ev.suggested_name = suggested != nullptr ? suggested : "";
  // Without a download handler the web view saves where it proposes (the Downloads folder).
  if (w == nullptr || !w->handlers.download) return FALSE;
  std::string dest = w->handlers.download(ev);
  if (dest.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The handler created the file for this download alone; the web view writes it.
  webkit_download_set_allow_overwrite(download, TRUE);
  gchar* uri = g_filename_to_uri(dest.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void finish_download(WebKitDownload* download, bool success) {
  Window* w = window_of_download(download);
  if (w == nullptr || !w->handlers.download) return;
  DownloadEvent ev;
  ev.kind = DownloadEvent::Kind::kFinished;
  ev.url = request_uri(webkit_download_get_request(download));
  if (const gchar* dest = webkit_download_get_destination(download)) {
    gchar* path = g_filename_from_uri(dest, nullptr, nullptr);
    if (path != nullptr) ev.path = path;
    g_free(path);
  }
  ev.success = success;
  w->handlers.download(ev);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // "finished" follows "failed" too; the flag keeps a failed download from finishing twice.
  auto* failed = static_cast<bool*>(glib_owned::give(false));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect_data(download, "failed",
                        G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer data) {
                          *static_cast<bool*>(data) = true;
                          finish_download(d, false);
                        }),
                        failed, glib_owned::free_closure_data<bool>, GConnectFlags{});
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                     if (!*static_cast<bool*>(data)) finish_download(d, true);
                   }),
                   failed);
}

}  // namespace

void connect_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

bool is_saved_as_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers =
      response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (headers == nullptr) return false;  // data: and other responses without headers
  char* disposition = nullptr;
  const bool found =
      soup_message_headers_get_content_disposition(headers, &disposition, nullptr) != FALSE;
  const bool attachment = found && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

std::optional<std::string> configured_download_folder() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir == nullptr) return std::nullopt;
  return std::string(dir);
}

std::string home_folder() {
  return g_get_home_dir();
}

}  // namespace tpn::shell
