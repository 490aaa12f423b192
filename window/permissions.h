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
#include <optional>
#include <string>
#include <string_view>

namespace tpn::permissions {

enum class Kind { kNotifications, kCamera, kMicrophone, kGeolocation, kClipboardRead, kOther };
enum class Decision { kAllow, kDeny, kAsk };

struct Request {
  Kind kind = Kind::kOther;
  // The URL (or origin) of the frame that asks, and of the page in the main frame. Empty when
  // the web view cannot tell.
  std::string frame_url;
  std::string page_url;
  bool main_frame = false;
};

// The host whose answer counts for `request`: the asking page's host when the request may be
// put to the member at all (notifications from a service page's main frame), else nothing.
std::optional<std::string> prompt_host(const Request& request);

// `remembered` is the member's earlier answer for prompt_host(request), if any.
Decision decide(const Request& request, std::optional<bool> remembered);

// Remembered notification answers by host.
using Answers = std::map<std::string, bool, std::less<>>;

Answers parse_answers(std::string_view json);
std::string serialize_answers(const Answers& answers);

inline constexpr std::string_view kFileName = "permissions.json";

// Reads the file (missing or unreadable: empty).
Answers load_answers(const std::filesystem::path& file);
// Writes the file atomically, creating its folder; an error description on failure.
std::optional<std::string> save_answers(const std::filesystem::path& file, const Answers& answers);

// The prompt's texts for `host`.
std::string prompt_title();
std::string prompt_text(std::string_view host);
inline constexpr std::string_view kAllowLabel = "Izinkan";
inline constexpr std::string_view kDenyLabel = "Tolak";

}  // namespace tpn::permissions
