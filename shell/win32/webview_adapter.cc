#include "shell/win32/webview_adapter.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/text.h"

namespace tpn::shell::webview {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The last component of a Windows (or any) path.
std::string last_component(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool is_absolute_windows_path(std::string_view p) {
  const bool drive = p.size() >= 3 &&
                     ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                     p[1] == ':' && (p[2] == '\\' || p[2] == '/');
  return drive || p.starts_with("\\\\");
}

NavigationKind kind_of(const NavigationStarting& e) {
  switch (e.kind) {
    case NavKind::kReload:
      return NavigationKind::kReload;
    case NavKind::kBackOrForward:
      return NavigationKind::kBackForward;
    case NavKind::kNewDocument:
    case NavKind::kUnknown:
      break;
  }
  return e.is_user_initiated ? NavigationKind::kLinkClicked : NavigationKind::kOther;
}

PermissionKind permission_kind(WebPermission p) {
  switch (p) {
    case WebPermission::kNotifications:
      return PermissionKind::kNotifications;
    case WebPermission::kCamera:
      return PermissionKind::kCamera;
    case WebPermission::kMicrophone:
      return PermissionKind::kMicrophone;
    case WebPermission::kGeolocation:
      return PermissionKind::kGeolocation;
    case WebPermission::kClipboardRead:
      return PermissionKind::kClipboardRead;
    case WebPermission::kUnknown:
    case WebPermission::kOtherSensors:
    case WebPermission::kOther:
      break;
  }
  return PermissionKind::kOther;
}

void answer(View::CookieQuery& q, CookieAnswer a) {
  q.reply->set_value(std::move(a));
}

void ask_cookies(View& v, const std::shared_ptr<View::CookieQuery>& q) {
  std::erase_if(v.cookie_queries, [](const auto& x) { return x->reply->given; });
  if (!v.controls.get_cookies) {
    answer(*q, {{}, "the web view cannot list cookies"});
    return;
  }
  v.cookie_queries.push_back(q);
  v.controls.get_cookies(q->url, [q](CookieAnswer a) { answer(*q, std::move(a)); });
}

void carry_out(View& v, View::Waiting w) {
  switch (w.kind) {
    case View::Waiting::Kind::kNavigate:
      if (v.controls.navigate) v.controls.navigate(w.text);
      break;
    case View::Waiting::Kind::kEval:
      if (v.controls.execute_script) v.controls.execute_script(w.text);
      break;
    case View::Waiting::Kind::kCookies:
      ask_cookies(v, w.query);
      break;
  }
}

void report_download_end(View& v, const View::Download& d, bool success) {
  if (!v.handlers.download) return;
  DownloadEvent ev;
  ev.kind = DownloadEvent::Kind::kFinished;
  ev.id = d.id;
  ev.url = d.uri;
  ev.path = d.path;
  ev.success = success;
  v.handlers.download(ev);
}

// Once the reloads of the minute are spent, the client's error page for the page at once; true
// when the client shows it (it navigates the window there itself).
bool show_error_page(View& v, const Recovery& plan, const char* what) {
  if (!plan.error_page || plan.delay.count() != 0 || !v.handlers.load_failed ||
      !v.handlers.load_failed(plan.url, LoadFailure::kCrashed))
    return false;
  std::fprintf(stderr, "the web view's %s failed again; showing the error page for %s\n", what,
               text::one_line(plan.url).c_str());
  return true;
}

// Loads a page again after the main frame's renderer ended or hung, spread out by the log.
void reload(View& v, Clock::time_point now) {
  const Recovery plan = plan_recovery(v.reloads, now, v.shown_url, v.loading_next, v.start_url);
  v.loading_next = false;
  if (show_error_page(v, plan, "page process")) return;
  std::fprintf(stderr, "the web view's page process failed; loading %s again in %lld ms\n",
               text::one_line(plan.url).c_str(), static_cast<long long>(plan.delay.count()));
  if (v.controls.load_later) v.controls.load_later(plan.url, plan.delay);
}

// The browser process ended: the controller is closed with everything it was doing. Made
// again, it loads the page that was shown, or shows the error page for it once the browser
// process has ended too often.
void recreate(View& v, Clock::time_point now) {
  const Recovery plan = plan_recovery(v.reloads, now, v.shown_url, v.loading_next, v.start_url);
  std::fprintf(stderr, "the web view's browser process ended; starting it again in %lld ms\n",
               static_cast<long long>(plan.delay.count()));
  v.ready = false;
  v.scripts_pending = 0;
  for (const auto& q : v.cookie_queries) answer(*q, {{}, "the web view's browser process ended"});
  v.cookie_queries.clear();
  auto downloads = std::exchange(v.downloads, {});
  for (const auto& [id, d] : downloads) report_download_end(v, d, false);
  v.main.reset();
  v.frames.clear();
  v.loading_next = false;
  v.hang_since.reset();
  v.hang_last.reset();
  // The error page comes through navigate(), which waits for the new controller like the rest.
  if (!show_error_page(v, plan, "browser process"))
    v.waiting.insert(v.waiting.begin(), {View::Waiting::Kind::kNavigate, plan.url, nullptr});
  if (v.controls.recreate) v.controls.recreate(plan.delay);
}

// The controller and its scripts are in: what waited is carried out, in order.
void become_ready(View& v) {
  v.ready = true;
  auto waiting = std::exchange(v.waiting, {});
  for (auto& w : waiting) carry_out(v, std::move(w));
}

// Asks the navigation handler about a navigation at its start, where the web view names the
// frame.
bool allowed_at_start(View& v, const NavigationStarting& e, FrameKind frame) {
  NavigationRequest req;
  req.url = e.uri;
  req.kind = kind_of(e);
  req.frame = frame;
  req.user_gesture = e.is_user_initiated;
  req.stage = NavigationStage::kAction;
  // A redirect hop is told as its request's Sec-Fetch-Dest tells it, which is how the handler
  // knows a hop of the navigation before it from a new one.
  if (e.is_redirected) req.fetch_dest = frame == FrameKind::kMain ? "document" : "iframe";
  return !v.handlers.navigation || v.handlers.navigation(req);
}

}  // namespace

View make_view(const WindowSpec& spec, const RunOptions& options, Controls controls) {
  View v;
  v.options = &options;
  v.handlers = spec.handlers;
  v.controls = std::move(controls);
  v.start_url = spec.url;
  v.init_script = spec.init_script;
  v.frame_script = spec.frame_script;
  v.frame_message_handler = spec.frame_message_handler;
  v.frame_page_script = spec.frame_page_script;
  return v;
}

std::optional<EnvironmentSpec> environment_spec(const RunOptions& options,
                                                std::string_view local_app_data,
                                                std::string* error) {
  if (!is_absolute_windows_path(local_app_data) || options.app_id.empty()) {
    if (error != nullptr) {
      *error = "no local application data folder for the web view's data (\"" +
               std::string(local_app_data) + "\")";
    }
    return std::nullopt;
  }
  std::string folder(local_app_data);
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  EnvironmentSpec spec;
  spec.user_data_folder = folder + options.app_id;
  if (!options.asset_scheme.empty()) {
    spec.schemes.push_back({options.asset_scheme, true, true});
    spec.asset_filter = options.asset_scheme + "://*";
  }
  return spec;
}

std::string describe_environment_failure(std::uint32_t hresult) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hresult));
  switch (hresult) {
    case 0x80070002u:  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
      return std::string("the WebView2 Runtime is not installed (") + code + ")";
    case 0x80070005u:  // E_ACCESSDENIED
      return std::string("cannot use the web view's data folder (") + code + ")";
    case 0x8007139Fu:  // HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
      return std::string("the web view's data folder is in use with other options (") + code + ")";
    default:
      return std::string("cannot start the web view (") + code + ")";
  }
}

void on_controller_created(View& v) {
  ++v.controller;
  v.ready = false;
  std::vector<std::string> scripts;
  if (!v.init_script.empty()) scripts.push_back(top_frame_script(v.init_script));
  if (!v.frame_script.empty())
    scripts.push_back(frame_script(v.frame_script, v.frame_message_handler));
  if (!v.frame_page_script.empty()) scripts.push_back(v.frame_page_script);
  if (!v.controls.add_document_script) scripts.clear();
  // A navigation started before a script's completion might run without it: the first page
  // too waits until all of them are in.
  v.scripts_pending = static_cast<int>(scripts.size());
  for (const std::string& script : scripts) v.controls.add_document_script(script, v.controller);
  if (v.scripts_pending == 0) become_ready(v);
}

void on_document_script_added(View& v, std::uint64_t controller) {
  // A closed controller's completions (after a browser-process exit) count no more.
  if (controller != v.controller || v.scripts_pending == 0) return;
  if (--v.scripts_pending == 0) become_ready(v);
}

void on_controller_failed(View& v, const std::string& error) {
  v.ready = false;
  v.scripts_pending = 0;
  auto waiting = std::exchange(v.waiting, {});
  for (auto& w : waiting) {
    if (w.query) answer(*w.query, {{}, error});
  }
}

void navigate(View& v, std::string url) {
  View::Waiting w{View::Waiting::Kind::kNavigate, std::move(url), nullptr};
  if (v.ready) {
    carry_out(v, std::move(w));
  } else {
    v.waiting.push_back(std::move(w));
  }
}

void eval(View& v, std::string script) {
  View::Waiting w{View::Waiting::Kind::kEval, std::move(script), nullptr};
  if (v.ready) {
    carry_out(v, std::move(w));
  } else {
    v.waiting.push_back(std::move(w));
  }
}

std::future<CookieAnswer> cookies_for_url(View& v, std::string url) {
  auto reply = std::make_shared<Reply<CookieAnswer>>(
      CookieAnswer{{}, "the web view went before it answered"});
  auto future = reply->get_future();
  cookies_for_url(v, std::move(url), std::move(reply));
  return future;
}

void cookies_for_url(View& v, std::string url, std::shared_ptr<Reply<CookieAnswer>> reply) {
  auto q = std::make_shared<View::CookieQuery>();
  q->url = std::move(url);
  q->reply = std::move(reply);
  if (v.ready) {
    ask_cookies(v, q);
  } else {
    v.waiting.push_back({View::Waiting::Kind::kCookies, {}, q});
  }
}

std::string top_frame_script(std::string_view init) {
  std::string s = "(function () {\nif (window.top !== window) return;\n";
  s += init;
  s += "\n})();\n";
  return s;
}

std::string frame_script(std::string_view script, std::string_view handler) {
  // The script looks for window.webkit.messageHandlers[handler]; it is there only while the
  // script's first, synchronous run takes it, before any script of the page runs.
  const std::string name = nlohmann::json(std::string(handler)).dump();
  std::string s =
      "(function () {\n"
      "var wv = window.chrome && window.chrome.webview;\n"
      "if (!wv || typeof wv.postMessage !== 'function') return;\n"
      "var send = wv.postMessage.bind(wv);\n"
      "var name = " +
      name +
      ";\n"
      "var ports = {};\n"
      "ports[name] = { postMessage: function (text) {\n"
      "  send(JSON.stringify({ h: name, m: String(text) }));\n"
      "} };\n"
      "var had = Object.getOwnPropertyDescriptor(window, 'webkit');\n"
      "try {\n"
      "  Object.defineProperty(window, 'webkit', { configurable: true, value: { messageHandlers: "
      "ports } });\n"
      "} catch (e) { return; }\n"
      "try {\n";
  s += script;
  s += "\n} finally {\n"
       "  if (had) Object.defineProperty(window, 'webkit', had); else delete window.webkit;\n"
       "}\n"
       "})();\n";
  return s;
}

bool on_navigation_starting(View& v, const NavigationStarting& e) {
  if (!allowed_at_start(v, e, FrameKind::kMain)) return false;
  if (v.main && v.main->id == e.navigation_id) {
    v.main->uri = e.uri;  // a redirect hop of the navigation under way
    return true;
  }
  v.main = View::Navigation{e.navigation_id, e.uri, false, false};
  v.loading_next = true;
  if (v.handlers.page_load) v.handlers.page_load(e.uri, LoadEvent::kStarted);
  return true;
}

void on_content_loading(View& v, const ContentLoading& e) {
  if (!v.main || v.main->id != e.navigation_id) return;
  if (!e.is_error_page) v.main->content_loading = true;
  v.shown_url = v.main->uri;
  v.loading_next = false;
}

void on_navigation_completed(View& v, const NavigationCompleted& e) {
  // Navigations refused at their start complete too: they never started for the client.
  if (!v.main || v.main->id != e.navigation_id) return;
  const View::Navigation nav = *v.main;
  v.main.reset();
  v.loading_next = false;
  if (nav.became_download) {
    if (v.handlers.page_load) v.handlers.page_load(v.shown_url, LoadEvent::kBecameDownload);
    return;
  }
  if (!e.is_success && !nav.content_loading && e.error != WebError::kOperationCanceled &&
      v.handlers.navigation) {
    // Failed before its response. The web view has shown its error page by now; the handler
    // hands out what it refuses (on this web view only allowed navigations get here).
    NavigationRequest req;
    req.url = nav.uri;
    req.frame = FrameKind::kMain;
    req.stage = NavigationStage::kFailed;
    (void)v.handlers.navigation(req);
  }
  // The page on screen: the new one, or the one left in place by a navigation that stopped.
  if (e.is_success || nav.content_loading) v.shown_url = nav.uri;
  if (v.handlers.page_load) v.handlers.page_load(v.shown_url, LoadEvent::kFinished);
}

bool on_frame_navigation_starting(View& v, std::uint64_t frame, const NavigationStarting& e) {
  if (!allowed_at_start(v, e, FrameKind::kSub)) return false;
  auto& f = v.frames[frame];
  if (f.loading && f.loading->id == e.navigation_id) {
    f.loading->uri = e.uri;
  } else {
    f.loading = View::Navigation{e.navigation_id, e.uri, false, false};
  }
  return true;
}

void on_frame_content_loading(View& v, std::uint64_t frame, const ContentLoading& e) {
  auto it = v.frames.find(frame);
  if (it == v.frames.end() || !it->second.loading || it->second.loading->id != e.navigation_id)
    return;
  it->second.loading->content_loading = true;
  it->second.document = it->second.loading->uri;
}

void on_frame_navigation_completed(View& v, std::uint64_t frame, const NavigationCompleted& e) {
  auto it = v.frames.find(frame);
  if (it != v.frames.end() && it->second.loading && it->second.loading->id == e.navigation_id)
    it->second.loading.reset();
}

void on_frame_destroyed(View& v, std::uint64_t frame) {
  v.frames.erase(frame);
}

bool on_new_window_requested(View& v, const NewWindowRequested& e) {
  if (v.handlers.new_window) v.handlers.new_window(e.uri);
  return true;
}

WebResourceResponse on_web_resource_requested(const View& v, const WebResourceRequest& request) {
  WebResourceResponse not_found{404, "Not Found", "Content-Type: text/plain; charset=utf-8",
                                "not found"};
  if (v.options == nullptr) return not_found;
  const RunOptions& options = *v.options;
  const std::string_view uri = request.uri;
  const auto sep = uri.find("://");
  if (sep == std::string_view::npos || options.asset_scheme.empty() ||
      lower(uri.substr(0, sep)) != lower(options.asset_scheme))
    return not_found;
  const std::string_view rest = uri.substr(sep + 3);
  const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  if (lower(rest.substr(0, authority_end)) != "localhost") return not_found;
  std::string_view path = rest.substr(authority_end);
  path = path.substr(0, std::min(path.find('#'), path.size()));
  std::string_view query;
  if (const auto q = path.find('?'); q != std::string_view::npos) {
    query = path.substr(q + 1);
    path = path.substr(0, q);
  }
  if (path.empty()) path = "/";
  const std::string method = lower(request.method);
  if (method != "get" && method != "head") {
    return {405, "Method Not Allowed", "Allow: GET, HEAD", {}};
  }
  // A page the window's client builds comes first; then the embedded files.
  std::optional<Asset> asset;
  if (v.handlers.local_page) asset = v.handlers.local_page(path, query);
  if (!asset && options.find_asset) asset = options.find_asset(path);
  if (!asset) return not_found;
  WebResourceResponse r;
  r.status = 200;
  r.reason = "OK";
  r.headers = "Content-Type: " + asset->content_type +
              "\r\nContent-Length: " + std::to_string(asset->bytes.size()) +
              "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store";
  if (method == "get") r.body = std::move(asset->bytes);
  return r;
}

DownloadAnswer on_download_starting(View& v, const DownloadStarting& e) {
  if (!v.handlers.download) return {false, false, e.result_file_path};
  DownloadEvent ev;
  ev.kind = DownloadEvent::Kind::kRequested;
  ev.id = e.download_id;
  ev.url = e.uri;
  ev.suggested_name = last_component(e.result_file_path);
  // Who started it: a navigation under way whose document has not started loading, for the
  // same address, turned into this download.
  if (v.main && !v.main->content_loading && v.main->uri == e.uri) {
    ev.main_frame = true;
    v.main->became_download = true;
  } else {
    for (const auto& [id, f] : v.frames) {
      if (f.loading && !f.loading->content_loading && f.loading->uri == e.uri) {
        // The frame's own document became the download: the frame is at that address now.
        ev.frame_response = true;
        ev.frame_url = e.uri;
        ev.initiator = f.document;
        break;
      }
    }
  }
  std::string dest = v.handlers.download(ev);
  if (dest.empty()) {
    // Cancelled before anything is written; it ends as failed at once (the web view's own end
    // of a cancelled download is not reported again).
    report_download_end(v, {e.download_id, e.uri, {}}, false);
    return {true, true, {}};
  }
  v.downloads[e.download_id] = {e.download_id, e.uri, dest};
  return {false, true, std::move(dest)};
}

void on_download_state_changed(View& v, std::uint64_t download_id, DownloadState state,
                               std::string_view result_file_path) {
  if (state == DownloadState::kInProgress) return;
  auto it = v.downloads.find(download_id);
  if (it == v.downloads.end()) return;
  View::Download d = std::move(it->second);
  v.downloads.erase(it);
  if (!result_file_path.empty()) d.path = std::string(result_file_path);
  report_download_end(v, d, state == DownloadState::kCompleted);
}

PermissionDecision on_permission_requested(View& v, const PermissionRequested& e) {
  PermissionRequest r;
  r.kind = permission_kind(e.kind);
  r.page_url = v.shown_url;
  r.frame_url = e.uri;
  r.main_frame = !e.from_frame;
  PermissionAnswer a;  // refused when nobody decides
  if (v.options != nullptr && v.options->decide_permission) a = v.options->decide_permission(r);
  PermissionDecision d;
  switch (a.kind) {
    case PermissionAnswer::Kind::kAllow:
      d.state = PermissionDecision::State::kAllow;
      break;
    case PermissionAnswer::Kind::kDeny:
      d.state = PermissionDecision::State::kDeny;
      break;
    case PermissionAnswer::Kind::kAsk:
      d.state = PermissionDecision::State::kDeferred;
      d.host = a.host;
      d.prompt = a.prompt;
      break;
  }
  return d;
}

PermissionDecision::State finish_permission(const View& v, const std::string& host,
                                            std::optional<bool> allow) {
  if (allow && v.options != nullptr && v.options->permission_answered)
    v.options->permission_answered(host, *allow);
  return allow.value_or(false) ? PermissionDecision::State::kAllow
                               : PermissionDecision::State::kDeny;
}

void on_web_message(View& v, const WebMessage& m) {
  if (!v.handlers.frame_message) return;
  const auto envelope = nlohmann::json::parse(m.text, nullptr, false);
  if (!envelope.is_object()) return;
  const auto h = envelope.find("h");
  const auto text = envelope.find("m");
  if (h == envelope.end() || text == envelope.end() || !h->is_string() || !text->is_string() ||
      h->get<std::string>() != v.frame_message_handler)
    return;
  std::string message = text->get<std::string>();
  if (m.from_frame) {
    // Scripts share the page's script world here, so a frame's page could claim to be the top
    // frame's document ("self"); the event it came through says it is not.
    auto body = nlohmann::json::parse(message, nullptr, false);
    if (body.is_object()) {
      const auto self = body.find("self");
      if (self != body.end() && *self != false) {
        *self = false;
        message = body.dump();
      }
    }
  }
  v.handlers.frame_message(message);
}

void on_process_failed(View& v, ProcessFailure kind, Clock::time_point now) {
  switch (kind) {
    case ProcessFailure::kRenderProcessExited:
      v.hang_since.reset();
      v.hang_last.reset();
      reload(v, now);
      return;
    case ProcessFailure::kRenderProcessUnresponsive:
      if (!v.hang_last || now - *v.hang_last > kUnresponsiveGap) v.hang_since = now;
      v.hang_last = now;
      if (now - *v.hang_since >= kUnresponsiveGrace) {
        v.hang_since.reset();
        v.hang_last.reset();
        reload(v, now);
      }
      return;
    case ProcessFailure::kBrowserProcessExited:
      recreate(v, now);
      return;
    case ProcessFailure::kFrameRenderProcessExited:
    case ProcessFailure::kOther:
      return;
  }
}

}  // namespace tpn::shell::webview
