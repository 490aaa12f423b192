// The Windows web view's side of shell/shell.h, as plain functions over plain records.
//
// The platform web view reports its events through COM objects; the shell copies what each event
// reports into one of the records below, calls the matching function, and copies the answer back
// (Cancel, Handled, ResultFilePath, State, a response). What the functions need done to the web
// view they ask through `Controls`, which the shell fills with the SDK's calls. Nothing here
// includes a Windows header, so it is built and tested on Linux as well as under wine.
//
// What the web view documents, and these functions rely on:
//  - navigation: NavigationStarting (view: the main frame; ICoreWebView2Frame: a sub-frame) ->
//    SourceChanged -> ContentLoading -> HistoryChanged -> DOMContentLoaded -> NavigationCompleted.
//    A redirect raises NavigationStarting again with the same navigation id and IsRedirected.
//    A navigation cancelled at its start still completes, unsuccessfully. The frame is known at
//    the first stage: every main-frame navigation is decided there (window/frame_attribution.h);
//  - NewWindowRequested: Handled is set, no window is ever created;
//  - the local pages are served under the client's own scheme (`RunOptions::asset_scheme`, host
//    "localhost"), registered as a custom scheme of the environment and answered from
//    WebResourceRequested;
//  - DownloadStarting: the client sets ResultFilePath (a free name it reserved) and Handled, or
//    Cancel; the download's state changes end it once;
//  - PermissionRequested (view, and ICoreWebView2Frame for frames, which must set Handled or the
//    request reaches the view's event as if the page asked): Allow or Deny at once, or a deferral
//    while the member is asked;
//  - ProcessFailed: the main frame's renderer ended or hangs (reload), the browser process ended
//    (the controller is closed: environment and controller are made again);
//  - scripts added with AddScriptToExecuteOnDocumentCreated run in every frame, in the page's
//    own script world, in the order they were added, for navigations that start once the call
//    has completed (it completes asynchronously); messages come back through
//    chrome.webview.postMessage and WebMessageReceived (view: the top document; a frame's: that
//    frame);
//  - the controller is made asynchronously: what is asked of the view before it exists, and
//    its window's scripts are in (a navigation, a script, a cookie query), waits for it, in
//    order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/recovery.h"
#include "shell/shell.h"
#include "shell/window_registry.h"

namespace tpn::shell::webview {

using Clock = std::chrono::steady_clock;

// ---- records of what the events report ----

// NavigationStarting's NavigationKind (unknown on runtimes that do not report it).
enum class NavKind { kNewDocument, kReload, kBackOrForward, kUnknown };

struct NavigationStarting {
  std::string uri;
  bool is_user_initiated = false;
  // A redirect hop of the navigation `navigation_id` (the same id as its first hop). The handler
  // is told as the request's Sec-Fetch-Dest would: "document" for the main frame's, "iframe"
  // for a frame's.
  bool is_redirected = false;
  std::uint64_t navigation_id = 0;
  NavKind kind = NavKind::kUnknown;
};

struct ContentLoading {
  std::uint64_t navigation_id = 0;
  bool is_error_page = false;
};

// NavigationCompleted's WebErrorStatus, as far as the adapter tells them apart.
enum class WebError { kNone, kOperationCanceled, kOther };

struct NavigationCompleted {
  std::uint64_t navigation_id = 0;
  bool is_success = false;
  WebError error = WebError::kNone;
};

struct NewWindowRequested {
  std::string uri;
  bool is_user_initiated = false;
};

struct WebResourceRequest {
  std::string uri;
  std::string method;
};

// What CreateWebResourceResponse takes: the body, the status, its reason and the headers as
// "Name: value" lines joined by CRLF.
struct WebResourceResponse {
  int status = 404;
  std::string reason;
  std::string headers;
  std::string body;
};

struct DownloadStarting {
  // The shell's own number for the download operation (the SDK gives the operation no id of its
  // own): unique in the process, never used again, across controllers too. It is every
  // DownloadEvent's `id` for this download.
  std::uint64_t download_id = 0;
  std::string uri;
  std::string result_file_path;  // the web view's proposal
};

struct DownloadAnswer {
  bool cancel = false;
  bool handled = true;           // hides the web view's own download interface
  std::string result_file_path;  // set when not cancelled
};

enum class DownloadState { kInProgress, kInterrupted, kCompleted };

// COREWEBVIEW2_PERMISSION_KIND.
enum class WebPermission {
  kUnknown,
  kMicrophone,
  kCamera,
  kGeolocation,
  kNotifications,
  kOtherSensors,
  kClipboardRead,
  kOther,
};

struct PermissionRequested {
  WebPermission kind = WebPermission::kUnknown;
  std::string uri;  // the origin that asks
  bool is_user_initiated = false;
  bool from_frame = false;  // raised on a frame's event
};

struct PermissionDecision {
  enum class State { kAllow, kDeny, kDeferred } state = State::kDeny;
  bool handled = true;            // a frame's request never reaches the view's event
  bool saves_in_profile = false;  // the client remembers answers itself
  // kDeferred: take a deferral, ask the member with `prompt` off the event-loop thread, then
  // call finish_permission().
  std::string host;
  PermissionPrompt prompt;
};

// COREWEBVIEW2_PROCESS_FAILED_KIND.
enum class ProcessFailure {
  kBrowserProcessExited,
  kRenderProcessExited,
  kRenderProcessUnresponsive,
  kFrameRenderProcessExited,
  kOther,  // utility, GPU, sandbox helper: the runtime starts them again itself
};

struct WebMessage {
  std::string text;         // TryGetWebMessageAsString
  bool from_frame = false;  // a frame's WebMessageReceived
};

// ---- what the adapter asks of the web view ----

struct Controls {
  // AddScriptToExecuteOnDocumentCreated on controller number `controller` (View::controller);
  // when its completion comes (succeeded or not), the shell calls
  // on_document_script_added(view, controller).
  std::function<void(const std::string& script, std::uint64_t controller)> add_document_script;
  std::function<void(const std::string& url)> navigate;
  std::function<void(const std::string& script)> execute_script;
  // GetCookies; `done` is called once with the cookies (or an error).
  std::function<void(const std::string& url, std::function<void(CookieAnswer)> done)> get_cookies;
  // Navigates to `url` after `delay` (a timer on the event loop).
  std::function<void(const std::string& url, std::chrono::milliseconds delay)> load_later;
  // Closes what is left of the controller and, after `delay`, creates a new environment and
  // controller; on_controller_created() or on_controller_failed() follows.
  std::function<void(std::chrono::milliseconds delay)> recreate;
};

// ---- one window's web view ----

// A reload is made when the main frame's renderer has been reported unresponsive for this long
// without a break: the web view reports a hang every few seconds until it ends.
inline constexpr std::chrono::seconds kUnresponsiveGrace{10};
// Reports further apart than this are two hangs, not one.
inline constexpr std::chrono::seconds kUnresponsiveGap{15};

struct View {
  const RunOptions* options = nullptr;
  Handlers handlers;
  Controls controls;
  std::string start_url;
  // The window's scripts, added to every controller in this order: init_script (top frame),
  // frame_script (every frame, with its port), frame_page_script (every frame, as it is).
  std::string init_script;
  std::string frame_script;
  std::string frame_message_handler;
  std::string frame_page_script;

  bool ready = false;            // a controller exists and the window's scripts are in it
  std::uint64_t controller = 0;  // the controllers made so far; the latest's number
  int scripts_pending = 0;       // scripts added to it whose completion has not come
  struct CookieQuery {
    std::string url;
    std::shared_ptr<Reply<CookieAnswer>> reply;  // answered once; with an error if dropped
  };
  // Asked of the view before its controller exists, in order.
  struct Waiting {
    enum class Kind { kNavigate, kEval, kCookies } kind = Kind::kNavigate;
    std::string text;
    std::shared_ptr<CookieQuery> query;
  };
  std::vector<Waiting> waiting;

  struct Navigation {
    std::uint64_t id = 0;
    std::string uri;               // the latest hop
    bool content_loading = false;  // its document (not an error page) started loading
    bool became_download = false;
  };
  std::optional<Navigation> main;  // the main frame's allowed navigation under way
  std::string shown_url;
  bool loading_next = false;

  struct FrameState {
    std::string document;  // the frame's document, once one has loaded
    std::optional<Navigation> loading;
  };
  std::map<std::uint64_t, FrameState> frames;  // by the frame's id

  struct Download {
    std::uint64_t id = 0;
    std::string uri;
    std::string path;
  };
  std::map<std::uint64_t, Download> downloads;  // under way, by the shell's number

  std::vector<std::shared_ptr<CookieQuery>> cookie_queries;  // asked of the controller

  ReloadLog reloads;
  std::optional<Clock::time_point> hang_since, hang_last;
};

// Creates a view's record for `spec` (nothing is asked of the web view yet).
View make_view(const WindowSpec& spec, const RunOptions& options, Controls controls);

// The environment's options: the user data folder is always passed: without one the web view
// keeps its data (the sign-in cookie among it) beside the executable, which a user cannot
// write under Program Files.
struct CustomScheme {
  std::string name;
  bool treat_as_secure = true;
  bool has_authority_component = true;
};
struct EnvironmentSpec {
  std::string user_data_folder;  // "<local app data>\<app id>"
  std::vector<CustomScheme> schemes;
  std::string asset_filter;  // for AddWebResourceRequestedFilter, all resource contexts
};
// `local_app_data` is the user's FOLDERID_LocalAppData; an error when it is not an absolute
// Windows path.
std::optional<EnvironmentSpec> environment_spec(const RunOptions& options,
                                                std::string_view local_app_data,
                                                std::string* error = nullptr);
// The start-up failure line's description for an HRESULT of the environment's creation.
std::string describe_environment_failure(std::uint32_t hresult);

// The controller exists: adds the window's scripts (in the order View names them); once they are
// in, what waited is carried out, in order.
void on_controller_created(View& v);
// The completion of a script added to controller number `controller` came back.
void on_document_script_added(View& v, std::uint64_t controller);
// No controller could be made: what waited is dropped; cookie queries get the error.
void on_controller_failed(View& v, const std::string& error);

// The shell's operations on the window; they wait for the controller when it does not exist.
void navigate(View& v, std::string url);
void eval(View& v, std::string script);
std::future<CookieAnswer> cookies_for_url(View& v, std::string url);
// The same, answering a reply the caller made (shell::cookies_for_url hands out its future
// before its call reaches the event-loop thread).
void cookies_for_url(View& v, std::string url, std::shared_ptr<Reply<CookieAnswer>> reply);

// The scripts as added to the controller: `init` runs in the top frame only; `frame` reaches
// `handler`'s postMessage through chrome.webview, wrapped so that on_web_message() knows it.
std::string top_frame_script(std::string_view init);
std::string frame_script(std::string_view script, std::string_view handler);

// NavigationStarting of the view (the main frame). True lets it go ahead (false: Cancel).
bool on_navigation_starting(View& v, const NavigationStarting& e);
void on_content_loading(View& v, const ContentLoading& e);
void on_navigation_completed(View& v, const NavigationCompleted& e);

// The same events of a sub-frame, by the frame's id.
bool on_frame_navigation_starting(View& v, std::uint64_t frame, const NavigationStarting& e);
void on_frame_content_loading(View& v, std::uint64_t frame, const ContentLoading& e);
void on_frame_navigation_completed(View& v, std::uint64_t frame, const NavigationCompleted& e);
void on_frame_destroyed(View& v, std::uint64_t frame);

// Always handled: the URL goes to the window's new-window handler.
bool on_new_window_requested(View& v, const NewWindowRequested& e);

// The answer for a request under the asset scheme: a page the window's client builds
// (Handlers::local_page, with the query), else an embedded file (RunOptions::find_asset); 404
// for anything else.
WebResourceResponse on_web_resource_requested(const View& v, const WebResourceRequest& request);

DownloadAnswer on_download_starting(View& v, const DownloadStarting& e);
// `result_file_path`: the operation's ResultFilePath when it ended (empty: the one set).
void on_download_state_changed(View& v, std::uint64_t download_id, DownloadState state,
                               std::string_view result_file_path = {});

PermissionDecision on_permission_requested(View& v, const PermissionRequested& e);
// The member's answer to a deferred request (nothing: the prompt was closed, which refuses
// this time only). Returns the state to put before completing the deferral.
PermissionDecision::State finish_permission(const View& v, const std::string& host,
                                            std::optional<bool> allow);

void on_web_message(View& v, const WebMessage& m);

// A renderer that ended (or hung long enough) loads the page again, a browser process that ended
// makes the controller again; both spread out by shell/recovery.h, and once the reloads of the
// minute are spent the window shows the client's error page for the page instead
// (Handlers::load_failed with LoadFailure::kCrashed).
void on_process_failed(View& v, ProcessFailure kind, Clock::time_point now);

}  // namespace tpn::shell::webview
