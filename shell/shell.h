// The desktop web-view shell, as the system's portable code sees it.
//
// Plain functions over windows found by label. Every window operation may be called from any
// thread: it is marshalled to the event-loop thread, and it is a no-op returning false when no
// window has that label. Handlers run on the event-loop thread and must not wait.
// One implementation per platform (shell/gtk/ for Linux) is linked into the client.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tpn::shell {

// What the web view knows about a navigation when it asks whether it may go ahead.
enum class NavigationKind { kLinkClicked, kFormSubmitted, kBackForward, kReload, kOther };
enum class FrameKind { kMain, kSub, kUnknown };
enum class NavigationStage {
  kAction,    // about to start; `frame` is kUnknown unless the web view names it already
  kResponse,  // the document has arrived; `frame` is known for certain
  kFailed,    // the main frame's navigation failed before its response (unreachable host, bad
              // certificate, unsupported scheme); true lets the web view show its error page
};

struct NavigationRequest {
  std::string url;
  NavigationKind kind = NavigationKind::kOther;
  FrameKind frame = FrameKind::kUnknown;
  bool user_gesture = false;
  NavigationStage stage = NavigationStage::kAction;
  // The request's Sec-Fetch-Dest header, when it has one (redirect hops do).
  std::optional<std::string> fetch_dest;
};

// kFinished: a page finished loading and is the one on screen. kBecameDownload: the main
// frame's navigation turned into a download; the web view reports the load as finished though
// the page on screen has not changed.
enum class LoadEvent { kStarted, kFinished, kBecameDownload };

struct DownloadEvent {
  enum class Kind { kRequested, kFinished } kind = Kind::kRequested;
  std::string url;
  std::string suggested_name;  // kRequested: the name the web view proposes (may be empty)
  std::string path;            // kFinished: the destination, when one was set
  bool success = false;
  std::uint64_t id = 0;  // the same for every event of one download, unique in the process
  // What the web view tells of the frame that started it (kRequested; also kFinished, for a
  // download that ended before its destination was asked for): the main frame for certain; a
  // frame's own document turned into the download (the response of a frame's navigation) and
  // that frame's address, the response's final URL; the address of the document the request
  // came from (its Referer), when sent. A frame's first request carries the Referer of the page
  // that embeds it, so for a frame's response only the frame's own address tells whose it is.
  bool main_frame = false;
  bool frame_response = false;
  std::string frame_url;
  std::string initiator;
};

// Why the main frame's navigation ended before any response, or why the page went.
enum class LoadFailure {
  kNoConnection,  // no network, or no route to the host
  kHostNotFound,  // the host's name did not resolve
  kRefused,       // the host refused the connection
  kTls,           // the secure connection failed (certificate, handshake)
  kTimeout,       // the host did not answer in time
  kOther,         // any other failure before a response
  kCrashed,       // the web process kept ending (see shell/recovery.h)
};

// An embedded file the shell serves under the asset scheme.
struct Asset {
  std::string bytes;
  std::string content_type;
};

struct Handlers {
  // Returns true to let the navigation go ahead.
  std::function<bool(const NavigationRequest&)> navigation;
  // A page asked for a new window; none is ever created.
  std::function<void(const std::string& url)> new_window;
  std::function<void(const std::string& url, LoadEvent)> page_load;
  // For kRequested, returns the absolute destination path to save to, which the handler has
  // created (the web view writes over it); empty cancels the download.
  std::function<std::string(const DownloadEvent&)> download;
  // A message that the frame script posted (see WindowSpec::frame_script).
  std::function<void(const std::string& message)> frame_message;
  // The main frame's navigation to `url` failed before any response and the navigation handler
  // let it show an error page, or the web process kept ending on `url`. Returns true when the
  // client shows a page of its own instead (the web view shows none).
  std::function<bool(const std::string& url, LoadFailure)> load_failed;
  // The system reports that the network is available (again, or changed while available).
  std::function<void()> network_available;
  // A page the client builds for a path under the asset scheme (host "localhost") with its
  // query (without "?"); nothing leaves it to RunOptions::find_asset.
  std::function<std::optional<Asset>(std::string_view path, std::string_view query)> local_page;
};

struct WindowSpec {
  std::string label;
  std::string url;
  std::string title;
  int width = 800, height = 600;      // inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  bool centered = true;
  bool visible = false;
  std::string init_script;  // document start, top-level frame only
  // Document start, every frame, in a script world of its own that page scripts cannot reach.
  // Only that world has `window.webkit.messageHandlers[frame_message_handler]`, whose
  // postMessage(text) reaches handlers.frame_message before any navigation the same event
  // starts is decided.
  std::string frame_script;
  std::string frame_script_world;
  std::string frame_message_handler;
  // Document start, every frame, in the page's own script world (its scripts see and can change
  // what it does); it runs before any page script.
  std::string frame_page_script;
  Handlers handlers;
};

struct Cookie {
  std::string name;
  std::string value;
};

// Creates a window and its web view (event-loop thread only, e.g. from the setup step).
// Returns an error description on failure.
std::optional<std::string> create_window(const WindowSpec& spec);

bool window_exists(std::string_view label);
bool navigate(std::string_view label, std::string url);
bool eval(std::string_view label, std::string script);
bool show(std::string_view label);
bool focus(std::string_view label);
bool unminimize(std::string_view label);

// The cookies the web views would send to `url`, from the cookie store they share. Called on the
// event-loop thread once the shell's services run (from the setup step, before any window is
// created), the question goes out at once, so that it is answered while the window and its web
// view start; from another thread it is posted there. A shell whose cookie store comes with a
// web view asks the first window's once it has one. The answer is produced on the event-loop
// thread; never wait for it there. An error description on failure.
struct CookieAnswer {
  std::vector<Cookie> cookies;
  std::optional<std::string> error;
};
std::future<CookieAnswer> cookies_for_url(std::string url);

// The system opener: opens a URL with the user's default handler for its scheme. Failures are
// reported as false and ignored by callers.
bool open_external(std::string url);
// Opens a file with the application associated with its type; shows a file selected in its
// folder in the file manager.
bool open_path(std::string path);
bool show_in_folder(std::string path);

// The member's download folder as the system has it configured, if it has one; the home
// folder.
std::optional<std::string> configured_download_folder();
std::string home_folder();

// Named events: listeners run on the event-loop thread in order of subscription.
void listen(std::string event, std::function<void(const std::string& payload)> handler);
void emit(std::string event, std::string payload);

// The absolute path of the running executable.
std::string executable_path();

// The native dialog service: a modal message dialog over a window with an information icon and
// two buttons. Blocks the caller until the user answers, while the event loop keeps running:
// true only when the confirm button was chosen; closing the dialog counts as cancel. Never call
// on the event-loop thread.
struct MessageDialog {
  std::string parent;  // label of the window it belongs to (none open: a dialog of its own)
  std::string title;
  std::string message;
  std::string confirm;
  std::string cancel;
};
bool message_dialog(const MessageDialog& dialog);

// Opens a file with the application associated with its type and waits until that application
// has been started: nothing on success, otherwise the failure's description. Never call on the
// event-loop thread.
std::optional<std::string> hand_over_file(std::string path);

// Starts a Windows installer: `program` (a UTF-8 path) opened by the system shell with the verb
// "open" and a normal window, with `parameters` as its command line (already escaped), the
// client's window owning an elevation prompt. Returns when the start is complete: nothing on
// success, otherwise the failure's description ("the user refused elevation" for a refused
// prompt). A shell for a system without Windows installers refuses every start. Never call on
// the event-loop thread.
std::optional<std::string> start_installer(std::string program, std::string parameters);

// Ends the application as closing its last window does, with exit status 0, and never returns.
// The event loop stops after the event it is running; then downloads still under way stop, the
// window geometry is written, and run() returns to the entry point, which ends the process.
// Nothing else is saved: what the state records hold that was not written before is lost, and a
// dialog still open is closed unanswered.
// Call it only off the event-loop thread (from a task or a blocking job): the calling thread
// waits there until the process ends under it. On the event-loop thread the loop would wait on
// itself.
void exit_app();

// Saves the window geometry, gives up the single-instance name and replaces this process with
// the program at `executable`, started with the arguments this process was started with.
// Returns only on failure, with its description, once the process holds the single-instance
// name again (a later start hands over to it as before). Never call on the event-loop thread.
std::string relaunch(std::string executable);

// Runs a function on the event-loop thread (soon, never inline).
void post(std::function<void()> fn);

// A page asks for a permission. The web view does not say which frame asks; it refuses
// notification requests from frames of another origin than the page's before asking.
enum class PermissionKind {
  kNotifications,
  kCamera,
  kMicrophone,
  kGeolocation,
  kClipboardRead,
  kOther
};
struct PermissionRequest {
  PermissionKind kind = PermissionKind::kOther;
  std::string page_url;   // the page in the main frame
  std::string frame_url;  // the frame that asks, when known
  bool main_frame = true;
};
// The texts of the native prompt: its title, its question, and its two buttons.
struct PermissionPrompt {
  std::string title, text, allow, deny;
};
// Allow or refuse at once, or ask the member with `prompt`; the answer is for `host`.
struct PermissionAnswer {
  enum class Kind { kAllow, kDeny, kAsk } kind = Kind::kDeny;
  std::string host;
  PermissionPrompt prompt;
};

struct RunOptions {
  // The application id: the single-instance name and the name of the per-user data, cache and
  // configuration folders.
  std::string app_id;
  // The URL scheme under which `find_asset` is served (host "localhost"), treated as secure.
  std::string asset_scheme;
  // Looks up an embedded file by its path ("/login.html"); nothing for any other path.
  std::function<std::optional<Asset>(std::string_view path)> find_asset;
  // The application's name as the desktop shows it (e.g. on notifications).
  std::string app_name;
  // The application icon as PNG images, smallest first: the icon of every window.
  std::vector<std::span<const unsigned char>> icon_pngs;
  // Decides a page's permission request; unset: every request is refused.
  std::function<PermissionAnswer(const PermissionRequest&)> decide_permission;
  // The member answered the prompt for `host` (true: allow).
  std::function<void(const std::string& host, bool allow)> permission_answered;
  // Notification answers given in earlier runs, by host, for the web view at start.
  std::function<std::map<std::string, bool>()> notification_answers;
  // Runs in the first instance with its own arguments while the services start, before setup.
  std::function<void(std::vector<std::string> args)> first_start;
  // Runs in the first instance when a second start hands over its arguments.
  std::function<void(std::vector<std::string> args, std::string cwd)> second_start;
  // Runs once on the event-loop thread before the loop starts; an error ends the start.
  std::function<std::optional<std::string>()> setup;
};

// Runs the application: single-instance guard, services, setup, event loop. Returns the exit
// status when the last window has closed. A second start returns 0 after handing over its
// arguments. A failure to start is reported through the returned error.
struct RunResult {
  int status = 0;
  std::optional<std::string> error;
};
RunResult run(int argc, char** argv, RunOptions options);

}  // namespace tpn::shell
