// The application: the single-instance guard (a GtkApplication registered under the
// application id), the first start (services, then the setup step) and second starts handing
// over their arguments, and the event loop.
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
      g_application_quit(G_APPLICATION(s.app));
      return 1;
    }
  }
  return 0;
}

}  // namespace

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

RunResult run(int argc, char** argv, RunOptions options) {
  Shell& s = shell_state();
  s.options = std::move(options);
  s.loop_thread = std::this_thread::get_id();
  s.arguments.assign(argv, argv + argc);  // before the toolkit takes its own options out

  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    return {1, std::string("cannot open display ") + (display != nullptr ? display : "(unset)")};
  }
  desktop::init_program(s.options);
  s.app = gtk_application_new(s.options.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(s.app, "command-line", G_CALLBACK(on_command_line), nullptr);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(s.app), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "cannot register the application";
    g_clear_error(&error);
    return {1, message};
  }
  const bool primary = !g_application_get_is_remote(G_APPLICATION(s.app));
  const int status = g_application_run(G_APPLICATION(s.app), argc, argv);
  if (s.start_error) return {status, s.start_error};
  if (primary) save_geometry_store(s.geometry);
  return {status, std::nullopt};
}

}  // namespace tpn::shell
