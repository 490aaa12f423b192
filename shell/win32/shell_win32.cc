// The Windows shell with its web view left out: plain Win32 windows whose "web view" loads
// nothing and keeps a log of what it was asked to do. Everything around the web view is the
// real thing: the single-instance guard and second-start hand-over, the event loop and its
// marshalling, named events, the window-geometry store, the system opener, and the web-view
// adapter (webview_adapter.h) between the window's handlers and the web view.
//
// The stand-in web view raises the platform web view's events, in its order, into the adapter:
//   - its controller is made once the caller's setup has finished; the adapter then adds the
//     window's scripts and carries out what was asked before;
//   - a navigation raises NavigationStarting for the main frame; when the adapter lets it go
//     ahead, a page under the asset scheme is asked of WebResourceRequested, and ContentLoading
//     and a successful NavigationCompleted follow at once; when it cancels it, a cancelled
//     NavigationCompleted;
//   - every step is appended to the file named by TPN_STUB_WEBVIEW_LOG, one line each:
//     "script <bytes>" (a script added), "load <url>", "refuse <url>", "serve <status> <url>",
//     "eval <bytes>";
//   - after the first finished load, each URL in TPN_STUB_WEBVIEW_CLICKS (separated by blanks)
//     is followed as a link the user clicked in the top frame, as a page would: the frame
//     script's report of the click first (WebMessageReceived, in its envelope), then the
//     navigation;
//   - there are no cookies, downloads or process failures; no page asks for a permission or
//     shows a notification, so the permission callbacks of RunOptions are never called.
#include <windows.h>
// windows.h first: the shell's folder header relies on its types.
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/files.h"
#include "shell/listeners.h"
#include "shell/shell.h"
#include "shell/win32/dialog.h"
#include "shell/win32/geometry_store.h"
#include "shell/win32/opener.h"
#include "shell/win32/process_start.h"
#include "shell/win32/single_instance.h"
#include "shell/win32/text.h"
#include "shell/win32/webview_adapter.h"
#include "shell/window_registry.h"

namespace tpn::shell {

namespace {

constexpr wchar_t kWindowClass[] = L"TpnMainWindow";
constexpr wchar_t kLoopClass[] = L"TpnLoop";
constexpr UINT kRunPosted = WM_APP + 1;

struct Window {
  std::string label;
  HWND hwnd = nullptr;
  int min_width = 0, min_height = 0;
  webview::View view;
  std::uint64_t navigations = 0;  // the stand-in's navigation ids
  bool clicked = false;
};

struct Shell {
  RunOptions options;
  HWND loop_window = nullptr;
  // The window handles are read from any thread (a dialog's parent).
  WindowRegistry<Window, HWND> windows;
  Listeners listeners;
  win32::GeometryStore geometry;
  std::vector<std::string> arguments;  // as this process was started, program first
  win32::InstanceGuard guard;
  // Cookie questions asked before the first window's web view existed (on the loop thread).
  std::vector<std::pair<std::string, std::shared_ptr<Reply<CookieAnswer>>>> cookie_questions;
};

// Answers the cookie questions no web view will take any more.
void refuse_cookie_questions(Shell& s, const std::string& why) {
  for (auto& [url, reply] : std::exchange(s.cookie_questions, {}))
    reply->set_value(CookieAnswer{{}, why});
}

Shell& shell_state() {
  static Shell s;
  return s;
}

std::atomic<HWND> loop_hwnd{nullptr};
// Cleared once the instance is on its way out: a second start then finds no one taking its
// arguments, and becomes the instance after this process has ended.
std::atomic<bool> taking_second_starts{true};

// Notes every open window's geometry, as closing it would.
void record_all_geometry() {
  Shell& s = shell_state();
  for (const auto& [label, w] : s.windows.by_label)
    win32::record_geometry(s.geometry, label, w->hwnd);
}

// A post is a message to the loop's window, which runs what is queued; before that window
// exists, run() runs what was posted as it starts the loop.
PostQueue& loop_posts() {
  static PostQueue queue{.wake = [] {
    if (HWND target = loop_hwnd.load()) PostMessageW(target, kRunPosted, 0, 0);
  }};
  return queue;
}

bool post_to_loop(std::function<void()> fn) {
  return post_to(loop_posts(), std::move(fn));
}

Window* find_window(std::string_view label) {
  return find_window(shell_state().windows, label);
}

bool with_window(std::string_view label, std::function<void(Window&)> op) {
  return with_window(shell_state().windows, loop_posts(), label, std::move(op));
}

void log_line(const std::string& line) {
  const char* path = std::getenv("TPN_STUB_WEBVIEW_LOG");
  if (path == nullptr || *path == '\0') return;
  std::ofstream out(path_from_utf8(path), std::ios::app | std::ios::binary);
  out << line << '\n';
}

void start_navigation(Window& w, const std::string& url, bool user_initiated);

void follow_clicks(Window& w) {
  if (w.clicked) return;
  w.clicked = true;
  const char* clicks = std::getenv("TPN_STUB_WEBVIEW_CLICKS");
  if (clicks == nullptr) return;
  std::istringstream in(clicks);
  std::string url;
  while (in >> url) {
    post_to_loop([label = w.label, url] {
      Window* target = find_window(label);
      if (target == nullptr) return;
      // The frame script's report, in the envelope its port wraps it in, from the top document.
      const std::string report =
          nlohmann::json{{"t", "go"}, {"url", url}, {"top", true}, {"self", true}}.dump();
      webview::on_web_message(
          target->view,
          {nlohmann::json{{"h", target->view.frame_message_handler}, {"m", report}}.dump(), false});
      if (Window* again = find_window(label)) start_navigation(*again, url, true);
    });
  }
}

// The stand-in web view navigates its main frame to `url`, raising the events the platform web
// view raises.
void start_navigation(Window& w, const std::string& url, bool user_initiated) {
  const std::string label = w.label;
  const std::uint64_t id = ++w.navigations;
  const bool allowed = webview::on_navigation_starting(
      w.view, {url, user_initiated, false, id, webview::NavKind::kNewDocument});
  // A handler may have closed the window.
  Window* again = find_window(label);
  if (again == nullptr) return;
  if (!allowed) {
    log_line("refuse " + url);
    webview::on_navigation_completed(again->view,
                                     {id, false, webview::WebError::kOperationCanceled});
    return;
  }
  log_line("load " + url);
  const std::string& scheme = shell_state().options.asset_scheme;
  if (!scheme.empty() && url.starts_with(scheme + ":")) {
    const auto response = webview::on_web_resource_requested(again->view, {url, "GET"});
    log_line("serve " + std::to_string(response.status) + " " + url);
  }
  webview::on_content_loading(again->view, {id, false});
  if ((again = find_window(label)) == nullptr) return;
  webview::on_navigation_completed(again->view, {id, true, webview::WebError::kNone});
  if ((again = find_window(label)) != nullptr) follow_clicks(*again);
}

// What the adapter asks of the stand-in web view; like the platform's, it answers later, on the
// event loop.
webview::Controls stand_in_controls(const std::string& label) {
  webview::Controls c;
  c.add_document_script = [label](const std::string& script, std::uint64_t controller) {
    log_line("script " + std::to_string(script.size()));
    post_to_loop([label, controller] {
      if (Window* w = find_window(label)) webview::on_document_script_added(w->view, controller);
    });
  };
  c.navigate = [label](const std::string& url) {
    post_to_loop([label, url] {
      if (Window* w = find_window(label)) start_navigation(*w, url, false);
    });
  };
  c.execute_script = [](const std::string& script) {
    log_line("eval " + std::to_string(script.size()));
  };
  c.get_cookies = [](const std::string&, std::function<void(CookieAnswer)> done) {
    post_to_loop([done = std::move(done)] { done({}); });
  };
  return c;
}

// The program's icon from the resources, at the sizes the window's DPI asks for.
void set_window_icons(HWND hwnd) {
  const UINT dpi = static_cast<UINT>(win32::window_dpi(hwnd));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const auto& [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}}) {
    const int size = GetSystemMetricsForDpi(metric, dpi);
    auto* icon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (icon == nullptr) continue;
    if (auto* old = reinterpret_cast<HICON>(
            SendMessageW(hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon))))
      DestroyIcon(old);
  }
}

Window* window_of(HWND hwnd) {
  return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Shell& s = shell_state();
  switch (msg) {
    case WM_GETMINMAXINFO:
      // The minimum is in logical pixels: the same size on every monitor.
      if (Window* w = window_of(hwnd); w != nullptr && (w->min_width > 0 || w->min_height > 0)) {
        const SIZE outer = win32::outer_size_for(hwnd, w->min_width, w->min_height);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {outer.cx, outer.cy};
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: take the size the system suggests, which keeps
      // the logical size, and the icons for the new scale.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      set_window_icons(hwnd);
      return 0;
    }
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
      // Logging off or shutting down ends the process without WM_CLOSE: the geometry is
      // written now.
      if (msg == WM_QUERYENDSESSION || wparam != FALSE) {
        record_all_geometry();
        (void)win32::save_geometry_store(s.geometry);
      }
      return msg == WM_QUERYENDSESSION ? TRUE : 0;
    case WM_CLOSE:
      // Nothing vetoes a close; the geometry is noted while the window still has it.
      if (Window* w = window_of(hwnd)) win32::record_geometry(s.geometry, w->label, hwnd);
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (Window* w = window_of(hwnd)) {
        const std::string label = w->label;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        remove_window(s.windows, label);
      }
      if (s.windows.by_label.empty()) {
        // The loop ends: a second start from now on is refused, and becomes the instance once
        // this process has gone.
        taking_second_starts = false;
        PostQuitMessage(0);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK loop_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kRunPosted) {
    run_posted(loop_posts());
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void center_on_primary_monitor(HWND hwnd) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT r{};
  GetWindowRect(hwnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(hwnd, nullptr, work.left + (work.right - work.left - w) / 2,
               work.top + (work.bottom - work.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---- the portable interface ----

std::optional<std::string> create_window(const WindowSpec& spec) {
  Shell& s = shell_state();
  if (s.loop_window == nullptr) return "the shell is not running";
  if (find_window(spec.label) != nullptr) return "a window labelled " + spec.label + " exists";

  auto w = std::make_unique<Window>();
  w->label = spec.label;
  w->min_width = spec.min_width;
  w->min_height = spec.min_height;
  w->view = webview::make_view(spec, s.options, stand_in_controls(spec.label));

  const DWORD style = WS_OVERLAPPEDWINDOW;
  HWND hwnd = CreateWindowExW(0, kWindowClass, win32::widen(spec.title).c_str(), style,
                              CW_USEDEFAULT, CW_USEDEFAULT, spec.width, spec.height, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) return "cannot create the window: " + win32::error_text(GetLastError());
  w->hwnd = hwnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w.get()));
  // The spec's sizes are logical pixels; the window knows its monitor's scale once it exists.
  const SIZE outer = win32::outer_size_for(hwnd, spec.width, spec.height);
  SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  set_window_icons(hwnd);
  if (spec.centered) center_on_primary_monitor(hwnd);

  add_window(s.windows, spec.label, std::move(w), hwnd);
  // The geometry store applies what it saved for this label, and may show the window.
  win32::attach_geometry(s.geometry, spec.label, hwnd);
  if (spec.visible) win32::show_window(hwnd);
  // The first page waits for the controller, which exists once the caller's setup has finished,
  // as the platform's arrives asynchronously.
  if (Window* made = find_window(spec.label)) {
    webview::navigate(made->view, spec.url);
    for (auto& [url, reply] : std::exchange(s.cookie_questions, {}))
      webview::cookies_for_url(made->view, std::move(url), std::move(reply));
  }
  post_to_loop([label = spec.label] {
    if (Window* target = find_window(label)) webview::on_controller_created(target->view);
  });
  return std::nullopt;
}

bool window_exists(std::string_view label) {
  return label_open(shell_state().windows, label);
}

bool navigate(std::string_view label, std::string url) {
  return with_window(label, [url = std::move(url)](Window& w) { webview::navigate(w.view, url); });
}

bool eval(std::string_view label, std::string script) {
  return with_window(label,
                     [script = std::move(script)](Window& w) { webview::eval(w.view, script); });
}

bool show(std::string_view label) {
  return with_window(label, [](Window& w) { win32::show_window(w.hwnd); });
}

bool focus(std::string_view label) {
  return with_window(label, [](Window& w) {
    SetForegroundWindow(w.hwnd);
    SetFocus(w.hwnd);
  });
}

bool unminimize(std::string_view label) {
  return with_window(label, [](Window& w) {
    if (IsIconic(w.hwnd)) ShowWindow(w.hwnd, SW_RESTORE);
  });
}

std::future<CookieAnswer> cookies_for_url(std::string url) {
  // Refused, or released unrun when the loop ends: the reply answers with the error. Once the
  // question is on the loop, the first window's web view answers it (the cookie store comes with
  // a web view), or the shell does when no window ever gets one.
  auto reply = std::make_shared<Reply<CookieAnswer>>(CookieAnswer{{}, "the shell is not running"});
  auto future = reply->get_future();
  (void)post_to_loop([reply, url = std::move(url)]() mutable {
    Shell& s = shell_state();
    if (s.windows.by_label.empty()) {
      s.cookie_questions.emplace_back(std::move(url), std::move(reply));
      return;
    }
    webview::cookies_for_url(s.windows.by_label.begin()->second->view, std::move(url),
                             std::move(reply));
  });
  return future;
}

bool open_external(std::string url) {
  return post_to_loop([url = std::move(url)] { (void)win32::shell_open(url); });
}

bool open_path(std::string path) {
  return post_to_loop([path = std::move(path)] { (void)win32::shell_open(path); });
}

bool show_in_folder(std::string path) {
  return post_to_loop([path = std::move(path)] { (void)win32::show_selected_in_folder(path); });
}

Listeners& loop_listeners() {
  return shell_state().listeners;
}

void post(std::function<void()> fn) {
  post_to_loop(std::move(fn));
}

namespace {

std::optional<std::string> known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::optional<std::string> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = win32::narrow(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace

std::optional<std::string> configured_download_folder() {
  return known_folder(FOLDERID_Downloads);
}

std::string home_folder() {
  return known_folder(FOLDERID_Profile).value_or(std::string());
}

bool message_dialog(const MessageDialog& dialog) {
  // The task dialog runs its own modal loop on this (caller's) thread; the event loop goes on.
  const auto answer = win32::ask(handle_of(shell_state().windows, dialog.parent).value_or(nullptr),
                                 {dialog.title, dialog.message, {dialog.confirm, dialog.cancel}});
  return answer == 0;
}

std::optional<std::string> hand_over_file(std::string path) {
  // The shell's "open" returns once the associated program has been started.
  return win32::shell_open(path);
}

void exit_app() {
  taking_second_starts = false;
  post_to_loop([] {
    Shell& s = shell_state();
    record_all_geometry();
    std::vector<HWND> open;
    for (const auto& [label, w] : s.windows.by_label) open.push_back(w->hwnd);
    // The last window's end ends the loop with status 0; run() then writes the geometry.
    for (HWND hwnd : open) DestroyWindow(hwnd);
    if (open.empty()) PostQuitMessage(0);
  });
  if (GetCurrentThreadId() == GetWindowThreadProcessId(loop_hwnd.load(), nullptr)) return;
  // Off the event-loop thread the caller never comes back: the process ends under it.
  for (;;) Sleep(INFINITE);
}

std::string relaunch(std::string executable) {
  auto failure = std::make_shared<Reply<std::string>>("the client is closing");
  std::future<std::string> result = failure->get_future();
  const bool posted = post_to_loop([executable = std::move(executable), failure] {
    Shell& s = shell_state();
    record_all_geometry();
    (void)win32::save_geometry_store(s.geometry);
    // The instance mutex goes first, so that the new process starts as the first instance
    // instead of handing its arguments back to this one.
    taking_second_starts = false;
    if (s.guard.mutex != nullptr) {
      CloseHandle(s.guard.mutex);
      s.guard.mutex = nullptr;
    }
    std::vector<std::string> args = s.arguments;
    if (!args.empty()) args.erase(args.begin());
    if (auto error = win32::start_process(executable, args)) {
      // Still the running instance: take the name back before a second start looks.
      (void)win32::claim_instance(s.options.app_id, s.guard);
      taking_second_starts = true;
      failure->set_value(*error);
      return;
    }
    std::fflush(nullptr);
    std::_Exit(0);
  });
  if (!posted) return "the client is closing";
  return result.get();
}

std::string executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return win32::narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

RunResult run(int, char**, RunOptions options) {
  // A GUI program shows no dialog of its own when it fails: no crash or missing-disk boxes
  // from the system, and abort() writes its message to the standard error stream instead of
  // a message box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  _set_error_mode(_OUT_TO_STDERR);
#ifdef _UCRT
  _set_abort_behavior(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
#endif
  Shell& s = shell_state();
  s.options = std::move(options);
  const std::string& app_id = s.options.app_id;

  // The arguments are read as UTF-16: argv holds them in the ANSI code page.
  const std::vector<std::string> args = win32::command_line_arguments();
  s.arguments = args;
  win32::InstanceGuard& guard = s.guard;
  std::error_code ec;
  const std::string cwd = path_to_utf8(std::filesystem::current_path(ec));
  if (auto error = win32::claim_or_hand_over(app_id, {args, cwd}, guard))
    return {1, std::move(error)};
  if (!guard.first) return {0, std::nullopt};

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = loop_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kLoopClass;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = window_proc;
  wc.lpszClassName = kWindowClass;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  RegisterClassExW(&wc);
  s.loop_window =
      CreateWindowExW(0, kLoopClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (s.loop_window == nullptr)
    return {1, "cannot create the event loop's window: " + win32::error_text(GetLastError())};
  loop_hwnd.store(s.loop_window);

  if (s.options.first_start) s.options.first_start(args);
  s.geometry = win32::load_geometry_store(app_id);
  // A second start is told that its arguments were taken only once its handler has run on the
  // event loop: one that arrives as the instance closes (its last window gone, or the loop
  // ended) is refused, and becomes the instance once this process has gone.
  win32::serve_second_starts(app_id, [](win32::SecondStart start) {
    if (!taking_second_starts) return false;
    return post_and_wait(loop_posts(), [start = std::move(start)]() mutable {
      if (!taking_second_starts) return false;
      Shell& shell = shell_state();
      if (shell.options.second_start)
        shell.options.second_start(std::move(start.args), std::move(start.cwd));
      return true;
    });
  });
  if (s.options.setup) {
    if (auto error = s.options.setup()) {
      close_posts(loop_posts());
      refuse_cookie_questions(s, "the shell did not start");
      return {1, std::move(error)};
    }
  }
  run_posted(loop_posts());  // anything posted before the loop window existed

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  taking_second_starts = false;
  close_posts(loop_posts());  // nothing posted from now on would run
  refuse_cookie_questions(s, "the shell has ended");
  (void)win32::save_geometry_store(s.geometry);  // nothing is shown for a failed save
  return {static_cast<int>(msg.wParam), std::nullopt};
}

}  // namespace tpn::shell
