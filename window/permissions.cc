/*
 * Turns a page's permission request into allow, deny or ask, and keeps the yes/no answers between
 * runs. A request first has to yield a host from prompt_host(); decide() then combines that host
 * with an earlier answer, if there is one. Store reads its file once, on construction, answers
 * later lookups from memory under its mutex, and writes the whole map back after each new answer.
 */
#include "window/permissions.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell's folder header relies on its types.
#include <shlobj.h>
#endif

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "app/files.h"
#include "app/user_dirs.h"
#include "url/url.h"
#include "window/navigation.h"
#include "window/scheme_registration.h"

namespace tpn::permissions {
namespace {

constexpr const char* kNotificationsKey = "notifications";

}  // namespace

std::optional<std::string> prompt_host(const PermissionRequest& r) {
  if (r.kind != PermissionKind::kNotifications || !r.main_frame) return std::nullopt;
  auto page = url::parse(r.page_url);
  if (!page || !nav::is_service_url(*page)) return std::nullopt;
  // The frame that asks must be the page itself; a frame of another origin never is.
  if (!r.frame_url.empty()) {
    // An empty frame URL skips this check and leaves main_frame as the only test; one that does
    // not parse refuses the request.
    auto frame = url::parse(r.frame_url);
    if (!frame || frame->origin() != page->origin()) return std::nullopt;
  }
  return std::string(page->hostname());
}

PermissionAnswer decide(const PermissionRequest& request, std::optional<bool> remembered) {
  using Kind = PermissionAnswer::Kind;
  auto host = prompt_host(request);
  if (!host) return {Kind::kDeny, "", {}};
  if (remembered) return {*remembered ? Kind::kAllow : Kind::kDeny, *host, {}};
  return {Kind::kAsk,
          *host,
          {"Izin notifikasi", *host + " ingin menampilkan notifikasi.", "Izinkan", "Tolak"}};
}

Answers parse_answers(std::string_view json) {
  Answers out;
  // With exceptions off, malformed text yields a discarded value, which is not an object, so the
  // next line returns no answers.
  auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return out;
  auto it = doc.find(kNotificationsKey);
  if (it == doc.end() || !it->is_object()) return out;
  for (const auto& [host, answer] : it->items()) {
    // From {"a.id": true, "b.id": "yes", "": false} only a.id is kept.
    if (host.empty() || !answer.is_boolean()) continue;
    out.emplace(host, answer.get<bool>());
  }
  return out;
}

std::string serialize_answers(const Answers& answers) {
  // Starts as an object because a default json value is null, which an empty map would then write
  // instead of {}.
  nlohmann::json hosts = nlohmann::json::object();
  for (const auto& [host, answer] : answers) hosts[host] = answer;
  nlohmann::json doc = {{kNotificationsKey, hosts}};
  return doc.dump(2) + "\n";
}

Answers load_answers(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_answers(text.str());
}

std::optional<std::string> save_answers(const std::filesystem::path& file, const Answers& answers) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return "cannot create " + file.parent_path().string() + ": " + ec.message();
  return write_file_atomically(file, serialize_answers(answers));
}

// Members are initialised in declaration order, so file_ is already set when load_answers() reads
// it; the parameter has been moved from by then.
Store::Store(std::filesystem::path file) : file_(std::move(file)), answers_(load_answers(file_)) {}

PermissionAnswer Store::decide(const PermissionRequest& request) {
  std::optional<bool> remembered;
  if (auto host = prompt_host(request)) {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(*host);
    if (it != answers_.end()) remembered = it->second;
  }
  // The qualified name picks the free function; a bare decide() would find this member.
  return permissions::decide(request, remembered);
}

void Store::answered(const std::string& host, bool allow) {
  Answers copy;
  {
    std::lock_guard lock(mutex_);
    answers_[host] = allow;
    // Copied under the lock so that the disk write below does not hold up other threads' lookups.
    copy = answers_;
  }
  // With an empty path the answers live in memory only.
  if (!file_.empty()) (void)save_answers(file_, copy);
}

Answers Store::answers() {
  std::lock_guard lock(mutex_);
  return answers_;
}

std::optional<std::filesystem::path> answers_file(std::string_view app_id) {
#ifdef _WIN32
  // Beside the window geometry, in the user's roaming application data.
  PWSTR roaming = nullptr;
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)))
    folder = std::filesystem::path(roaming);
  // Must be freed even when the call fails; a null pointer is accepted, and folder already holds
  // its own copy.
  CoTaskMemFree(roaming);
  if (!folder) return std::nullopt;
  return *folder / path_from_utf8(app_id) / path_from_utf8(kFileName);
#endif
  auto dirs = xdg_dirs_from_environment();
  if (!dirs) return std::nullopt;
  return dirs->config_home / path_from_utf8(app_id) / path_from_utf8(kFileName);
}

}  // namespace tpn::permissions
