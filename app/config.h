// The configuration record: everything about the client that is fixed when it is built.
// Read-only for the whole run; there is no configuration file and no run-time preference.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/update_record.h"

namespace tpn {

// Fixed texts shared by several modules.
inline constexpr std::string_view kProductName = "TPN";
inline constexpr std::string_view kPackageName = "tpn-desktop";
inline constexpr std::string_view kDescription = "Aplikasi desktop Tirta Pasar Nusa";
inline constexpr std::string_view kCompanyName = "PT Tirta Pasar Nusa";
inline constexpr std::string_view kAppId = "id.tirtapasarnusa.desktop";
inline constexpr std::string_view kDeepLinkScheme = "tpn-app";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "TPN - Tirta Pasar Nusa";

// The custom scheme under which the shell serves the embedded files, and the root that the
// local pages are resolved against ("login.html" is the first page).
inline constexpr std::string_view kAssetScheme = "tpn-asset";
inline constexpr std::string_view kAssetRoot = "tpn-asset://localhost/";
inline constexpr std::string_view kLoginPageUrl = "tpn-asset://localhost/login.html";

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of the two-line minisign public-key file (152 characters)
  InstallerMode installer_mode = InstallerMode::kPassive;
  // What the client was packaged as ("nsis", "msi", "portable", "deb"); empty: the platform's
  // default (see update/updater.h).
  std::string installer_kind;
};

struct Config {
  std::string product_name;
  std::string version;  // semantic version, e.g. "1.3.0"
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::string app_id;
  std::string package_name;
  std::string description;
  // The service's hosts (app/service.h), for the parts that read them from the record.
  std::string service_domain;
  std::string member_host;
  std::vector<std::string> schemes;  // URL schemes registered for the desktop
  UpdaterSettings updater;
};

// Builds the record from the values compiled in.
Config build_config();

// An embedded file, decompressed: what the shell serves at the asset scheme.
struct Asset {
  std::string bytes;
  std::string_view content_type;
};

// Looks up an embedded file by its path ("/login.html", "/logo.png"); nothing for any other path.
std::optional<Asset> find_asset(std::string_view path);

}  // namespace tpn
