// Ending the client for an update: the hand-over of a package to the system's installer ends
// the application as closing its window would; the replaced executable is started in place of
// this process (execv keeps the process id) with the arguments it was started with.
//
// Before the exec the window geometry is saved and the single-instance name is given back to
// the bus; an exec that fails takes it back before it returns.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/gtk/internal.h"
#include "shell/shell.h"

namespace tpn::shell {
namespace {

// The single-instance name on the session bus: given back before the exec, so that the new
// process takes it as the first instance whatever the order in which the bus notices the old
// connection close; taken back when the exec fails, so that the next start still hands over its
// arguments to this process (the application object stays exported on the connection, so the
// calls reach it again once the name routes here). `method` is the bus's ReleaseName, or
// RequestName with its `flags`. Returns the reply's code, 0 when no call was made or it failed.
guint32 call_bus_name(const char* method, std::optional<guint32> flags = std::nullopt) {
  GApplication* app = shell_state().app != nullptr ? G_APPLICATION(shell_state().app) : nullptr;
  GDBusConnection* bus = app != nullptr ? g_application_get_dbus_connection(app) : nullptr;
  const gchar* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
  if (bus == nullptr || id == nullptr) return 0;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      flags ? g_variant_new("(su)", id, *flags) : g_variant_new("(s)", id), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  guint32 code = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
  }
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return code;
}

void release_bus_name() {
  (void)call_bus_name("ReleaseName");
}

// Whether this process is the first instance again.
bool take_back_bus_name() {
  // As GApplication asks for it: no queueing behind another owner.
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;
  const guint32 code = call_bus_name("RequestName", kDoNotQueue);
  return code == kPrimaryOwner || code == kAlreadyOwner;
}

}  // namespace

std::optional<std::string> hand_over_file(std::string path) {
  auto done = std::make_shared<Reply<std::optional<std::string>>>("the client is closing");
  std::future<std::optional<std::string>> result = done->get_future();
  const bool posted = post_to_loop([path = std::move(path), done, time = triggering_time()] {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    GError* error = nullptr;
    // With a startup id, so that the installer's window comes to the front.
    GAppLaunchContext* context = launch_context(time);
    const gboolean launched = g_app_info_launch_default_for_uri(uri, context, &error);
    g_object_unref(context);
    if (launched) {
      done->set_value(std::nullopt);
    } else {
      done->set_value(error != nullptr ? error->message : "no application opens it");
      g_clear_error(&error);
    }
    g_free(uri);
    g_object_unref(file);
  });
  if (!posted) return "the client is closing";
  return result.get();
}

// Linux has no Windows installers: its updates replace the executable or go to the package
// installer through hand_over_file.
std::optional<std::string> start_installer(std::string program, std::string) {
  return "cannot start " + program + ": Windows installers run on Windows only";
}

void exit_app() {
  post_to_loop([] {
    if (shell_state().app != nullptr) g_application_quit(G_APPLICATION(shell_state().app));
  });
  // Off the event-loop thread the caller never comes back: the process ends under it.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void reap_inherited_children() {
  // The process's children right after the start are not its own: they are the web processes
  // of the image an update replaced by exec (the process id stays), which end when they see
  // their connection go and would stay as zombies.
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(stat.substr(end + 1));
    std::string state, parent;
    if (!(rest >> state >> parent) || parent != self) continue;
    g_child_watch_add(
        static_cast<GPid>(std::stol(stat)),
        +[](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  }
}

std::string relaunch(std::string executable) {
  auto failure = std::make_shared<Reply<std::string>>("the client is closing");
  std::future<std::string> result = failure->get_future();
  const bool posted = post_to_loop([executable = std::move(executable), failure] {
    save_geometry_store(shell_state().geometry);
    release_bus_name();
    std::vector<std::string> args = shell_state().arguments;
    if (args.empty()) args.push_back(executable);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(executable.c_str(), argv.data());
    std::string failed = std::error_code(errno, std::generic_category()).message();
    if (!take_back_bus_name()) failed += "; another start is the first instance now";
    failure->set_value(std::move(failed));
  });
  if (!posted) return "the client is closing";
  return result.get();
}

}  // namespace tpn::shell
