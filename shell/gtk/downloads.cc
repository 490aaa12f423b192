#include "shell/gtk/downloads.h"

#include <libsoup/soup.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/files.h"
#include "app/text.h"
#include "app/user_dirs.h"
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

// What the shell knows of one download of the web view.
struct DownloadState {
  bool failed = false;       // "finished" follows "failed" too: the end is reported once
  bool handed_over = false;  // the client fetches it: the web view's own end is not reported
};

// The address the client fetches a download from itself: a GET over http or https, at the
// address the response came from (after the web view's redirects). Nothing for anything else
// (a POST, blob:, data:), which the web view saves.
std::optional<std::string> address_to_fetch(WebKitURIRequest* request,
                                            WebKitURIResponse* response) {
  const gchar* method = request != nullptr ? webkit_uri_request_get_http_method(request) : nullptr;
  if (method != nullptr && g_ascii_strcasecmp(method, "GET") != 0) return std::nullopt;
  const gchar* uri = response != nullptr ? webkit_uri_response_get_uri(response) : nullptr;
  if (uri == nullptr && request != nullptr) uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return std::nullopt;
  const char* scheme = g_uri_peek_scheme(uri);
  if (scheme == nullptr || (g_strcmp0(scheme, "http") != 0 && g_strcmp0(scheme, "https") != 0))
    return std::nullopt;
  return std::string(uri);
}

std::string referer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers =
      request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referer =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referer != nullptr ? referer : "";
}

void report_end(const std::string& label, const std::string& url, const std::string& path,
                bool success) {
  Window* w = find_window(label);
  if (w == nullptr || !w->handlers.download) return;
  DownloadEvent ev;
  ev.kind = DownloadEvent::Kind::kFinished;
  ev.url = url;
  ev.path = path;
  ev.success = success;
  w->handlers.download(ev);
}

// The client's fetch of a download waiting for the web view's cookies for its address.
struct PendingFetch {
  std::string label;
  std::string url;
  std::string path;
  downloads::FetchRequest request;
};

// Starts the fetch in the window's record, if the window is still open.
void begin_fetch(PendingFetch pending) {
  Window* w = find_window(pending.label);
  if (w == nullptr) {
    // The window went while the cookies were looked up: nothing was written.
    std::error_code ec;
    std::filesystem::remove(pending.request.destination, ec);
    return;
  }
  w->fetches.start(std::move(pending.request),
                   [label = pending.label, url = pending.url,
                    path = pending.path](const downloads::FetchResult& r) {
                     if (!r.success)
                       g_message("download of %s failed: %s", tpn::text::one_line(url).c_str(),
                                 tpn::text::one_line(r.error).c_str());
                     report_end(label, url, path, r.success);
                   });
}

void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
  const auto pending = glib_owned::take<PendingFetch>(data);
  GList* cookies =
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  // Every cookie the web view would send, HttpOnly ones too, in its order.
  GSList* list = nullptr;
  for (GList* l = cookies; l != nullptr; l = l->next) list = g_slist_prepend(list, l->data);
  list = g_slist_reverse(list);
  if (list != nullptr) {
    gchar* header = soup_cookies_to_cookie_header(list);
    if (header != nullptr) pending->request.cookie_header = header;
    g_free(header);
  }
  g_slist_free(list);
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  begin_fetch(std::move(*pending));
}

// Fetches `url` with the client into `path`, with the web view's cookies for it, its
// User-Agent and `referer`.
void fetch_with_client(Window& w, std::string url, std::string path, std::string referer) {
  PendingFetch pending{w.label, url, path, {}};
  pending.request.url = std::move(url);
  pending.request.destination = path_from_utf8(path);
  pending.request.referer = std::move(referer);
  if (const gchar* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(w.view)))
    pending.request.user_agent = agent;
  if (shell_state().cookies == nullptr) {
    begin_fetch(std::move(pending));
    return;
  }
  const std::string address = pending.request.url;
  webkit_cookie_manager_get_cookies(shell_state().cookies, address.c_str(), nullptr, on_cookies,
                                    glib_owned::give(std::move(pending)));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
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
  WebKitURIRequest* request = webkit_download_get_request(download);
  if (auto url = address_to_fetch(request, webkit_download_get_response(download))) {
    state->handed_over = true;
    webkit_download_cancel(download);
    fetch_with_client(*w, std::move(*url), std::move(dest), referer_of(request));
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
  std::string path;
  if (const gchar* dest = webkit_download_get_destination(download)) {
    gchar* p = g_filename_from_uri(dest, nullptr, nullptr);
    if (p != nullptr) path = p;
    g_free(p);
  }
  report_end(w->label, request_uri(webkit_download_get_request(download)), path, success);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* state = static_cast<DownloadState*>(glib_owned::give(DownloadState{}));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect_data(download, "failed",
                        G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer data) {
                          auto* st = static_cast<DownloadState*>(data);
                          st->failed = true;
                          if (!st->handed_over) finish_download(d, false);
                        }),
                        state, glib_owned::free_closure_data<DownloadState>, GConnectFlags{});
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                     auto* st = static_cast<DownloadState*>(data);
                     if (!st->failed && !st->handed_over) finish_download(d, true);
                   }),
                   state);
}

}  // namespace

void connect_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

bool fetch_instead_of_download(Window& w, WebKitResponsePolicyDecision* decision) {
  if (!w.handlers.download) return false;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  auto url = address_to_fetch(request, response);
  if (!url) return false;
  DownloadEvent ev;
  ev.kind = DownloadEvent::Kind::kRequested;
  ev.url = request_uri(request);
  // The name its Content-Disposition gives; without one the handler names it after the address,
  // which is the one the response came from (the request follows the redirects).
  if (const gchar* name = webkit_uri_response_get_suggested_filename(response))
    ev.suggested_name = name;
  std::string dest = w.handlers.download(ev);
  if (dest.empty()) {
    // No file could be made for it: it fails at once, as a cancelled web-view download does.
    report_end(w.label, ev.url, {}, false);
    return true;
  }
  fetch_with_client(w, std::move(*url), std::move(dest), referer_of(request));
  return true;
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
  auto dir = configured_download_dir(user_dirs().config_home, path_from_utf8(home_folder()));
  if (!dir) return std::nullopt;
  return path_to_utf8(*dir);
}

std::string home_folder() {
  return g_get_home_dir();
}

}  // namespace tpn::shell
