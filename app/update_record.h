// The two plain types that the client and its self-updater share: a newer release as a check
// reports it, and the way a Windows installer is asked to run. On the ground floor, so that the
// configuration record and the state records hold them without depending on the updater.
#pragma once

#include <optional>
#include <string>

namespace tpn {

enum class InstallerMode { kPassive, kBasicUi, kQuiet };

// What a successful check found.
struct Update {
  std::string version;          // the manifest's, as written
  std::string current_version;  // the running client's
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;     // the manifest's base64 signature text
  std::string platform_key;  // empty for a manifest without "platforms"
};

}  // namespace tpn
