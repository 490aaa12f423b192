/*
 * Stands in for the desktop shell in tests: nothing is really opened, loaded or ended. Calls such
 * as navigate or open_external are written down as text lines in one shared State, and answers
 * such as a dialog's are set beforehand through the fake functions. listen, emit and post queue
 * work, which runs on the thread that calls fake::run_posted. One mutex guards the State and a
 * second the user folders; neither is recursive, so code holding one must not call a function that
 * takes it again.
 */
#include "tests/unit/support/fake_shell.h"

#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace tpn::shell {

namespace {

struct State {
  std::mutex mutex;
  std::set<std::string, std::less<>> windows;
  std::vector<std::string> calls;
  CookieAnswer cookie_answer;
  bool dialog_answer = false;
  std::optional<std::string> installer_start_failure;
  std::deque<std::function<void()>> posted;
  std::map<std::string, std::vector<std::function<void(const std::string&)>>> listeners;
  std::vector<WindowSpec> created;
};

State& state() {
  static State s;
  return s;
}

// Writes a line such as "navigate main URL", or "show main" with no trailing space when arg is
// empty. A label that is not open gives false and leaves no line, so a refused call does not show
// up in calls().
bool record(std::string_view op, std::string_view label, std::string_view arg = {}) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.windows.contains(label)) return false;
  std::string line = std::string(op) + " " + std::string(label);
  if (!arg.empty()) {
    line += ' ';
    line += arg;
  }
  s.calls.push_back(std::move(line));
  return true;
}

}  // namespace

namespace fake {

// The folders set by set_user_folders are not part of State and keep their values here.
void reset() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.windows.clear();
  s.calls.clear();
  s.cookie_answer = {};
  s.dialog_answer = false;
  s.installer_start_failure.reset();
  s.posted.clear();
  s.listeners.clear();
  s.created.clear();
}

// Opens a label without a trace in calls() or created_windows(), unlike create_window.
void open_window(const std::string& label) {
  std::lock_guard lock(state().mutex);
  state().windows.insert(label);
}

void close_window(const std::string& label) {
  std::lock_guard lock(state().mutex);
  state().windows.erase(label);
}

void set_cookie_answer(CookieAnswer answer) {
  std::lock_guard lock(state().mutex);
  state().cookie_answer = std::move(answer);
}

std::vector<std::string> calls() {
  std::lock_guard lock(state().mutex);
  return state().calls;
}

void run_posted() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(state().mutex);
      if (state().posted.empty()) return;
      fn = std::move(state().posted.front());
      state().posted.pop_front();
    }
    // Called with the mutex released, because fn may post, emit or listen itself. Work it adds is
    // picked up by this same loop, so one call drains the queue, chains included.
    fn();
  }
}

void set_installer_start_failure(std::optional<std::string> failure) {
  std::lock_guard lock(state().mutex);
  state().installer_start_failure = std::move(failure);
}

void set_dialog_answer(bool confirm) {
  std::lock_guard lock(state().mutex);
  state().dialog_answer = confirm;
}

std::vector<WindowSpec> created_windows() {
  std::lock_guard lock(state().mutex);
  return state().created;
}

}  // namespace fake

std::optional<std::string> create_window(const WindowSpec& spec) {
  std::lock_guard lock(state().mutex);
  // A taken label is turned down before anything is recorded.
  if (state().windows.contains(spec.label)) return "exists";
  state().windows.insert(spec.label);
  state().created.push_back(spec);
  state().calls.push_back("create " + spec.label);
  return std::nullopt;
}

bool window_exists(std::string_view label) {
  std::lock_guard lock(state().mutex);
  return state().windows.contains(label);
}
bool navigate(std::string_view label, std::string url) {
  return record("navigate", label, url);
}
bool eval(std::string_view label, std::string script) {
  return record("eval", label, script);
}
bool show(std::string_view label) {
  return record("show", label);
}
bool focus(std::string_view label) {
  return record("focus", label);
}
bool unminimize(std::string_view label) {
  return record("unminimize", label);
}

std::future<CookieAnswer> cookies_for_url(std::string url) {
  std::promise<CookieAnswer> p;
  std::lock_guard lock(state().mutex);
  state().calls.push_back("cookies " + url);
  // Filled before the future is handed out, so get() returns at once; the answer has to be set
  // before this call.
  p.set_value(state().cookie_answer);
  return p.get_future();
}

bool open_external(std::string url) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back("open-external " + url);
  return true;
}

// As in the GTK shell, the subscription itself is posted: an emit queued before it is not
// heard by it.
void listen(std::string event, std::function<void(const std::string&)> handler) {
  std::lock_guard lock(state().mutex);
  // mutable lets the handler be moved out, which works because a queued function runs once.
  state().posted.push_back([event = std::move(event), handler = std::move(handler)]() mutable {
    std::lock_guard inner(state().mutex);
    state().listeners[event].push_back(std::move(handler));
  });
}

void emit(std::string event, std::string payload) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back("emit " + event + " " + payload);
  // The call is recorded now, the delivery waits its turn: listen, emit, run_posted reaches the
  // handler, while emit, listen, run_posted does not.
  state().posted.push_back([event = std::move(event), payload = std::move(payload)] {
    std::vector<std::function<void(const std::string&)>> handlers;
    {
      std::lock_guard inner(state().mutex);
      // Copied so that the handlers run without the mutex and may call listen or emit.
      handlers = state().listeners[event];
    }
    for (auto& h : handlers) h(payload);
  });
}

void post(std::function<void()> fn) {
  std::lock_guard lock(state().mutex);
  state().posted.push_back(std::move(fn));
}

// Returns at once and runs nothing: posted functions wait for fake::run_posted.
RunResult run(int, char**, RunOptions) {
  return {0, std::nullopt};
}

}  // namespace tpn::shell

namespace tpn::shell {
bool open_path(std::string path) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back("open-path " + path);
  return true;
}
bool show_in_folder(std::string path) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back("show-in-folder " + path);
  return true;
}
}  // namespace tpn::shell

namespace tpn::shell {
std::string executable_path() {
  return "/opt/tpn/tpn-desktop";
}
}  // namespace tpn::shell

namespace tpn::shell {
namespace {
struct Folders {
  std::mutex mutex;
  std::optional<std::string> downloads;
  std::string home = "/home/member";
};
Folders& folders() {
  static Folders f;
  return f;
}
}  // namespace

void fake::set_user_folders(std::optional<std::string> downloads, std::string home) {
  std::lock_guard lock(folders().mutex);
  folders().downloads = std::move(downloads);
  folders().home = std::move(home);
}
std::optional<std::string> configured_download_folder() {
  std::lock_guard lock(folders().mutex);
  return folders().downloads;
}
std::string home_folder() {
  std::lock_guard lock(folders().mutex);
  return folders().home;
}
bool message_dialog(const MessageDialog& dialog) {
  std::lock_guard lock(state().mutex);
  // Gives, for example, "dialog Title [Yes|No] Text".
  state().calls.push_back("dialog " + dialog.title + " [" + dialog.confirm + "|" + dialog.cancel +
                          "] " + dialog.message);
  return state().dialog_answer;
}
std::optional<std::string> hand_over_file(std::string path) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back("hand-over " + path);
  return std::nullopt;
}
std::optional<std::string> start_installer(std::string program, std::string parameters) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back("start-installer " + program + " " + parameters);
  return state().installer_start_failure;
}
void exit_app() {
  std::lock_guard lock(state().mutex);
  // Only noted: control returns to the caller, so code after exit_app does run in a test.
  state().calls.push_back("exit-app");
}
// Ends in the same text whatever the executable, after the call is noted.
std::string relaunch(std::string executable) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back("relaunch " + executable);
  return "relaunch is not available in tests";
}
}  // namespace tpn::shell
