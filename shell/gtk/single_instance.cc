// The application: the single-instance guard (a GApplication registered under the application
// id on the session bus), the first start (display, services, then the setup step), second
// starts handing over their arguments, and the event loop.
//
// The guard is a plain GApplication so that it runs before GTK opens a display: a second start
// from a session without one (DISPLAY unset) still hands over its link and ends with 0. Only the
// first instance initialises GTK. Each window holds the application while it is open.
#include <glib-unix.h>

#include <csignal>
#include <filesystem>

#include "shell/gtk/desktop.h"
#include "shell/gtk/internal.h"
#include "shell/gtk/web_context.h"

namespace tpn::shell {

namespace {

gint on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer) {
  Shell& s = shell_state();
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);

  if (g_application_command_line_get_is_remote(cmdline) || s.started) {
    if (s.options.second_start) s.options.second_start(std::move(args), cwd != nullptr ? cwd : "");
    return 0;
  }
  s.started = true;
  if (s.options.first_start) s.options.first_start(std::move(args));
  init_web_context(s);
  s.geometry = load_geometry_store(s.options.app_id);
  if (s.options.setup) {
    if (auto error = s.options.setup()) {
      s.start_error = std::move(error);
      g_application_quit(s.app);
      return 1;
    }
  }
  return 0;
}

// The session ending (SIGTERM, SIGHUP) or an interrupt ends the loop as closing the last window
// does, so that what ends a normal run (the geometry save) happens.
void quit_on_signals() {
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signum,
        +[](gpointer) -> gboolean {
          g_application_quit(shell_state().app);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

}  // namespace

namespace workaround {

// Geometry catch-up at the end of a run.
//
// Seen with GTK 3.24.38 under WebKitGTK 2.50.6 (Debian 12, Xvfb and X11 sessions): on SIGTERM,
// SIGHUP or SIGINT the loop quits after the turn in which the signal arrives, and GDK takes in
// one window-system event per turn, so a move or resize that the window system reported just
// before the session ended may still be unread, and the geometry saved would be the one before
// it (a resize to 1100x690 saved as 1360x860 under load).
//
// take_in_reported_geometry() syncs with the display and takes in the size, place and state
// changes already reported, so that the geometry saved is the window's last one; other events
// are dropped and nothing else is acted on any more.
//
// Remove it when the toolkit takes in every pending window-system event before its loop returns
// from a quit: the faults end-to-end case (resize, then a signal while the client is held still)
// must then save the last size without it.
void take_in_reported_geometry() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  gdk_display_sync(display);  // everything the server sent before now is here
  while (GdkEvent* event = gdk_display_get_event(display)) {
    const GdkEventType type = gdk_event_get_event_type(event);
    if (type == GDK_CONFIGURE || type == GDK_WINDOW_STATE) gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

}  // namespace workaround

// Read once, at the start of run(): after an update has put a new file in its place the
// running executable's link reads "<path> (deleted)".
std::string executable_path() {
  static const std::string path = [] {
    std::error_code ec;
    auto read = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : read.string();
  }();
  return path;
}

bool on_loop_thread() {
  return std::this_thread::get_id() == shell_state().loop_thread;
}

RunResult run(int argc, char** argv, RunOptions options) {
  (void)executable_path();
  Shell& s = shell_state();
  s.options = std::move(options);
  s.loop_thread = std::this_thread::get_id();
  s.arguments.assign(argv, argv + argc);  // before the toolkit takes its own options out

  s.app = g_application_new(s.options.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(s.app, "command-line", G_CALLBACK(on_command_line), nullptr);
  GError* error = nullptr;
  if (!g_application_register(s.app, nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "cannot register the application";
    g_clear_error(&error);
    return {1, message};
  }
  if (g_application_get_is_remote(s.app)) {
    // A second start: the arguments go to the first instance, which answers with the status.
    return {g_application_run(s.app, argc, argv), std::nullopt};
  }

  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    return {1, std::string("cannot open display ") + (display != nullptr ? display : "(unset)")};
  }
  desktop::init_program(s.options);
  reap_inherited_children();
  quit_on_signals();
  const int status = g_application_run(s.app, argc, argv);
  // Nothing posted from now on would run.
  close_posts(loop_posts());
  if (s.start_error) return {status, s.start_error};
  workaround::take_in_reported_geometry();
  save_geometry_store(s.geometry);
  return {status, std::nullopt};
}

}  // namespace tpn::shell
