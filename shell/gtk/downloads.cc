#include "shell/gtk/downloads.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/files.h"
#include "app/user_dirs.h"
#include "shell/gtk/glib_owned.h"
#include "shell/gtk/internal.h"

namespace tpn::shell {

namespace {

Window* window_of_download(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  for (auto& [label, w] : shell_state().windows.by_label) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

// What the shell knows of one download of the web view. The download object owns it (object
// data, freed with the object); the signal handlers only borrow it.
struct DownloadState {
  std::uint64_t id = 0;
  bool failed = false;  // "finished" follows "failed" too: the end is reported once
  bool asked = false;   // its destination was asked for
};

constexpr char kStateKey[] = "tpn-download-state";

const char* header_of(WebKitURIRequest* request, const char* name) {
  SoupMessageHeaders* headers =
      request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  return headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
}

// What the web view tells of the frame that started a download (measured on WebKitGTK 2.50):
//  - a response the window turned into a download: the response decision says whether it was
//    the main frame's (w.main_frame_download) or a frame's (w.frame_download), and an http(s)
//    request carries Sec-Fetch-Dest "document" for the main frame, "iframe" for a frame. The
//    download's request and response are those of the last hop of a redirect. A frame's first
//    request carries the Referer of the page that embeds it, so for a frame's response the
//    frame's own address (the response's URL) is the one to judge;
//  - an <a download> link goes from the navigation decision straight to the download: its
//    request has no Sec-Fetch-* header; an http(s) one has the Referer of the clicking document
//    (unless its referrer policy withholds it), a blob: one names its creator's origin in its
//    address, a data: one carries nothing (the frame script reports such clicks). One that
//    fails before any response ends without its destination ever being asked for.
// `at_start`: asked for the destination, when the response decisions' words are taken.
void add_frame_facts(Window& w, WebKitDownload* download, DownloadEvent& ev, bool at_start) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* dest = header_of(request, "Sec-Fetch-Dest");
  if (dest != nullptr && g_ascii_strcasecmp(dest, "document") == 0) ev.main_frame = true;
  if (dest != nullptr &&
      (g_ascii_strcasecmp(dest, "iframe") == 0 || g_ascii_strcasecmp(dest, "frame") == 0 ||
       g_ascii_strcasecmp(dest, "object") == 0 || g_ascii_strcasecmp(dest, "embed") == 0)) {
    ev.frame_response = true;
  }
  if (at_start && !w.main_frame_download.empty() && w.main_frame_download == ev.url) {
    ev.main_frame = true;
    w.main_frame_download.clear();
  }
  if (at_start && !w.frame_download.empty() && w.frame_download == ev.url) {
    ev.frame_response = true;
    w.frame_download.clear();
  }
  if (ev.frame_response) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const gchar* uri = response != nullptr ? webkit_uri_response_get_uri(response) : nullptr;
    ev.frame_url = uri != nullptr ? uri : ev.url;
  }
  if (const char* referer = header_of(request, "Referer")) ev.initiator = referer;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  state->asked = true;
  Window* w = window_of_download(download);
  // Without a download handler the web view saves where it proposes (the Downloads folder).
  if (w == nullptr || !w->handlers.download) return FALSE;
  DownloadEvent ev;
  ev.kind = DownloadEvent::Kind::kRequested;
  ev.id = state->id;
  ev.url = request_uri(webkit_download_get_request(download));
  ev.suggested_name = suggested != nullptr ? suggested : "";
  add_frame_facts(*w, download, ev, true);
  const std::string dest = w->handlers.download(ev);
  gchar* uri = dest.empty() ? nullptr : g_filename_to_uri(dest.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    // Refused, or nowhere to save it: nothing has been written yet.
    webkit_download_cancel(download);
    return TRUE;
  }
  // The handler created the partial file for this download alone; the web view writes it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void report_end(WebKitDownload* download, const DownloadState& state, bool success) {
  Window* w = window_of_download(download);
  if (w == nullptr || !w->handlers.download) return;
  DownloadEvent ev;
  ev.kind = DownloadEvent::Kind::kFinished;
  ev.id = state.id;
  ev.url = request_uri(webkit_download_get_request(download));
  ev.success = success;
  // The handler has heard nothing of a download that failed before its destination was asked
  // for: what tells whose it was comes with its end.
  if (!state.asked) add_frame_facts(*w, download, ev, false);
  if (const gchar* dest = webkit_download_get_destination(download)) {
    gchar* p = g_filename_from_uri(dest, nullptr, nullptr);
    if (p != nullptr) ev.path = p;
    g_free(p);
  }
  w->handlers.download(ev);
}

void on_failed(WebKitDownload* download, GError*, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  state->failed = true;
  report_end(download, *state, false);
}

void on_finished(WebKitDownload* download, gpointer data) {
  const auto* state = static_cast<DownloadState*>(data);
  if (!state->failed) report_end(download, *state, true);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  static std::uint64_t next_id = 0;
  auto* state = static_cast<DownloadState*>(glib_owned::give(DownloadState{++next_id}));
  g_object_set_data_full(G_OBJECT(download), kStateKey, state, glib_owned::free<DownloadState>);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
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
  auto dir = configured_download_dir(user_dirs().config_home, path_from_utf8(home_folder()));
  if (!dir) return std::nullopt;
  return path_to_utf8(*dir);
}

std::string home_folder() {
  return g_get_home_dir();
}

}  // namespace tpn::shell
