// What the client answers when a page asks for a permission (notifications, camera,
// microphone, location, clipboard reading, ...), and the member's remembered answers.
//
// Only one permission is ever given: notifications, to a service page (https on a service
// host) asking from the main frame, after the member said yes in a native prompt that names
// the host. The answer, yes or no, is remembered per host in a small JSON file in the client's
// configuration folder, so the member is asked once. Every other request, and any request from
// a frame whose origin is not the page's own, is refused without asking.
//
// The file, "permissions.json" beside the window geometry:
//   {"notifications": {"vip.tirtapasarnusa.id": true, "tirtapasarnusa.id": false}}
// A file that cannot be read as that shape counts as empty (nothing remembered); entries that
// are not a host with a true/false answer are dropped.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace tpn::permissions {

using shell::PermissionAnswer;
using shell::PermissionKind;
using shell::PermissionRequest;

// The host whose answer counts for `request`: the asking page's host when the request may be
// put to the member at all (notifications from a service page's main frame), else nothing.
std::optional<std::string> prompt_host(const PermissionRequest& request);

// `remembered` is the member's earlier answer for prompt_host(request), if any. A kAsk answer
// carries the prompt's texts.
PermissionAnswer decide(const PermissionRequest& request, std::optional<bool> remembered);

// Remembered notification answers by host.
using Answers = std::map<std::string, bool>;

Answers parse_answers(std::string_view json);
std::string serialize_answers(const Answers& answers);

inline constexpr std::string_view kFileName = "permissions.json";

// Reads the file (missing or unreadable: empty).
Answers load_answers(const std::filesystem::path& file);
// Writes the file atomically, creating its folder; an error description on failure.
std::optional<std::string> save_answers(const std::filesystem::path& file, const Answers& answers);

// The answers of this run, kept in memory and in `file`; safe to use from any thread.
struct Store {
  explicit Store(std::filesystem::path file);
  PermissionAnswer decide(const PermissionRequest& request);
  // Records the member's answer and writes the file (a failed write only costs asking again in
  // the next run).
  void answered(const std::string& host, bool allow);
  Answers answers();

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
  Answers answers_;
};

// "<config home>/<app id>/permissions.json" for this process's environment ($XDG_CONFIG_HOME,
// else $HOME/.config); nothing without a home folder. On Windows
// "%APPDATA%\<app id>\permissions.json" (the roaming application data folder).
std::optional<std::filesystem::path> answers_file(std::string_view app_id);

}  // namespace tpn::permissions
