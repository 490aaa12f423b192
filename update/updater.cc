#include "update/updater.h"

namespace tpn {
namespace {

#if defined(_WIN32)
constexpr const char* kTarget = "windows";
#elif defined(__APPLE__)
constexpr const char* kTarget = "darwin";
#else
constexpr const char* kTarget = "linux";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kArch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr const char* kArch = "i686";
#else
constexpr const char* kArch = "unknown";
#endif

std::string installer_kind(const Config& config) {
  // A configured kind wins over the platform default. On Linux it has to be "portable" or "deb",
  // since download_and_install refuses others.
  if (!config.updater.installer_kind.empty()) return config.updater.installer_kind;
#if defined(_WIN32)
  return "nsis";
#else
  return "portable";
#endif
}

}  // namespace

selfupdate::Settings updater_settings(const Config& config, std::vector<std::string> client_args) {
  selfupdate::Settings s;
  s.endpoints = config.updater.endpoints;
  s.public_key = config.updater.public_key;
  s.installer_mode = config.updater.installer_mode;
  s.app_name = config.product_name;
  s.current_version = config.version;
  s.target = kTarget;
  s.arch = kArch;
  s.installer_kind = installer_kind(config);
  // Name and version are joined by a slash: "demo" at "1.2.0" gives "demo/1.2.0".
  s.user_agent = config.package_name + "/" + config.version;
  s.client_args = std::move(client_args);
  return s;
}

Result<selfupdate::Updater> obtain_updater(const Config& config) {
  return selfupdate::obtain(updater_settings(config));
}

}  // namespace tpn
